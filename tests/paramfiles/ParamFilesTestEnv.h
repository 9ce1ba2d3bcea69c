#ifndef PARAMFILESTESTENV_H
#define PARAMFILESTESTENV_H

// What the parameter file tests share: the parameter files page with its
// rows checked by device, and small file helpers. The SDK stand-ins start as
// in the device tests (testsupport::initSdks).

#include <QAbstractItemModel>
#include <QFile>
#include <QtTest>

#include "../device/DeviceTestSupport.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfo.h"
#include "ImportExportFrame.h"
#include "ToolBarFrame.h"

namespace paramtest {

// Checks the rows of the given devices on the page's table, and only those.
inline void checkDevices(ImportExportFrame* page, const QList<DeviceInfo*>& devices)
{
    QAbstractItemModel* view = page->tableView()->model();
    for (int row = 0; row < view->rowCount(); ++row) {
        const QModelIndex index = view->index(row, 0);
        const bool wanted = devices.contains(page->tableModel()->deviceAt(index));
        page->tableModel()->setRowCheckState(index, wanted ? Qt::Checked : Qt::Unchecked);
    }
    page->tableModel()->updateHeaderCheckState();
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace paramtest

#endif // PARAMFILESTESTENV_H
