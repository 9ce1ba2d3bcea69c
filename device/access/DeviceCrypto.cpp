/*
 * Builds the password material a device's maintenance API expects. queryTransKey posts a TransKey
 * request and readTransKeyReply fills a TransKey with salt, iteration count and sequence numbers,
 * plus the device's X25519 public key when asked. makeSecondaryAuthentication turns the salt and a
 * password into a PBKDF2-SHA256 cipher object, and the envelope functions seal a new password for
 * the device's public key. Sealing runs X25519 agreement, HKDF expansion of the shared secret into
 * an AES-256-GCM key and IV, and base64 of ciphertext, IV and tag.
 */
#include "DeviceCrypto.h"


#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "Diagnostics.h"
#include "HttpClient.h"
#include "JsonUtil.h"

namespace {

// The longest salt the secondary authentication takes (its derived key has
// the salt's length).
constexpr std::size_t kMaxSaltBytes = 32;

// The most iterations a device may ask of the secondary authentication. The
// count comes from the device: a huge one would keep a thread busy for
// minutes, so it fails the request instead. Devices ask for a few thousand.
constexpr int kMaxIterations = 100000;

// The step results, one per line, as debug output; never key material.
void reportStep(int result)
{
    qCDebug(lcCrypto) << result;
}

// Deleters so each OpenSSL object is freed on every early return below.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The Latin-1 bytes of a text up to its first zero byte.
QByteArray latin1UpToNul(const QString& text)
{
    // Characters beyond Latin-1 come out as '?', and a NUL inside the text ends the bytes, e.g.
    // "ab\0cd" gives "ab".
    QByteArray bytes = text.toLatin1();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

void wipe(QByteArray& bytes)
{
    // data() detaches a shared copy first, so only this array's bytes are zeroed and other copies
    // keep theirs.
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, size_t(bytes.size()));
}

// Derives a 32-byte AES key and a 12-byte IV from the shared secret by HKDF-Expand with SHA-256,
// encrypts plain with AES-256-GCM and returns base64 of ciphertext, then IV, then 16-byte tag.
// E.g. 8 password bytes give 8 + 12 + 16 = 36 bytes, 48 base64 characters.
bool sealWithSharedSecret(const unsigned char shared[32], const QByteArray& plain, std::string* cipher)
{
    unsigned char key[32];
    unsigned char iv[12];
    PkeyCtxPtr kdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    if (!kdf)
        return false;
    int rc = EVP_PKEY_derive_init(kdf.get());
    reportStep(rc);
    if (rc != 1)
        return false;
    // Expand-only mode uses the shared secret directly as the pseudorandom key, with no extract
    // step.
    rc = EVP_PKEY_CTX_set_hkdf_mode(kdf.get(), EVP_PKEY_HKDEF_MODE_EXPAND_ONLY);
    reportStep(rc);
    if (rc != 1)
        return false;
    rc = EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256());
    reportStep(rc);
    if (rc != 1)
        return false;
    rc = EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), shared, 32);
    reportStep(rc);
    if (rc != 1)
        return false;
    static const unsigned char kKeyInfo[] = "expand key";
    static const unsigned char kIvInfo[] = "expand iv";
    // The length leaves out the array's terminating zero.
    rc = EVP_PKEY_CTX_add1_hkdf_info(kdf.get(), kKeyInfo, int(sizeof kKeyInfo - 1));
    reportStep(rc);
    if (rc != 1)
        return false;
    size_t keyLength = sizeof key;
    rc = EVP_PKEY_derive(kdf.get(), key, &keyLength);
    reportStep(rc);
    if (rc != 1 || keyLength != sizeof key)
        return false;
    // The IV's info is the key's info followed by "expand iv", on the same context.
    rc = EVP_PKEY_CTX_add1_hkdf_info(kdf.get(), kIvInfo, int(sizeof kIvInfo - 1));
    reportStep(rc);
    if (rc != 1)
        return false;
    size_t ivLength = sizeof iv;
    rc = EVP_PKEY_derive(kdf.get(), iv, &ivLength);
    reportStep(rc);
    if (rc != 1 || ivLength != sizeof iv)
        return false;

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    // Cipher and key are set in two calls so the IV length can be set between them.
    rc = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    reportStep(rc);
    if (rc != 1)
        return false;
    rc = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    reportStep(rc);
    if (rc != 1)
        return false;
    rc = EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, iv);
    reportStep(rc);
    // The key is zeroed as soon as the context holds it.
    std::memset(key, 0, sizeof key);
    if (rc != 1)
        return false;
    // GCM adds no padding, so the ciphertext is as long as plain and the spare 16 bytes stay
    // unused.
    QByteArray out(plain.size() + 16 + 12 + 16, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int length = 0;
    int total = 0;
    // An empty password skips the update; the result is then only IV and tag.
    if (!plain.isEmpty()) {
        rc = EVP_EncryptUpdate(ctx.get(), outBytes, &length, reinterpret_cast<const unsigned char*>(plain.constData()),
                               plain.size());
        reportStep(rc);
        if (rc != 1)
            return false;
        total = length;
    }
    rc = EVP_EncryptFinal_ex(ctx.get(), outBytes + total, &length);
    reportStep(rc);
    if (rc != 1)
        return false;
    total += length;
    std::memcpy(outBytes + total, iv, sizeof iv);
    total += int(sizeof iv);
    rc = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, outBytes + total);
    reportStep(rc);
    if (rc != 1)
        return false;
    total += 16;
    *cipher = base64Encode(outBytes, total);
    wipe(out);
    return true;
}

