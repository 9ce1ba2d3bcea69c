/*
 * Wraps OpenSSL's EVP calls into small helpers that give false or an empty value on failure:
 * random bytes, base64, PBKDF2 and HMAC with SHA-256, X25519 keys, and a fresh P-256 key in PEM
 * form. The password envelope joins them. An X25519 shared secret feeds hkdfKeyAndIv, whose key
 * and IV drive AES-256-GCM. sealPasswordEnvelope writes the ciphertext, then the 12-byte IV, then
 * the 16-byte tag, and openPasswordEnvelope reads that layout back. The unique_ptr aliases free
 * each wrapped OpenSSL object on every return path.
 */
#include "Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <memory>

namespace sim {
namespace crypto {

namespace {

// Deleters that let std::unique_ptr hand each OpenSSL handle back to its own free function when it
// goes out of scope.
struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
struct CipherCtxFree { void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); } };
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Derives the 32-byte AES-256 key and the 12-byte GCM IV from the X25519 shared secret with
// HKDF-SHA256 in expand-only mode, so the secret is used directly as the pseudorandom key with no
// extract step; both outputs come from one context, and any failed step or short output gives
// false.
bool hkdfKeyAndIv(const Bytes& shared, Bytes* key, Bytes* iv)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0
        || EVP_PKEY_CTX_set_hkdf_mode(ctx.get(), EVP_PKEY_HKDEF_MODE_EXPAND_ONLY) <= 0
        || EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), shared.data(), int(shared.size())) <= 0)
        return false;
    // sizeof minus one leaves out the terminating NUL, so each info is exactly the text's
    // characters.
    static const char kKeyInfo[] = "expand key";
    static const char kIvInfo[] = "expand iv";
    if (EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(kKeyInfo),
                                    int(sizeof(kKeyInfo) - 1)) <= 0)
        return false;
    // The buffer's size is the requested output length; derive reports in len what it wrote, and
    // anything other than 32 counts as failure.
    key->assign(32, 0);
    size_t len = key->size();
    if (EVP_PKEY_derive(ctx.get(), key->data(), &len) <= 0 || len != 32)
        return false;
    // The same context: the IV's info is the key's info followed by "expand iv".
    if (EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(kIvInfo),
                                    int(sizeof(kIvInfo) - 1)) <= 0)
        return false;
    iv->assign(12, 0);
    len = iv->size();
    return EVP_PKEY_derive(ctx.get(), iv->data(), &len) > 0 && len == 12;
}

// Drops the one leading character that the program puts before its base64 texts; an empty text is
// returned as is, since substr(1) on it would throw.
std::string stripLead(const std::string& text)
{
    return text.empty() ? text : text.substr(1);
}

} // namespace

// Fills count bytes from OpenSSL's generator; a failure yields an empty vector, and a count of 0
// returns empty without calling it.
Bytes randomBytes(std::size_t count)
{
    Bytes out(count);
    if (count && RAND_bytes(out.data(), int(count)) != 1)
        out.clear();
    return out;
}

std::string base64Encode(const Bytes& data)
{
    if (data.empty())
        return std::string();
    // Each 3 input bytes become 4 characters, rounded up, plus one for the NUL that
    // EVP_EncodeBlock writes; 5 bytes give 4 * (7 / 3) + 1 = 9, of which the returned 8 characters
    // are kept.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data.data(), int(data.size()));
    out.resize(std::size_t(n));
    return out;
}

std::string base64Encode(const std::string& data)
{
    return base64Encode(Bytes(data.begin(), data.end()));
}

bool base64Decode(const std::string& text, Bytes* out)
{
    out->clear();
    if (text.empty())
        return true;
    // Only whole 4-character groups of the standard alphabet get past these checks, so line
    // breaks, whitespace or URL-safe characters give false before any decoding.
    if (text.size() % 4 != 0)
        return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '+' || c == '/' || c == '=';
        if (!ok)
            return false;
    }
    // EVP_DecodeBlock writes 3 bytes per group, including those the padding stands for; a
    // 12-character text ending in "==" fills 9 bytes and keeps 7 after the trim below.
    out->assign(text.size() / 4 * 3, 0);
    const int n = EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0)
        return false;
    std::size_t len = std::size_t(n);
    // EVP_DecodeBlock keeps the padding's zero bytes.
    if (text.size() >= 1 && text[text.size() - 1] == '=')
        --len;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --len;
    out->resize(len);
    return true;
}

