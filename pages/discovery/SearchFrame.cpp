#include "SearchFrame.h"

SearchFrame::SearchFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("SearchFrame"));
}

void SearchFrame::Retranslate() {}
void SearchFrame::setFilterColumn(int) {}
void SearchFrame::setFilterText(const QString&) {}
void SearchFrame::reloadDeviceList() {}
void SearchFrame::setPageFrames(QWidget*, QWidget*, QWidget*, QWidget*, QWidget*, QWidget*, QWidget*,
                                QWidget*, QWidget*, QWidget*, QWidget*, QWidget*, QWidget*) {}
void SearchFrame::startSearch() {}
void SearchFrame::switchSearchView(int) {}
DeviceInfo* SearchFrame::currentDevice() const { return nullptr; }
void SearchFrame::getUserPassword(QString& user, QString& password) const { user.clear(); password.clear(); }