// Computes the X25519 shared secret of own and the peer's base64 raw public key, seals the new
// password with it, and on success returns own's raw public key in base64 with the cipher; on
// failure the outputs are not written.
bool envelopeWith(EVP_PKEY* own, const std::string& peerKey, const QString& newPassword, std::string* ownPublicKey,
                  std::string* cipher)
{
    unsigned char ownRaw[32];
    size_t ownLength = sizeof ownRaw;
    if (EVP_PKEY_get_raw_public_key(own, ownRaw, &ownLength) != 1 || ownLength != 32)
        return false;

    const std::string peerRaw = base64Decode(peerKey.c_str(), int(peerKey.size()));
    // The peer key must decode to exactly 32 bytes; any other length, or invalid base64, which
    // decodes to nothing, fails.
    if (peerRaw.size() != 32)
        return false;
    PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                             reinterpret_cast<const unsigned char*>(peerRaw.data()), 32));
    if (!peer)
        return false;

    PkeyCtxPtr derive(EVP_PKEY_CTX_new(own, nullptr));
    if (!derive)
        return false;
    int rc = EVP_PKEY_derive_init(derive.get());
    reportStep(rc);
    if (rc != 1)
        return false;
    rc = EVP_PKEY_derive_set_peer(derive.get(), peer.get());
    reportStep(rc);
    if (rc != 1)
        return false;
    unsigned char shared[32];
    size_t sharedLength = sizeof shared;
    rc = EVP_PKEY_derive(derive.get(), shared, &sharedLength);
    reportStep(rc);
    if (rc != 1 || sharedLength != sizeof shared)
        return false;

    QByteArray plain = latin1UpToNul(newPassword);
    std::string sealed;
    const bool ok = sealWithSharedSecret(shared, plain, &sealed);
    // shared and plain are zeroed whether sealing succeeded or not.
    std::memset(shared, 0, sizeof shared);
    wipe(plain);
    if (!ok)
        return false;
    *ownPublicKey = base64Encode(ownRaw, 32);
    *cipher = sealed;
    return true;
}

} // namespace

std::string base64Encode(const unsigned char* buffer, int length)
{
    // A null buffer is logged and, like a zero or negative length, gives an empty string.
    if (!buffer) {
        qCDebug(lcCrypto) << "base64 encode: no buffer";
        return std::string();
    }
    if (length <= 0)
        return std::string();
    return QByteArray::fromRawData(reinterpret_cast<const char*>(buffer), length).toBase64().toStdString();
}

