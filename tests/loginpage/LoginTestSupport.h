// Shared set-up of the login page tests: the SDK stand-ins, a fleet, the login
// page's edits, and answers to the dialogs it opens.
#ifndef LOGINTESTSUPPORT_H
#define LOGINTESTSUPPORT_H

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <curl/curl.h>

#include <functional>
#include <string>
#include <vector>

#include "../common/FaultTable.h"
#include "DeviceConfig.h"
#include "Fleet.h"
#include "InitPwdBox.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "LanguageTable.h"
#include "LoginFrame.h"
#include "WorkThreadPool.h"
#include "ZNDevice.h"

namespace logintest {

// The libraries' start-up, as the program does it. An empty fleet runs first
// and stays current while no test fleet runs, so that the stand-ins never
// start the default fleet; the caller keeps it and stops it at its end.
inline sim::FleetPtr initSdks()
{
    sim::Fleet::Options options;
    options.bindPort80 = false;
    sim::FleetPtr base = sim::Fleet::create(options);
    base->start();
    curl_global_init(CURL_GLOBAL_ALL);
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();
    WorkThreadPool::instance();
    return base;
}

// The login page's own bounds shortened for a fault table row, beside the
// HTTP client's (faulttable::ShortTimeouts): the login reply, the first-login
// query, the first-password save's outcome and the relogin delay.
class ShortLoginTimeouts
{
public:
    ShortLoginTimeouts()
    {
        ZNDevice::setLoginReplyTimeout(2500);
        LoginFrame::setFirstLoginTimeout(2500);
        LoginFrame::setSaveResultTimeout(4000);
        LoginFrame::setReloginDelay(100);
    }
    ~ShortLoginTimeouts()
    {
        ZNDevice::setLoginReplyTimeout(0);
        LoginFrame::setFirstLoginTimeout(0);
        LoginFrame::setSaveResultTimeout(0);
        LoginFrame::setReloginDelay(0);
    }
    ShortLoginTimeouts(const ShortLoginTimeouts&) = delete;
    ShortLoginTimeouts& operator=(const ShortLoginTimeouts&) = delete;
};

// A started fleet of the given devices; it becomes the stand-ins' current
// fleet. Where the process may not bind port 80, the first-login query asks
// the devices' web port instead (every device then serves it there).
struct LoginFleet {
    sim::FleetPtr fleet;
    std::vector<sim::DevicePtr> devices;
    QString error;

    bool start(const std::vector<sim::DeviceSpec>& specs)
    {
        fleet = sim::Fleet::create();
        for (const sim::DeviceSpec& spec : specs)
            devices.push_back(fleet->addDevice(spec));
        std::string reason;
        if (!fleet->start(&reason)) {
            error = QString::fromStdString(reason);
            return false;
        }
        LoginFrame::setFirstLoginQueryPort(fleet->servesPort80() ? 0 : devices.front()->snapshot().webPort);
        return true;
    }

    ~LoginFleet()
    {
        if (fleet)
            fleet->stop();
    }
};

inline QString ipOf(const sim::DevicePtr& device)
{
    return QString::fromStdString(device->ip());
}

inline QLineEdit* editOf(LoginFrame* page, const char* name)
{
    return page->findChild<QLineEdit*>(QString::fromLatin1(name));
}

inline QPushButton* loginButton(LoginFrame* page)
{
    return page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"));
}

// Types the device's address into the login bar's address field by keys, as
// a user does over what it held; false when the field does not then hold it.
inline bool typeAddress(LoginFrame* page, const sim::DevicePtr& target)
{
    QLineEdit* address = editOf(page, "m_pEdtIP");
    address->setFocus();
    address->selectAll();
    QTest::keyClick(address, Qt::Key_Backspace);
    QTest::keyClicks(address, ipOf(target));
    return address->text() == ipOf(target);
}

// Types a device's address and credentials into the login bar; the port is
// the device's media port on the network SDK road, its web port otherwise.
inline void fillLogin(LoginFrame* page, const QString& ip, int port, const QString& user, const QString& password)
{
    editOf(page, "m_pEdtIP")->setText(ip);
    editOf(page, "m_pEdtPort")->setText(QString::number(port));
    editOf(page, "m_pEdtUsr")->setText(user);
    editOf(page, "m_pEdtPwd")->setText(password);
}

inline void fillLogin(LoginFrame* page, const sim::DevicePtr& device, bool netSdkRoad, const QString& password)
{
    const sim::DeviceState s = device->snapshot();
    fillLogin(page, QString::fromStdString(s.ip), netSdkRoad ? s.mediaPort : s.webPort, QStringLiteral("admin"),
              password);
}

// Clicks Login and waits (bounded) until the panel shows the session's
// outcome (no longer that the login is waiting).
inline bool loginAndWait(LoginFrame* page, int boundMs = 15000)
{
    page->panel()->ClearInfo();
    loginButton(page)->click();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < boundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString info = page->panel()->infoText();
        if (!info.isEmpty() && info != GetText(19) && page->session()->state() != 100
            && !page->session()->loginUnderWay())
            return true;
        QTest::qWait(10);
    }
    return false;
}

// Answers the dialogs the page opens (closes them unless told otherwise).
using DialogAnswerer = faulttable::ModalCloser;

// An answer to the first-password dialog: types the two entries and presses
// OK; a dialog that stays open (refused entries) is then closed by its title
// bar, after its message was kept in refusal.
inline DialogAnswerer::Answer typeFirstPassword(const QString& password, const QString& confirmation,
                                                QString* refusal = nullptr)
{
    return [password, confirmation, refusal](QDialog* dialog) {
        auto* box = dialog->findChild<InitPwdBox*>();
        if (!box) {
            dialog->done(-1);
            return;
        }
        box->passwordEdit()->setText(password);
        box->confirmEdit()->setText(confirmation);
        box->okButton()->click();
        if (dialog->isVisible() && refusal)
            *refusal = box->infoLabel()->text();
    };
}

// The number of API sessions and network SDK connections the device holds.
inline int openSessions(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return int(s.sessions.size()) + s.sdkConnectionsOpen; });
}

} // namespace logintest

#endif // LOGINTESTSUPPORT_H
