#ifndef FAULTTABLE_H
#define FAULTTABLE_H

// The fault table every device operation is tested against: one row per
// fault knob of the simulated fleet. A test builds a fleet whose devices all
// carry the row's fault, lets the page run its action on them and checks the
// invariants of a sound end:
//   - every device ends in a final status within a bound,
//   - the page's work ends (poll stopped; on a page without a poll, working
//     list empty) and the toolbar is unlocked,
//   - no session is left open, in the program and on the device.
//
//   void TestReboot::faults_data() { faulttable::addFaultRows(); }
//   void TestReboot::faults()
//   {
//       QFETCH(int, fault);
//       faulttable::ShortTimeouts timeouts;
//       faulttable::FaultFleet fleet;
//       QVERIFY2(fleet.start(fault, 3), qPrintable(fleet.error));
//       const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
//       RebootDevice page;  page.setToolBar(toolBar);  page.reloadDeviceList();
//       faulttable::checkAllRows(&page);
//       faulttable::ModalCloser closer;            // answers any message box
//       ... start the page's action (click its button) ...
//       QString why;
//       QVERIFY2(faulttable::waitSoundEnd(&page, toolBar, devices, fleet.devices,
//                                         {DevStatusWaiting, DevStatusRebooting}, 60000, &why),
//                qPrintable(why));
//   }   // the page goes first: its lists hold the devices
//   ... and in cleanup(): QVERIFY(faulttable::retireAll());
//
// The SDK stand-ins must be initialised as the program does (curl, KTNetInit,
// KTOnvifInit) and the worker pool created before the first row.

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "DevicePageFrame.h"
#include "FileChooser.h"
#include "Fleet.h"
#include "HttpClient.h"
#include "KTTypes.h"
#include "SearchRecords.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"

namespace faulttable {

enum Fault {
    RefusedLogin,       // every login is refused as with a wrong password
    ClosedConnection,   // the device closes the connection on a login
    DroppedConnection,  // every connection is closed unanswered
    MalformedReply,     // replies after the login are not JSON
    NoReply,            // the device answers only after the program gave up
    Offline,            // the device is gone (found by the search, then off)
    FaultCount
};

inline const char* faultName(int fault)
{
    static const char* const kNames[FaultCount] = {
        "refused login", "closed connection", "dropped connection", "malformed reply", "no reply", "device offline",
    };
    return fault >= 0 && fault < FaultCount ? kNames[fault] : "unknown fault";
}

// How long a "no reply" device sits on each answer; the program's own
// time-outs (ShortTimeouts) are well below it.
constexpr int kNoReplyLatencyMs = 6000;

// The column "fault" with one row per fault. A test with more columns adds
// its own columns first and calls addFaultRow per row instead.
inline void addFaultRows(const char* prefix = nullptr)
{
    QTest::addColumn<int>("fault");
    for (int fault = 0; fault < FaultCount; ++fault) {
        const QByteArray name = prefix ? QByteArray(prefix) + ", " + faultName(fault) : QByteArray(faultName(fault));
        QTest::newRow(name.constData()) << fault;
    }
}

// The fault's knobs on a device description; the device still answers searches.
inline void applyFault(sim::DeviceSpec& spec, int fault, int noReplyLatencyMs = kNoReplyLatencyMs)
{
    switch (fault) {
    case RefusedLogin: spec.behaviour.refuseLogin = true; break;
    case ClosedConnection: spec.behaviour.closeLogin = true; break;
    case DroppedConnection: spec.behaviour.dropConnection = true; break;
    case MalformedReply: spec.behaviour.malformedReply = true; break;
    case NoReply: spec.behaviour.latencyMs = noReplyLatencyMs; break;
    default: break;
    }
}

// The part of a fault that needs a running device (the offline row).
inline void applyAfterStart(const sim::DevicePtr& device, int fault)
{
    if (fault == Offline)
        device->goOffline(-1);
}

// The program's HTTP and login time-outs shortened for the scope of a test,
// so that a row of unanswered devices ends in seconds; defaults restored after.
class ShortTimeouts
{
public:
    explicit ShortTimeouts(int connectMs = 1000, int totalMs = 2500)
    {
        HttpClient::setTimeouts(connectMs, totalMs);
        DeviceInfo::setLoginReplyTimeout(totalMs);
    }
    ~ShortTimeouts()
    {
        HttpClient::setTimeouts(0, 0);
        DeviceInfo::setLoginReplyTimeout(0);
    }
    ShortTimeouts(const ShortTimeouts&) = delete;
    ShortTimeouts& operator=(const ShortTimeouts&) = delete;
};

// A started fleet whose devices all carry one fault.
struct FaultFleet {
    sim::FleetPtr fleet;
    std::vector<sim::DevicePtr> devices;
    QString error;
    // The "no reply" row's latency. The network SDK road has no time-outs of
    // the program's own (the library answers or fails), so a test of that
    // road may take a shorter one: the row then shows a slow device ending.
    int noReplyLatencyMs = kNoReplyLatencyMs;

