#ifndef DEVICECRYPTO_H
#define DEVICECRYPTO_H

#include <string>

#include <QByteArray>
#include <QString>

#include <json/value.h>

class HttpClient;

// Credential encryption of the device JSON API: the TransKey query, the
// base_secondary_authentication object and the base_enc_password envelope.
// Every function is reentrant and keeps no state. Nothing secret is printed.

// Standard base64 with padding and no line breaks. A null buffer prints
// "Wrong buffer" and gives an empty text.
std::string base64Encode(const unsigned char* buffer, int length);
// A null text prints "Wrong src" and gives an empty result; a text that is
// not valid base64 gives an empty result as well.
std::string base64Decode(const char* text, int length);

// PBKDF2-HMAC-SHA256 over the password's Latin-1 bytes (up to a NUL) with the
// base64-decoded salt and the iteration count; the derived key is as long as
// the salt. Appends its base64 to out. False, appending nothing, when the
// salt is empty or longer than 32 bytes or the iteration count is not
// positive or above 100,000 (the count comes from the device).
bool secondaryAuthCipher(const QString& password, const std::string& saltKey, int iterations,
                         std::string* out);

// Builds the password envelope for the device's X25519 key (the base64 text
// without its leading character): ownPublicKey := base64 of a fresh X25519
// public key; cipher := base64 of ciphertext, IV (12 bytes) and tag (16).
// False when any step fails, notably a peer key that does not decode to
// 32 bytes; the outputs are then left empty.
bool encryptPasswordEnvelope(const std::string& peerKey, const QString& newPassword,
                             std::string* ownPublicKey, std::string* cipher);
// The same with a given 32-byte own private key (known-answer tests).
bool encryptPasswordEnvelopeWithKey(const std::string& peerKey, const QString& newPassword,
                                    const unsigned char ownPrivateKey[32],
                                    std::string* ownPublicKey, std::string* cipher);

// The key material of one TransKey reply.
struct TransKey {
    std::string saltKey;     // Key_lists[0].key
    int iterations = 0;      // Key_lists[0].iter
    int seq = 0;             // Key_lists[0].seq
    std::string publicKey;   // Key_lists[1].key without its leading character
    int publicSeq = 0;       // Key_lists[1].seq
};

// Posts "/API/Maintenance/TransKey/Get" behind apiBase ("http(s)://ip:port")
// with the client. withPublicKey also asks for "base_x_public". False when
// the post fails or the reply does not parse.
bool queryTransKey(HttpClient* client, const QByteArray& apiBase, bool withPublicKey, TransKey* key);
// Reads the key material out of a TransKey reply text; false when it does
// not parse. Missing members read as empty texts and zeros.
bool readTransKeyReply(const std::string& text, bool withPublicKey, TransKey* key);

// {"cipher": ..., "seq": ...} for the password; false when the cipher cannot
// be derived (the job then fails instead of sending a broken request).
bool makeSecondaryAuthentication(const QString& password, const TransKey& key, Json::Value* object);

#endif // DEVICECRYPTO_H
