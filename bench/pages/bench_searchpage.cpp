// The search page with a fleet of 1,000 devices and then of 10,000, once per
// search method. Prints, per method, the time from the search's end marker to
// the table showing every device sorted (every other page reloaded), and the
// longest the GUI thread went without handling its 10 ms heartbeat timer
// during the search (the answers arrive spread over two seconds); then a
// flood: one device answering the multi-search with 60,000 different MACs
// beside the fleet (the multi-search). The pages other than the search page
// take the list when they are first shown: the time one of them takes is
// printed beside each run. Ends with the line
//
//   search 10000 x 3 methods: worst end marker -> table N ms; worst GUI stall M ms
//
// Targets: under 100 ms from the end marker to the table, and no stall of
// 50 ms or more, on every road (the goal for every stall is one frame).
//
//   bench_searchpage [device count]     (QT_QPA_PLATFORM=offscreen without a display)

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

#include "../common/GuiHeartbeat.h"
#include "AutoUpgrade.h"
#include "ChangeDevice.h"
#include "ChangePassword.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeveloperPage.h"
#include "DeviceInfoFrame.h"
#include "DeviceInfoMng.h"
#include "ExportExcel.h"
#include "Fleet.h"
#include "ImportExportFrame.h"
#include "InitialDevice.h"
#include "Ipv4.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "OSDConfig.h"
#include "RebootDevice.h"
#include "RecoveryDevice.h"
#include "SearchFrame.h"
#include "SearchIntake.h"
#include "StreamConfigFrame.h"
#include "ToolBarFrame.h"
#include "UpgradeFrame.h"
#include "ZNAppSetting.h"

