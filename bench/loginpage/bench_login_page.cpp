// The login page with a device that takes 1 s for every answer, on each road:
// 20 times log in from the page, change the password on the panel's user
// page and log out (a protocol pick, which logs the page out). Prints per
// road the time taken and the longest the GUI thread went without handling
// its 5 ms heartbeat timer, and closes with the longest stall over both.
// Target: under 50 ms.
//
//   bench_login_page [rounds]     (QT_QPA_PLATFORM=offscreen without a display)

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../../tests/common/TestConfig.h"
#include "../common/BenchSupport.h"
#include "DeviceConfig.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "LanguageTable.h"
#include "LoginFrame.h"
#include "User.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"
#include "ZNDevice.h"

namespace {

// One second per answer, so any answer the GUI thread waited for itself would show as a stall near
// 1000 ms.
constexpr int kLatencyMs = 1000;
constexpr int kStepBoundMs = 30000;

using bench::nowNs;

// Sets only the protocol, checked by reading it back.
bool useSettings(int protocol)
{
    TestConfig config;
    config.curpro = protocol;
    return config.apply() && ZNAppSetting::GetInstance()->GetCurProtocol() == protocol;
}

template <class Done>
bool waitFor(Done done, int boundMs = kStepBoundMs)
{
    return bench::waitFor(done, boundMs);
}

// ok turns false at the first failed round, which also ends the loop.
struct RoadRun {
    double seconds = 0;
    double stallMs = 0;
    bool ok = true;
};

RoadRun runRoad(int protocol, int rounds, const sim::DevicePtr& device)
{
    RoadRun run;
    useSettings(protocol);
    const sim::DeviceState s = device->snapshot();
    auto* page = new LoginFrame;
    page->resize(900, 560);
    page->show();
    auto edit = [page](const char* name) { return page->findChild<QLineEdit*>(QString::fromLatin1(name)); };
    auto* loginButton = page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"));
    DeviceConfig* panel = page->panel();
    edit("m_pEdtIP")->setText(QString::fromStdString(s.ip));
    edit("m_pEdtPort")->setText(QString::number(protocol == 1 ? s.mediaPort : s.webPort));
    edit("m_pEdtUsr")->setText(QStringLiteral("admin"));
    // Starts from the simulator's admin password and follows each successful change.
    QString password = QString::fromStdString(s.findUser("admin")->password);

    // The success boxes are answered as a user would, at once.
    QTimer answerer;
    // Every 10 ms, any active modal dialog is closed with done(0).
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->done(0);
    });
    answerer.start();

    // Works like GuiHeartbeat but ticks every 5 ms; lastBeat is reset right after start, so setup
    // time is not counted.
    qint64 lastBeat = nowNs();
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = nowNs();
        longestStall = std::max(longestStall, now - lastBeat);
        lastBeat = now;
    });
    QElapsedTimer clock;
    clock.start();
    heartbeat.start();
    lastBeat = nowNs();

    for (int round = 0; round < rounds && run.ok; ++round) {
        edit("m_pEdtPwd")->setText(password);
        panel->ClearInfo();
        loginButton->click();
        const bool loggedIn = waitFor([&] {
            return panel->infoText() == GetText(15) && !panel->isQueryingRange() && page->session()->state() == 101;
        });
        // "Bench#" plus round mod 100 in two digits, e.g. round 7 gives Bench#07, so two rounds in
        // a row never use the same password.
        const QString next = QStringLiteral("Bench#%1").arg(round % 100, 2, 10, QLatin1Char('0'));
        panel->OnUserPage();
        User* user = panel->userPage();
        user->findChild<QLineEdit*>(QStringLiteral("m_pEdtNewPwd"))->setText(next);
        user->findChild<QLineEdit*>(QStringLiteral("m_pEdtConfirmPwd"))->setText(next);
        panel->OnSet();
        // A failed login skips the wait by short-circuit; success also needs the device's stored
        // password to equal next, not just the panel text.
        const bool changed = loggedIn && waitFor([&] { return !panel->isBusy(); })
            && panel->infoText() == GetText(77) && device->snapshot().findUser("admin")->password == next.toStdString();
        if (changed)
            password = next;
        // A protocol pick logs the page out (and drops the relogin).
        QCoreApplication::postEvent(page, new QEvent(QEvent::Type(ZNAppSetting::EventProtocolChanged)));
        QCoreApplication::postEvent(panel, new QEvent(QEvent::Type(ZNAppSetting::EventProtocolChanged)));
        const bool loggedOut = waitFor([&] { return page->session()->state() == 3 && loginButton->isEnabled(); });
        if (!loggedIn || !changed || !loggedOut) {
            std::printf("  round %d: log in %s, change %s, log out %s (panel: %s)\n", round + 1,
                        loggedIn ? "ok" : "FAILED", changed ? "ok" : "FAILED", loggedOut ? "ok" : "FAILED",
                        qPrintable(panel->infoText()));
            run.ok = false;
        }
    }
    // Every web logout reaches the device.
    run.ok = waitFor([&] { return page->session()->pendingLogouts() == 0; }) && run.ok;
    heartbeat.stop();
    // The time includes the final logout wait.
    run.seconds = clock.elapsed() / 1000.0;
    run.stallMs = longestStall / 1e6;
    delete page;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toLocal8Bit());
    useSettings(0);
    curl_global_init(CURL_GLOBAL_ALL);

    sim::FleetPtr fleet = sim::Fleet::create();
    sim::DeviceSpec spec;
    spec.deviceName = "Far camera";
    spec.behaviour.latencyMs = kLatencyMs;
    const sim::DevicePtr device = fleet->addDevice(spec);
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "fleet: %s\n", error.c_str());
        return 1;
    }
    if (!fleet->servesPort80())
        LoginFrame::setFirstLoginQueryPort(device->snapshot().webPort);
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();
    WorkThreadPool::instance();

    double longest = 0;
    bool allOk = true;
    // The device API road runs first; both roads share one device, and runRoad reads its current
    // password from a snapshot.
    const struct {
        const char* name;
        int protocol;
    } roads[] = {{"device API", 0}, {"network SDK", 1}};
    for (const auto& road : roads) {
        const RoadRun run = runRoad(road.protocol, rounds, device);
        std::printf("%-12s %d rounds of log in, password change, log out: %6.1f s, longest GUI stall %6.1f ms%s\n",
                    road.name, rounds, run.seconds, run.stallMs, run.ok ? "" : "  (A STEP FAILED)");
        std::fflush(stdout);
        longest = std::max(longest, run.stallMs);
        allOk = allOk && run.ok;
    }
    fleet->stop();
    KTNetRelease();
    KTOnvifRelease();
    std::printf("longest GUI stall %.1f ms; every step succeeded: %s\n", longest, allOk ? "yes" : "no");
    // Always 0; failures show only in the printed lines.
    return 0;
}
