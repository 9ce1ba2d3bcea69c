// The JSON reply readers of the device jobs, one target: the first byte of
// an input picks the reader, the rest is the reply text. Readers are only
// ever added at the end, so that the first byte of a corpus input keeps
// naming the same reader.
#include "FuzzSupport.h"

#include "CustomFactoryJobs.h"
#include "DeviceCrypto.h"
#include "JsonUtil.h"
#include "ParamFileJobs.h"
#include "PasswordJobs.h"
#include "PasswordRules.h"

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

using Reader = void (*)(fuzz::Input&);
const Reader kReaders[] = {
    readTransKey,       // 0
    readParamExport,    // 1
    readAccountRules,   // 2
    readUserList,       // 3
    readCustomFactory,  // 4
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    input.pick(kReaders)(input);
    return 0;
}