namespace {

bool useSettings(int edition, int protocol)
{
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n  <Company>%1</Company>\n"
        "  <Version>1.0.0</Version>\n  <Languages cursel=\"0\">\n    <Language name=\"ENU.xml\"/>\n"
        "  </Languages>\n  <Protocol curpro=\"%2\"/>\n  <DefaultUser>admin</DefaultUser>\n"
        "  <DefaultPassword>vemol</DefaultPassword>\n</Config>\n").arg(edition).arg(protocol);
    QFile file(ZNAppSetting::ConfigFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(xml.toUtf8());
    file.close();
    ZNAppSetting::GetInstance()->LoadConfig();
    ZNAppSetting::GetInstance()->LoadLanguage();
    return ZNAppSetting::GetInstance()->GetCurProtocol() == protocol;
}

struct Run {
    const char* name;
    int edition;
    int protocol;
    bool onvif;
};

bool sortedByValue(const QList<DeviceInfo*>& devices)
{
    quint32 previous = 0;
    for (DeviceInfo* device : devices) {
        quint32 value = 0;
        if (!ipv4Value(device->ipText(), &value) || value < previous)
            return false;
        previous = value;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QVector<int> counts = argc > 1 ? QVector<int>{std::atoi(argv[1])} : QVector<int>{1000, 10000};
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toLocal8Bit());
    useSettings(0, 0);

    sim::Fleet::Options options;
    options.bindPort80 = false;
    sim::FleetPtr fleet = sim::Fleet::create(options);
    auto addDevices = [&fleet](int from, int to) {
        for (int i = from; i < to; ++i) {
            sim::DeviceSpec spec;
            spec.deviceName = "Camera " + std::to_string(i);
            // Answers trickle in over two seconds, as on a real network.
            spec.behaviour.latencyMs = (i * 37) % 2000;
            fleet->addDevice(spec);
        }
    };
    addDevices(0, counts.first());
    int fleetSize = counts.first();
    std::string error;
    QElapsedTimer startClock;
    startClock.start();
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "fleet: %s\n", error.c_str());
        return 1;
    }
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();

    const Run runs[] = {
        {"SDK wrapper multi-search", 0, 0, false},
        {"network SDK LAN search", 0, 1, false},
        {"ONVIF discovery", 42, 1, true},
    };
    bool allMet = true;
    double worstShownMs = 0;
    double worstStallMs = 0;
    struct Result {
        bool complete;
        double shownMs;
        double stallMs;
        double pageTakeMs;   // a hidden page taking the list when shown
        int rows;
    };
    auto searchOnce = [&](const Run& run, int expectedRows) {
        useSettings(run.edition, run.protocol);
        auto* window = new QWidget;
        auto* toolBar = new ToolBarFrame(window);
        auto* page = new SearchFrame(window);
        page->setToolBar(toolBar);
        QList<DevicePageFrame*> others = {new UpgradeFrame(window), new DeviceInfoFrame(window),
            new ImportExportFrame(window), new ChangePassword(window), new ExportExcel(window),
            new StreamConfigFrame(window), new OSDConfig(window), new RecoveryDevice(window),
            new InitialDevice(window), new RebootDevice(window), new ChangeDevice(window),
            new DeveloperPage(window), new AutoUpgrade(window)};
        for (DevicePageFrame* other : others)
            other->setToolBar(toolBar);
        page->setPageFrames(others[0], others[1], others[2], others[3], others[4], others[5], others[6],
                            others[7], others[8], others[9], others[10], others[11], others[12]);
        toolBar->protocolCombo()->setVisible(run.onvif);
        toolBar->protocolCombo()->setCurrentIndex(run.onvif ? 1 : 0);
        page->resize(1400, 800);
        page->show();
        QApplication::processEvents();

        GuiHeartbeat heartbeat;
        qint64 shownNs = 0;
        QEventLoop loop;
        QObject::connect(page, &SearchFrame::searchFinished, [&](int) {
            // The table repaints with every device before the time is taken.
            CheckBoxTableView* view = run.onvif ? page->onvifView() : page->normalView();
            view->viewport()->repaint();
            shownNs = GuiHeartbeat::nowNs();
            heartbeat.stop();
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        heartbeat.start();
        if (run.onvif)
            page->switchSearchView(1);
        else
            page->startSearch();
        loop.exec();
        heartbeat.stop();

        // The other pages take the list when they are first shown: the
        // reboot page's turn, timed as one step of the GUI thread.
        const qint64 takeStartNs = GuiHeartbeat::nowNs();
        const int pageRows = others[9]->tableModel()->rowCount();
        const double pageTakeMs = (GuiHeartbeat::nowNs() - takeStartNs) / 1e6;

        const CheckBoxTableModel* model = run.onvif ? page->onvifModel() : page->normalModel();
        const QList<DeviceInfo*> listed = DeviceInfoMng::GetInstance()->searchedDevices();
        Result result;
        result.rows = model->rowCount();
        result.complete = result.rows == expectedRows && listed.size() == expectedRows && sortedByValue(listed);
        result.shownMs = shownNs ? (shownNs - page->lastEndMarkerNs()) / 1e6 : -1;
        result.stallMs = heartbeat.longestMs();
        result.pageTakeMs = pageRows == expectedRows ? pageTakeMs : 1e9;

        delete window;
        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        settings->LockClosingFlag();
        settings->SetClosing(false);   // the next run builds a new toolbar
        settings->UnlockClosingFlag();
        DeviceInfoMng::GetInstance()->replaceSearched({});
        DeviceInfoMng::GetInstance()->collectRetired();
        return result;
    };
    auto report = [&](const char* name, const Result& r) {
        const bool met = r.complete && r.shownMs >= 0 && r.shownMs < 100 && r.stallMs < 50;
        std::printf("%-26s rows %5d sorted %s  end marker -> table shown %7.1f ms  longest GUI stall %6.1f ms  %s\n",
                    name, r.rows, r.complete ? "yes" : "NO ", r.shownMs, r.stallMs,
                    met ? "(targets met)" : "(TARGET MISSED)");
        std::printf("%-26s a hidden page takes the list when shown: %.1f ms\n", "", r.pageTakeMs);
        std::fflush(stdout);
        return met;
    };

    for (int count : counts) {
        if (count > fleetSize) {
            startClock.restart();
            addDevices(fleetSize, count);
            fleetSize = count;
        }
        std::printf("fleet of %d devices up in %lld ms\n", count, static_cast<long long>(startClock.elapsed()));
        for (const Run& run : runs) {
            const Result r = searchOnce(run, count);
            allMet = report(run.name, r) && allMet;
            if (count == counts.last()) {
                worstShownMs = std::max(worstShownMs, r.complete ? r.shownMs : 1e9);
                worstStallMs = std::max(worstStallMs, r.stallMs);
            }
        }
    }

    if (argc <= 1) {
        // A host that answers the multi-search with 60,000 forged MACs: its
        // address keeps a few rows, the rest is dropped before the GUI thread.
        sim::DeviceSpec flooding;
        flooding.deviceName = "Flood";
        flooding.behaviour.searchFlood = 60000;
        fleet->addDevice(flooding);
        // The page tells of the dropped answers in a message box: closed here.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        closer.start(50);
        const Result r = searchOnce(runs[0], fleetSize + SearchIntake::addressLimit());
        allMet = report("flood of 60,000 MACs", r) && allMet;
    }
    std::printf("search %d x 3 methods: worst end marker -> table %.1f ms; worst GUI stall %.1f ms\n",
                counts.last(), worstShownMs, worstStallMs);
    fleet->stop();
    return allMet ? 0 : 2;
}
