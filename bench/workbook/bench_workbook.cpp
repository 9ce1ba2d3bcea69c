// Exports 10,000 devices to a workbook through the workbook page, as an
// installer does: all rows checked, the button, the file dialog answered.
// Times the export from the file dialog's answer until the page is free
// again (rows read, workbook written, every row's status shown) and prints
// the process's peak resident memory and the file's size.
//
//     bench_workbook [devices]

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "ExportExcel.h"
#include "ToolBarFrame.h"
#include "ZNAppSetting.h"

namespace {

DeviceInfo* makeDevice(int n)
{
    SearchDevRsp record;
    // Zeroing leaves every field that is not filled at zero and every text terminated; snprintf
    // cuts each text to its field's size.
    std::memset(&record, 0, sizeof record);
    std::snprintf(record.szIp, sizeof record.szIp, "10.%d.%d.%d", (n >> 16) & 255, (n >> 8) & 255, n & 255);
    std::snprintf(record.szDevName, sizeof record.szDevName, "camera-%d", n);
    std::snprintf(record.szMac, sizeof record.szMac, "00:11:22:%02x:%02x:%02x", (n >> 16) & 255, (n >> 8) & 255,
                  n & 255);
    std::snprintf(record.szP2PId, sizeof record.szP2PId, "P2P%08d", n);
    std::strcpy(record.szMask, "255.255.0.0");
    std::strcpy(record.szGateway, "10.0.0.1");
    std::strcpy(record.szSoftVer, "V5.1.0");
    std::strcpy(record.szDevType, "IPC");
    record.nMediaPort = 9000;
    record.nWebPort = 80;
    record.nChannelNum = 1 + n % 16;
    record.nNetMode = n % 3;
    auto* device = new DeviceInfo;
    device->setSearchRecord(&record, false);
    return device;
}

// Peak resident memory of the process in KiB (VmHWM), 0 when unknown.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line reads as the label, spaces, a number and a unit; after the label, the first
    // space-separated token is the KiB count. Anything unparsable gives 0.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built so that the platform plugin is chosen from it; a platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir appData;
    // Set before the application and the settings singleton exist, so settings land in the
    // temporary directory and are removed with it.
    qputenv("APPDATA", QFile::encodeName(appData.path()));
    QApplication app(argc, argv);
    ZNAppSetting::GetInstance();
    // A non-numeric argument converts to 0 and is raised to 1.
    const int count = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 10000;

    QList<DeviceInfo*> devices;
    devices.reserve(count);
    for (int n = 0; n < count; ++n)
        devices << makeDevice(n + 1);
    // The manager holds the list from here on; the end of main releases it through replaceSearched
    // and collectRetired.
    DeviceInfoMng::GetInstance()->replaceSearched(devices);

    ToolBarFrame toolBar(nullptr);
    auto* page = new ExportExcel(nullptr);
    page->setToolBar(&toolBar);
    page->reloadDeviceList();
    page->tableModel()->setAllChecked(2);
    // Brings the header's check box in line with the rows checked just above.
    page->tableModel()->updateHeaderCheckState();

    const QString path = appData.filePath(QStringLiteral("devices.xlsx"));
    QElapsedTimer timer;
    QTimer answer;
    answer.setInterval(10);
    // The file dialog runs its own event loop inside the click handler, so this 10 ms poll,
    // started before the click, is what fills it in.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped first, so that a later tick cannot act on the dialog again.
        answer.stop();
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        // Timing starts at the answer, so the time excludes opening the dialog.
        timer.start();
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start();
    page->on_m_pBtnExcel_clicked();
    // The toolbar stays locked while the export runs; each pass waits at most 50 ms for events.
    while (toolBar.IsLocked())
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 ms = timer.elapsed();

    // Counts the rows whose export status is 16; the exit code depends on every row reaching it.
    const int exported = std::count_if(devices.begin(), devices.end(),
                                       [](const DeviceInfo* d) { return d->statusOf(StatusExcel) == 16; });
    // Rounds KiB up to whole MiB; for example, 204801 KiB becomes 201 MiB, and an unknown value of
    // 0 stays 0.
    const long peakMiB = (peakResidentKiB() + 1023) / 1024;
    std::printf("devices exported (status shown): %d of %d\n", exported, count);
    std::printf("file size: %lld bytes\n", static_cast<long long>(QFileInfo(path).size()));
    std::printf("time from the file dialog to a free page: %lld ms (target < 2000 ms: %s)\n",
                static_cast<long long>(ms), ms < 2000 ? "met" : "MISSED");
    std::printf("peak resident memory: %ld MiB (target < 200 MiB: %s)\n", peakMiB, peakMiB < 200 ? "met" : "MISSED");
    std::printf("workbook of %d rows: %lld ms, peak memory %ld MiB\n", count, static_cast<long long>(ms), peakMiB);
    std::fflush(stdout);

    // The page goes first. Emptying the searched list then retires every device, and
    // collectRetired deletes those no longer in use.
    delete page;
    DeviceInfoMng::GetInstance()->replaceSearched({});
    DeviceInfoMng::GetInstance()->collectRetired();
    return exported == count ? 0 : 1;
}