    // count devices described by base with the fault applied. The fleet
    // becomes the SDK stand-ins' current fleet.
    bool start(int fault, int count, const sim::DeviceSpec& base = sim::DeviceSpec())
    {
        fleet = sim::Fleet::create();
        for (int i = 0; i < count; ++i) {
            sim::DeviceSpec spec = base;
            applyFault(spec, fault, noReplyLatencyMs);
            devices.push_back(fleet->addDevice(spec));
        }
        std::string reason;
        if (!fleet->start(&reason)) {
            error = QString::fromStdString(reason);
            return false;
        }
        for (const sim::DevicePtr& device : devices)
            applyAfterStart(device, fault);
        return true;
    }

    ~FaultFleet()
    {
        if (fleet)
            fleet->stop();
    }
};

// A device object as the LAN search reports the fleet device: the network
// SDK's record (with the wrapper's part for the multi-search), or the
// shorter ONVIF record.
inline DeviceInfo* deviceFrom(const sim::DevicePtr& device, bool foundByOnvif = false)
{
    const sim::DeviceState state = device->snapshot();
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    if (foundByOnvif)
        sim::fillOnvifSearchRecord(state, &record);
    else
        sim::fillSearchRecord(state, &record, true);
    auto* info = new DeviceInfo(nullptr);
    info->setSearchRecord(&record, foundByOnvif);
    if (foundByOnvif)
        info->editRecord([&state](SearchDevRsp& r) { r.nWebPort = state.webPort; });
    return info;
}

// Makes the devices the LAN search list (the previous list is retired) and
// returns them in fleet order. Pages take them with reloadDeviceList().
inline QList<DeviceInfo*> publish(const std::vector<sim::DevicePtr>& devices, bool foundByOnvif = false)
{
    QList<DeviceInfo*> list;
    for (const sim::DevicePtr& device : devices)
        list.append(deviceFrom(device, foundByOnvif));
    DeviceInfoMng::GetInstance()->replaceSearched(list);
    return list;
}

// Retires the LAN search list and waits (bounded) until every retired device
// was destroyed: nothing may still refer to one at the end of a test.
inline bool retireAll(int timeoutMs = 20000)
{
    DeviceInfoMng* manager = DeviceInfoMng::GetInstance();
    manager->replaceSearched({});
    QElapsedTimer timer;
    timer.start();
    while ((manager->pendingDeletionCount() > 0 || WorkThreadPool::instance()->queuedTaskCount() > 0)
           && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        manager->collectRetired();
    }
    return manager->pendingDeletionCount() == 0;
}

// Checks every row the page's table shows.
inline void checkAllRows(DevicePageFrame* page)
{
    QAbstractItemModel* view = page->tableView()->model();
    for (int row = 0; row < view->rowCount(); ++row)
        page->tableModel()->setRowCheckState(view->index(row, 0), Qt::Checked);
    page->tableModel()->updateHeaderCheckState();
}

// Closes every modal dialog that opens while it lives (message boxes of the
// page's action) and keeps their texts (labels and line edits). While it lives
// it also answers the program's file requests (FileChooser) in place of Qt's
// file dialog, and any Qt file dialog that still opens: each is cancelled,
// unless answerFileDialogs names the file to choose. A dialog that asks for
// input can be answered by a function instead, which may fill it in and press
// its buttons; a dialog it leaves open is then closed.
class ModalCloser
{
public:
    using Answer = std::function<void(QDialog*)>;

    explicit ModalCloser(int answer = -1)
        : m_answer(answer)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { closeModal(); });
        m_timer.start();
        m_previousChooser = FileChooser::setChooser([this](const FileChooser::Request& request) {
            return answerFileRequest(request);
        });
    }
    ~ModalCloser() { FileChooser::setChooser(std::move(m_previousChooser)); }
    ModalCloser(const ModalCloser&) = delete;
    ModalCloser& operator=(const ModalCloser&) = delete;

    explicit ModalCloser(Answer answerWith)
        : ModalCloser(-1)
    {
        m_answerWith = std::move(answerWith);
    }

    // File dialogs from now on choose path (an empty path cancels them).
    void answerFileDialogs(const QString& path) { m_filePath = path; }
    // Sees each modal dialog before it is answered (what was locked when it
    // opened, its title, ...).
    void inspect(const std::function<void(QWidget*)>& inspector) { m_inspector = inspector; }
    // Sees each file request before it is answered.
    void inspectFileRequests(const std::function<void(const FileChooser::Request&)>& inspector)
    {
        m_fileInspector = inspector;
    }
    // Titles of the file requests and dialogs answered so far.
    QStringList fileDialogTitles() const { return m_fileDialogTitles; }

    QStringList texts() const { return m_texts; }
    int count() const { return m_texts.size(); }
    bool saw(const QString& text) const
    {
        for (const QString& shown : m_texts) {
            if (shown.contains(text))
                return true;
        }
        return false;
    }