// An empty salt or a non-positive count returns empty bytes, so the output, sized from the salt,
// is never zero-length on success.
Bytes pbkdf2Sha256(const std::string& password, const Bytes& salt, int iterations)
{
    if (salt.empty() || iterations <= 0)
        return Bytes();
    Bytes out(salt.size());
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), iterations,
                          EVP_sha256(), int(out.size()), out.data()) != 1)
        return Bytes();
    return out;
}

// A salt that is not valid base64 gives an empty text; a salt that decodes to nothing makes
// pbkdf2Sha256 return empty bytes, which also encode to an empty text.
std::string secondaryAuthCipher(const std::string& password, const std::string& saltBase64, int iterations)
{
    Bytes salt;
    if (!base64Decode(saltBase64, &salt))
        return std::string();
    return base64Encode(pbkdf2Sha256(password, salt, iterations));
}

bool x25519PublicFromPrivate(const Bytes& privateKey, Bytes* publicKey)
{
    if (privateKey.size() != 32)
        return false;
    // OpenSSL computes the public half from the raw private scalar; the output buffer is presized
    // to 32 and len must come back as 32.
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size()));
    if (!key)
        return false;
    publicKey->assign(32, 0);
    size_t len = 32;
    return EVP_PKEY_get_raw_public_key(key.get(), publicKey->data(), &len) == 1 && len == 32;
}

bool x25519KeyPair(Bytes* privateKey, Bytes* publicKey)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0)
        return false;
    // The generated key passes to the unique_ptr only after keygen succeeded, so it is freed on
    // every later return.
    Pkey key(raw);
    privateKey->assign(32, 0);
    publicKey->assign(32, 0);
    size_t privLen = 32, pubLen = 32;
    return EVP_PKEY_get_raw_private_key(key.get(), privateKey->data(), &privLen) == 1 && privLen == 32
        && EVP_PKEY_get_raw_public_key(key.get(), publicKey->data(), &pubLen) == 1 && pubLen == 32;
}

// Both raw keys must be 32 bytes; the result is the 32-byte X25519 secret that each side reaches
// from its own private key and the other's public key.
bool x25519Shared(const Bytes& privateKey, const Bytes& peerPublic, Bytes* shared)
{
    if (privateKey.size() != 32 || peerPublic.size() != 32)
        return false;
    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size()));
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic.data(), peerPublic.size()));
    if (!own || !peer)
        return false;
    PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0)
        return false;
    size_t len = 32;
    shared->assign(32, 0);
    return EVP_PKEY_derive(ctx.get(), shared->data(), &len) > 0 && len == 32;
}

bool openPasswordEnvelope(const Bytes& privateKey, const std::string& peerKeyText,
                          const std::string& cipherText, std::string* password)
{
    Bytes peer, blob, shared, key, iv;
    // The key and cipher texts each carry a leading character before their base64. The blob must
    // hold at least the 28 trailing bytes of IV and tag, so an empty password arrives as a 28-byte
    // blob.
    if (!base64Decode(stripLead(peerKeyText), &peer) || peer.size() != 32)
        return false;
    if (!base64Decode(stripLead(cipherText), &blob) || blob.size() < 28)
        return false;
    if (!x25519Shared(privateKey, peer, &shared) || !hkdfKeyAndIv(shared, &key, &iv))
        return false;
    // The layout is ciphertext, then IV, then tag: for a 10-byte password the blob is 38 bytes,
    // with the text at 0, the IV at 10 and the tag at 22.
    const std::size_t textLen = blob.size() - 28;
    const uint8_t* msgIv = blob.data() + textLen;
    const uint8_t* tag = msgIv + 12;
    // The envelope carries its IV; it must be the one both sides derive.
    if (CRYPTO_memcmp(msgIv, iv.data(), 12) != 0)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    std::string plain(textLen, '\0');
    // The IV length is set in a first init call, and the key and IV are supplied in a second one
    // once that length is known.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1)
        return false;
    // GCM adds no padding, so the plaintext has exactly textLen bytes; an empty text skips the
    // update.
    if (textLen && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &len,
                                     blob.data(), int(textLen)) != 1)
        return false;
    // The expected tag must be set before the final call, which is where GCM checks it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(tag)) != 1)
        return false;
    int finalLen = 0;
    unsigned char dummy[16];
    // A wrong tag, wrong key or altered text fails here, and password is then left untouched; GCM
    // writes no bytes at this step, so dummy only fills the parameter.
    if (EVP_DecryptFinal_ex(ctx.get(), dummy, &finalLen) != 1)
        return false;
    *password = plain;
    return true;
}

