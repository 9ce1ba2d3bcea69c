// The JSON reply readers of the device jobs, one target: the first byte of
// an input picks the reader, the rest is the reply text. Readers are only
// ever added at the end, so that the first byte of a corpus input keeps
// naming the same reader.
#include "FuzzSupport.h"

#include "CustomFactoryJobs.h"
#include "DeveloperJobs.h"
#include "DeviceCrypto.h"
#include "DeviceInfo.h"
#include "JsonUtil.h"
#include "OsdJobs.h"
#include "ParamFileJobs.h"
#include "PasswordJobs.h"
#include "PasswordRules.h"
#include "ResetRangeReply.h"
#include "SecuredPost.h"
#include "SettingsJobSteps.h"
#include "StreamJobs.h"
#include "UpgradeJobs.h"
#include "WrapperLoginReply.h"

namespace {

// The TransKey reply: salt, iteration count and sequence number, the
// device's public key, and what is made of them.
void readTransKey(fuzz::Input& input)
{
    const bool withPublicKey = input.byte() & 1;
    TransKey key;
    if (!readTransKeyReply(input.rest(), withPublicKey, &key))
        return;
    // The key derivation costs time in proportion to the count the device
    // gave; beyond a few thousand only the run gets slower.
    if (key.iterations <= 4096) {
        Json::Value auth;
        makeSecondaryAuthentication(QStringLiteral("fuzz"), key, &auth);
    }
    if (!key.publicKey.empty()) {
        static const unsigned char kOwnKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
        std::string ownPublicKey, cipher;
        encryptPasswordEnvelopeWithKey(key.publicKey, QStringLiteral("fuzz"), kOwnKey, &ownPublicKey, &cipher);
    }
}

// The parameter export's Get reply.
void readParamExport(fuzz::Input& input)
{
    const bool keepText = input.byte() & 1;
    Json::Value reply;
    if (!parseJson(input.rest(), &reply) || !reply.isObject() || jsonString(reply, "result") != "success")
        return;
    QByteArray data;
    ParamFileJobs::readExportReply(reply, keepText, &data);
}

// The device's password rules, and their check of a few new passwords.
void readAccountRules(fuzz::Input& input)
{
    Json::Value reply;
    PasswordRules rules;
    if (!parseJson(input.rest(), &reply) || !rules.readReply(reply))
        return;
    for (const QString& password : {QString(), QStringLiteral("admin"), QStringLiteral("Abc123!@#xyz"),
                                    QStringLiteral("P\u00e4ssw\u00f6rd-1"), QString(40, QLatin1Char('x'))})
        PasswordRules::statusOfCode(rules.check(password, QStringLiteral("admin")));
}

// The user list read before a password save: the administrator account that
// goes back to the device with the new password.
void readUserList(fuzz::Input& input)
{
    Json::Value admin;
    if (!PasswordJobs::readAdminAccount(input.rest(), &admin))
        return;
    admin["base_enc_password"] = Json::Value(Json::objectValue);
    Json::Value body(Json::objectValue);
    body["data"]["user_info"]["ADMIN"] = admin;
    writeCompactJson(body);
}

// The reply to the renaming's custom name and type.
void readCustomFactory(fuzz::Input& input)
{
    CustomFactoryJobs::statusOfReply(input.rest());
}

// The upgrade token reply.
void readUpgradeToken(fuzz::Input& input)
{
    QByteArray token;
    UpgradeJobs::readUpgradeToken(input.restBytes(), &token);
}

// The stream query reply.
void readStreamReply(fuzz::Input& input)
{
    Json::Value reply;
    DeviceInfo::StreamSettings settings;
    if (SettingsJobSteps::readReply(input.restBytes(), &reply))
        StreamJobs::readStreamReply(reply, &settings);
}

// The OSD query reply.
void readOsdReply(fuzz::Input& input)
{
    Json::Value reply;
    OsdJobs::Overlay overlay;
    if (SettingsJobSteps::readReply(input.restBytes(), &reply))
        OsdJobs::readChannel(reply, &overlay);
}

// The reply to a settings write (stream, clock, OSD): success or not.
void readWriteResult(fuzz::Input& input)
{
    SettingsJobSteps::readReply(input.restBytes());
}

// The SDK wrapper's login reply, which opens every JSON API session; it ends
// at its first NUL, as the wrapper hands over a C string.
void readLoginReply(fuzz::Input& input)
{
    WrapperLoginReply::read(input.restAsCString().c_str());
}

// The developer switches' query and set replies.
void readDeveloperQuery(fuzz::Input& input)
{
    QString telnet, logExport;
    DeveloperJobs::readQueryReply(input.rest(), &telnet, &logExport);
}

void readDeveloperSet(fuzz::Input& input)
{
    DeveloperJobs::readSetReply(input.rest());
}

// The reset range: what a device can reset, for the restore jobs and the
// configuration panel.
void readResetRange(fuzz::Input& input)
{
    const ResetRangeReply reply = ResetRangeReply::read(input.rest());
    for (const char* category : {"channel", "network", "except_network_param", "storage", "factory_type"})
        reply.names(category);
}

// The result of a request with the secondary authentication: the restore's
// reset and the reboot.
void readSecuredResult(fuzz::Input& input)
{
    bool parsed = false;
    if (SecuredPost::readResult(input.rest(), &parsed) && !parsed)
        std::abort();   // only a JSON reply can say success
}

const fuzz::Reader kReaders[] = {
    readTransKey,         // 0
    readParamExport,      // 1
    readAccountRules,     // 2
    readUserList,         // 3
    readCustomFactory,    // 4
    readUpgradeToken,     // 5
    readStreamReply,      // 6
    readOsdReply,         // 7
    readWriteResult,      // 8
    readLoginReply,       // 9
    readDeveloperQuery,   // 10
    readDeveloperSet,     // 11
    readResetRange,       // 12
    readSecuredResult,    // 13
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::dispatch(kReaders, data, size);
    return 0;
}
