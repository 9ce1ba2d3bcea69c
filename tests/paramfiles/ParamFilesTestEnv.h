#ifndef PARAMFILESTESTENV_H
#define PARAMFILESTESTENV_H

// What the parameter file tests share: the SDK stand-ins started as the
// program starts them, and the parameter files page on a published fleet with
// its rows checked by device.

#include <QAbstractItemModel>
#include <QFile>
#include <QtTest>

#include <curl/curl.h>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfo.h"
#include "ImportExportFrame.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "ToolBarFrame.h"

namespace paramtest {

inline void initSdks()
{
    curl_global_init(CURL_GLOBAL_ALL);
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();
    KTOnvifSetSearchTimeout(2, 2, 2);
}

inline void releaseSdks()
{
    KTNetRelease();
    KTOnvifRelease();
}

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