// ownPrivate is taken by value, so an empty one can be filled with a fresh pair here without
// touching the caller's vector; otherwise its public half is derived. The output mirrors
// openPasswordEnvelope's layout.
bool sealPasswordEnvelope(const Bytes& devicePublic, const std::string& password, Bytes ownPrivate,
                          std::string* peerKeyBase64, std::string* cipherBase64)
{
    Bytes ownPublic, shared, key, iv;
    if (ownPrivate.empty()) {
        if (!x25519KeyPair(&ownPrivate, &ownPublic))
            return false;
    } else if (!x25519PublicFromPrivate(ownPrivate, &ownPublic)) {
        return false;
    }
    if (!x25519Shared(ownPrivate, devicePublic, &shared) || !hkdfKeyAndIv(shared, &key, &iv))
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Bytes out(password.size() + 28);
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1)
        return false;
    if (!password.empty()
        && EVP_EncryptUpdate(ctx.get(), out.data(), &len, reinterpret_cast<const unsigned char*>(password.data()),
                             int(password.size())) != 1)
        return false;
    int finalLen = 0;
    // Final writes nothing for GCM; the IV is then copied into the bytes right after the
    // ciphertext, and the tag, available only after final, follows it.
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + password.size(), &finalLen) != 1)
        return false;
    std::copy(iv.begin(), iv.end(), out.begin() + long(password.size()));
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + password.size() + 12) != 1)
        return false;
    *peerKeyBase64 = base64Encode(ownPublic);
    *cipherBase64 = base64Encode(out);
    return true;
}

bool constantTimeEqual(const std::string& a, const std::string& b)
{
    // The length of a derived cipher is no secret; the bytes are compared in constant time.
    if (a.size() != b.size())
        return false;
    // Two empty strings count as equal without a call on their buffers.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Computes HMAC-SHA256 through the provider-based EVP_MAC API; an empty result signals failure,
// and the fetched MAC and its context are freed on every path.
Bytes hmacSha256(const std::string& key, const std::string& message)
{
    Bytes out(32);
    size_t len = 0;
    OSSL_PARAM params[2];
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
    params[1] = OSSL_PARAM_construct_end();
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    const bool ok = ctx
        && EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) == 1
        && EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1
        && EVP_MAC_final(ctx, out.data(), &len, out.size()) == 1;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok)
        out.clear();
    return out;
}

// Lower-case digits, high nibble first: the byte 0x3c gives "3c".
std::string toHex(const Bytes& data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Generates a P-256 key and writes it as an unencrypted PEM private key into a memory BIO, copying
// the text out before the BIO is freed; any failure gives an empty text.
std::string newTlsKeyPem()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        return std::string();
    std::string pem;
    if (BIO* bio = BIO_new(BIO_s_mem())) {
        if (PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
            char* data = nullptr;
            const long size = BIO_get_mem_data(bio, &data);
            if (data && size > 0)
                pem.assign(data, std::size_t(size));
        }
        BIO_free(bio);
    }
    EVP_PKEY_free(key);
    return pem;
}

} // namespace crypto
} // namespace sim
