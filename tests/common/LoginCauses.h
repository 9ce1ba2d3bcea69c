#ifndef LOGINCAUSES_H
#define LOGINCAUSES_H

// The causes for which a login does not come about, as a fleet device and
// the pin file bring them about, for the tests that check what the rows and
// the login page say of each.
//
//   sim::DeviceSpec spec = logincause::describe(sim::DeviceSpec(), cause);
//   ... start the fleet, publish the rows ...
//   QByteArray pin;
//   QVERIFY(logincause::bringAbout(target, cause, brokenPinPath, &pin));

#include <QByteArray>
#include <QDir>
#include <QString>

#include "Fleet.h"
#include "KeyPinStore.h"
#include "PinTestSupport.h"

namespace logincause {

enum Cause {
    WrongPassword,       // the typed password is not the device's
    RefusedLogin,        // the device refuses every login
    Offline,             // the device is gone
    DroppedConnection,   // every connection is closed unanswered
    ClosedOnLogin,       // the device closes the connection on a login
    KeyChanged,          // a pinned HTTPS device shows another key
    PinnedOffline,       // a pinned HTTPS device is gone
    PinFileUnreadable,   // the file of pinned keys cannot be read
    AwaitsFirstPassword, // the device waits for its first password (and says so)
    // The search answer said the device waits for its first password; it got
    // one after the search, and a wrong password is typed: the answer is a
    // claim, and the login is refused for the password.
    ClaimedWaiting,
    HttpsClosedOnLogin   // an HTTPS device without a pin closes the connection on a login
};

// The causes for which the page is given a password that is not the device's.
inline bool typesWrongPassword(int cause)
{
    return cause == WrongPassword || cause == ClaimedWaiting;
}

inline bool pinned(int cause)
{
    return cause == KeyChanged || cause == PinnedOffline;
}

// The device of the cause.
inline sim::DeviceSpec describe(sim::DeviceSpec spec, int cause)
{
    spec.https = pinned(cause) || cause == PinFileUnreadable || cause == HttpsClosedOnLogin;
    spec.behaviour.refuseLogin = cause == RefusedLogin;
    spec.behaviour.dropConnection = cause == DroppedConnection;
    spec.behaviour.closeLogin = cause == ClosedOnLogin || cause == HttpsClosedOnLogin;
    spec.activated = cause != AwaitsFirstPassword && cause != ClaimedWaiting;
    return spec;
}

// Once the device runs and its row is listed: an earlier request of the
// program pins its key where the cause needs a pin (*pin: the pin, empty
// otherwise), then the cause comes about; an unreadable pin file is a
// folder made at broken. False when a step did not take.
inline bool bringAbout(const sim::DevicePtr& target, int cause, const QString& broken, QByteArray* pin)
{
    if (pinned(cause) && !pintest::probe(target))
        return false;
    *pin = KeyPinStore::pin(pintest::macOf(target));
    if (pin->isEmpty() == pinned(cause))
        return false;
    if (cause == KeyChanged && !pintest::changeKeyBehindTheProgram(target))
        return false;
    if (cause == ClaimedWaiting) {
        // Its first password came after the search that listed it.
        target->withState([](sim::DeviceState& s) {
            s.activated = true;
            return 0;
        });
    }
    if (cause == Offline || cause == PinnedOffline)
        target->goOffline(-1);
    if (cause == PinFileUnreadable) {
        // A folder where the file should be: it exists and cannot be read.
        if (!QDir().mkpath(broken + QStringLiteral("/keep")))
            return false;
        KeyPinStore::setFilePath(broken);
    }
    return true;
}

} // namespace logincause

#endif // LOGINCAUSES_H