std::string base64Decode(const char* text, int length)
{
    if (!text) {
        qCDebug(lcCrypto) << "base64 decode: no text";
        return std::string();
    }
    if (length <= 0)
        return std::string();
    // Aborting on errors makes any invalid base64 yield an empty string rather than a partial
    // decode.
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(QByteArray(text, length), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::string();
    return result.decoded.toStdString();
}

// The cipher is PBKDF2-HMAC-SHA256 of the password's Latin-1 bytes over the decoded salt, as long
// as the salt, in base64, appended to what out already holds. E.g. a 16-byte salt gives 16 derived
// bytes, 24 base64 characters.
bool secondaryAuthCipher(const QString& password, const std::string& saltKey, int iterations, std::string* out)
{
    if (!out)
        return false;
    const std::string salt = base64Decode(saltKey.c_str(), int(saltKey.size()));
    // An empty salt would give an empty cipher that the device refuses anyway,
    // and the derived key is at most 32 bytes: fail here instead of sending a
    // broken request.
    if (salt.empty() || salt.size() > kMaxSaltBytes || iterations <= 0 || iterations > kMaxIterations)
        return false;
    QByteArray pass = latin1UpToNul(password);
    std::string derived(salt.size(), '\0');
    const int rc = PKCS5_PBKDF2_HMAC(pass.constData(), pass.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                                     int(salt.size()), iterations, EVP_sha256(), int(derived.size()),
                                     reinterpret_cast<unsigned char*>(&derived[0]));
    wipe(pass);
    if (rc != 1)
        return false;
    out->append(base64Encode(reinterpret_cast<const unsigned char*>(derived.data()), int(derived.size())));
    std::fill(derived.begin(), derived.end(), '\0');
    return true;
}

bool encryptPasswordEnvelope(const std::string& peerKey, const QString& newPassword, std::string* ownPublicKey,
                             std::string* cipher)
{
    if (!ownPublicKey || !cipher)
        return false;
    ownPublicKey->clear();
    cipher->clear();
    // A fresh key is tried only when a raw key length is not 32; any other failure returns false
    // at once, with both outputs left empty.
    for (int attempt = 0; attempt < 8; ++attempt) {
        PkeyCtxPtr gen(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
        if (!gen)
            return false;
        int rc = EVP_PKEY_keygen_init(gen.get());
        reportStep(rc);
        if (rc != 1)
            return false;
        EVP_PKEY* raw = nullptr;
        rc = EVP_PKEY_keygen(gen.get(), &raw);
        reportStep(rc);
        PkeyPtr own(raw);
        if (rc != 1 || !own)
            return false;
        size_t publicLength = 0;
        size_t privateLength = 0;
        // Passing null buffers only queries the lengths.
        EVP_PKEY_get_raw_public_key(own.get(), nullptr, &publicLength);
        EVP_PKEY_get_raw_private_key(own.get(), nullptr, &privateLength);
        if (publicLength != 32 || privateLength != 32)
            continue;
        return envelopeWith(own.get(), peerKey, newPassword, ownPublicKey, cipher);
    }
    return false;
}

// Same envelope with the caller's 32-byte X25519 private key; the IV comes from the shared secret,
// so a given key, peer and password always give the same result.
bool encryptPasswordEnvelopeWithKey(const std::string& peerKey, const QString& newPassword,
                                    const unsigned char ownPrivateKey[32], std::string* ownPublicKey,
                                    std::string* cipher)
{
    if (!ownPublicKey || !cipher || !ownPrivateKey)
        return false;
    ownPublicKey->clear();
    cipher->clear();
    PkeyPtr own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, ownPrivateKey, 32));
    if (!own)
        return false;
    return envelopeWith(own.get(), peerKey, newPassword, ownPublicKey, cipher);
}

bool queryTransKey(HttpClient* client, const QByteArray& apiBase, bool withPublicKey, TransKey* key)
{
    if (!client || !key)
        return false;
    // withPublicKey also asks for base_x_public, read from the second list item.
    const QByteArray body = withPublicKey ? QByteArray(R"({"data":{"type":["base_salt","base_x_public"]}})")
                                          : QByteArray(R"({"data":{"type":["base_salt"]}})");
    // The URL and the JSON body go to postJson as one concatenated text.
    if (!client->postJson(apiBase + "/API/Maintenance/TransKey/Get" + body))
        return false;
    return readTransKeyReply(client->lastResponse().toStdString(), withPublicKey, key);
}

bool readTransKeyReply(const std::string& text, bool withPublicKey, TransKey* key)
{
    Json::Value reply;
    if (!key || !parseJson(text, &reply))
        return false;
    *key = TransKey();
    const Json::Value& data = jsonObject(reply, "data");
    const Json::Value& lists = data.isObject() ? data["Key_lists"] : Json::Value::nullSingleton();
    if (!lists.isArray())
        return true;   // missing members read as empty texts and zeros
    // Item 0 carries the salt, iterations and seq; item 1, read only when asked for, the public
    // key.
    if (lists.size() > 0) {
        key->saltKey = jsonString(lists[0], "key");
        key->iterations = jsonInt(lists[0], "iter");
        key->seq = jsonInt(lists[0], "seq");
    }
    if (withPublicKey && lists.size() > 1) {
        const std::string publicKey = jsonString(lists[1], "key");
        // The stored public key drops the text's first character; an empty key stays empty.
        key->publicKey = publicKey.empty() ? std::string() : publicKey.substr(1);
        key->publicSeq = jsonInt(lists[1], "seq");
    }
    return true;
}

// Fails when secondaryAuthCipher refuses the salt or iteration count; object is written only on
// success, as {"cipher": ..., "seq": ...}.
bool makeSecondaryAuthentication(const QString& password, const TransKey& key, Json::Value* object)
{
    if (!object)
        return false;
    std::string cipher;
    // A zero iteration count, which readTransKeyReply leaves for a missing "iter", fails here.
    if (!secondaryAuthCipher(password, key.saltKey, key.iterations, &cipher))
        return false;
    Json::Value auth(Json::objectValue);
    auth["cipher"] = cipher;
    auth["seq"] = key.seq;
    *object = auth;
    return true;
}