private:
    QString answerFileRequest(const FileChooser::Request& request)
    {
        m_fileDialogTitles << request.caption;
        if (m_fileInspector)
            m_fileInspector(request);
        return m_filePath;
    }

    void closeModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        if (m_inspector)
            m_inspector(modal);
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            m_fileDialogTitles << files->windowTitle();
            if (m_filePath.isEmpty()) {
                files->reject();
            } else {
                files->setOption(QFileDialog::DontConfirmOverwrite, true);
                // selectFile leaves the name edit alone while it has the focus.
                if (auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    edit->setText(m_filePath);
                else
                    files->selectFile(m_filePath);
                static_cast<QDialog*>(files)->accept();   // QFileDialog::accept, public through its base
            }
            return;
        }
        QString text;
        for (QLabel* label : modal->findChildren<QLabel*>())
            text += label->text() + QLatin1Char('\n');
        for (QLineEdit* edit : modal->findChildren<QLineEdit*>())
            text += edit->text() + QLatin1Char('\n');
        m_texts << text;
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog && m_answerWith) {
            m_answerWith(dialog);
            if (dialog->isVisible())
                dialog->done(m_answer);
        } else if (dialog) {
            dialog->done(m_answer);
        } else {
            modal->close();
        }
    }

    int m_answer;
    Answer m_answerWith;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    QStringList m_texts;
    QString m_filePath;
    std::function<void(QWidget*)> m_inspector;
    std::function<void(const FileChooser::Request&)> m_fileInspector;
    QStringList m_fileDialogTitles;
    FileChooser::Chooser m_previousChooser;
};

// Open API sessions on a simulated device.
inline int deviceSessions(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return int(s.sessions.size()); });
}

// What is still unsound about the end of a page's work; empty when sound.
// pending: statuses that are not final for this operation (4 "waiting" at
// least, plus the operation's in-progress statuses); -1 never is final.
inline QString unsoundEnd(DevicePageFrame* page, ToolBarFrame* toolBar, const QList<DeviceInfo*>& devices,
                          const std::vector<sim::DevicePtr>& simDevices, const QSet<int>& pending)
{
    QStringList problems;
    const int kind = page->statusKind();
    for (DeviceInfo* device : devices) {
        const int status = device->statusOf(kind);
        if (status < 0 || pending.contains(status))
            problems << QStringLiteral("%1 status %2").arg(device->ipText()).arg(status);
        if (device->sessionHandle() || device->wrapperHandle() || device->isBusy())
            problems << QStringLiteral("%1 session still open").arg(device->ipText());
    }
    // A page with a poll timer ends its work by the poll and keeps the devices
    // of its last action in its working list (their jobs report with done
    // false); a page without one ends only when that list is empty.
    if (page->traits().pollInterval == 0 && !page->workingList().isEmpty())
        problems << QStringLiteral("%1 devices left in the working list").arg(page->workingList().size());
    // The work-pending flag is cleared by the done event only; after a poll
    // that ended the work it may stay set until the page's next action.
    if (page->isPolling() || (page->traits().pollInterval == 0 && page->isWorkPending()))
        problems << QStringLiteral("the page still polls");
    if (toolBar && toolBar->IsLocked())
        problems << QStringLiteral("the toolbar is locked");
    for (const sim::DevicePtr& device : simDevices) {
        if (const int open = deviceSessions(device))
            problems << QStringLiteral("%1 API sessions open on %2").arg(open).arg(QString::fromStdString(device->ip()));
    }
    return problems.join(QStringLiteral("; "));
}

// Waits until the end is sound or boundMs passed; why says what was not.
inline bool waitSoundEnd(DevicePageFrame* page, ToolBarFrame* toolBar, const QList<DeviceInfo*>& devices,
                         const std::vector<sim::DevicePtr>& simDevices, const QSet<int>& pending, int boundMs,
                         QString* why)
{
    QElapsedTimer timer;
    timer.start();
    QString problems;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        problems = unsoundEnd(page, toolBar, devices, simDevices, pending);
        if (problems.isEmpty())
            return true;
        QTest::qWait(20);
    } while (timer.elapsed() < boundMs);
    if (why)
        *why = QStringLiteral("after %1 ms: %2").arg(boundMs).arg(problems);
    return false;
}

} // namespace faulttable

#endif // FAULTTABLE_H
