// Times the device table with 10,000 devices: loading the list, sorting by
// IPv4 value, filtering by a text, checking all, and 10,000 row refreshes
// sent as queued calls from a worker thread. Prints one line per step, then
//
//   table 10000: sort N ms; worst step M ms
//
// where the worst step is the longest the GUI thread was held by one step
// (for the refreshes: by one round of event handling). Targets: the sort by
// address under 20 ms, every step under one frame (16 ms) where it can be.

#include <QApplication>
#include <QElapsedTimer>
#include <QRegExp>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "CheckBoxTableModel.h"
#include "DeviceInfo.h"
#include "TableViewSortProxy.h"
#include "ZNAppSetting.h"

namespace {

constexpr int kDevices = 10000;

DeviceInfo* makeDevice(int n)
{
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    const QByteArray ip = QByteArray("10.") + QByteArray::number((n >> 16) & 255) + '.'
        + QByteArray::number((n >> 8) & 255) + '.' + QByteArray::number(n & 255);
    std::memcpy(record.szIp, ip.constData(), size_t(ip.size()));
    const QByteArray name = "camera-" + QByteArray::number(n);
    std::memcpy(record.szDevName, name.constData(), size_t(name.size()));
    std::strcpy(record.szMask, "255.255.0.0");
    std::strcpy(record.szGateway, "10.0.0.1");
    std::strcpy(record.szSoftVer, "V5.1.0");
    std::strcpy(record.szDevType, "IPC");
    record.nMediaPort = 8000;
    record.nWebPort = 80;
    record.nChannelNum = 1;
    auto* device = new DeviceInfo;
    device->setSearchRecord(&record, false);
    return device;
}

double g_worstMs = 0;

void report(const char* step, qint64 ns, double targetMs, bool heldGui = true)
{
    const double ms = double(ns) / 1e6;
    if (heldGui)
        g_worstMs = std::max(g_worstMs, ms);
    std::printf("%-44s %9.1f ms   (target < %.0f ms: %s)\n", step, ms, targetMs,
                ms < targetMs ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir appData;
    qputenv("APPDATA", QFile::encodeName(appData.path()));
    QApplication app(argc, argv);

    QList<DeviceInfo*> devices;
    devices.reserve(kDevices);
    for (int n = 0; n < kDevices; ++n)
        devices << makeDevice(n + 1);
    // The search hands the list over unsorted.
    std::shuffle(devices.begin(), devices.end(), std::mt19937(7));

    QObject owner;
    auto* model = new CheckBoxTableModel(&owner, 0, 0);
    TableViewSortProxy* proxy = model->sortProxy();
    std::printf("device table, %d devices, search page columns (%d)\n", kDevices, model->columnCount());

    QElapsedTimer timer;
    timer.start();
    model->clearRows();
    model->setDeviceList(devices);
    report("load the list", timer.nsecsElapsed(), 200);

    timer.restart();
    proxy->sort(1, Qt::AscendingOrder);
    const qint64 sortNs = timer.nsecsElapsed();
    report("sort by IPv4 value", sortNs, 20);

    timer.restart();
    proxy->sort(5, Qt::AscendingOrder);
    report("sort by device name", timer.nsecsElapsed(), 50);
    proxy->sort(1, Qt::AscendingOrder);

    timer.restart();
    proxy->setFilterKeyColumn(1);
    proxy->setFilterRegExp(QRegExp(QStringLiteral("10.0.1"), Qt::CaseInsensitive));
    model->rebuildVisibleRows();
    report("filter by a text", timer.nsecsElapsed(), 200);
    std::printf("    (%d rows shown)\n", proxy->rowCount());

    timer.restart();
    model->setAllChecked(2);
    model->updateHeaderCheckState();
    report("check all (filtered)", timer.nsecsElapsed(), 200);

    proxy->setFilterRegExp(QRegExp());
    model->rebuildVisibleRows();
    timer.restart();
    model->setAllChecked(2);
    model->updateHeaderCheckState();
    report("check all (unfiltered)", timer.nsecsElapsed(), 200);

    // Every device gets a new status and its row refreshed, from a worker.
    QVector<char> repainted(kDevices, 0);
    int repaintedCount = 0;
    QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int row = from.row(); row <= to.row(); ++row) {
                             if (!repainted[row]) {
                                 repainted[row] = 1;
                                 ++repaintedCount;
                             }
                         }
                     });
    timer.restart();
    QThread* worker = QThread::create([&]() {
        for (DeviceInfo* device : devices) {
            device->setSlotStatus(StatusSearch, 5);
            model->refreshDevice(device);
        }
    });
    worker->start();
    qint64 longestRoundNs = 0;
    QElapsedTimer round;
    while (repaintedCount < kDevices) {
        round.start();
        app.processEvents(QEventLoop::WaitForMoreEvents);
        longestRoundNs = std::max(longestRoundNs, round.nsecsElapsed());
    }
    report("10,000 row refreshes from a worker", timer.nsecsElapsed(), 1000, false);
    report("    longest round of event handling", longestRoundNs, 16);
    worker->wait();
    delete worker;

    std::printf("table %d: sort %.1f ms; worst step %.1f ms\n", kDevices, sortNs / 1e6, g_worstMs);
    model->clearRows();
    delete model;
    qDeleteAll(devices);
    return 0;
}
