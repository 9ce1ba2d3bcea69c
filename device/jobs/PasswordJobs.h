#ifndef PASSWORDJOBS_H
#define PASSWORDJOBS_H

#include <string>

#include <QString>

#include <json/value.h>

class DeviceInfo;

// The password change of the password page (operation 13): on the network
// SDK road the device's first user record is rewritten, on the JSON API road
// the administrator account is saved with the new password sealed in an
// envelope for the device's key. The new password never reaches any output.
class PasswordJobs
{
public:
    // The pool job (argument: the DeviceInfo). Leaves status 5, 6, 26 or 48
    // to 56, tells the password page (done false) and closes the session.
    static void changePassword(void* device);

    // The device's password rules applied to its new password: in editions
    // 43 and 44 the device is asked (PasswordRules codes), elsewhere 79.
    static int checkPasswordRules(DeviceInfo* device);

    // The "ADMIN" account of a "/API/SystemConfig/User/Get" reply. False
    // when the reply is not a success holding a non-empty ADMIN object: a
    // save built on anything less would wipe the account's other settings.
    static bool readAdminAccount(const std::string& reply, Json::Value* admin);

    // How many bytes of a password the network SDK's user record carries:
    // 32 in the long form (devices with long passwords), 8 in the short one.
    static int sdkPasswordCapacity(bool longForm);
    // Whether a road can carry the password unchanged: printable ASCII (the
    // logins send UTF-8, the records and the envelope single bytes) and, on
    // the network SDK road, no more bytes than the long record field holds.
    static bool roadCarries(const QString& password, bool netSdkRoad);
};

#endif // PASSWORDJOBS_H
