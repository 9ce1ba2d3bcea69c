// The device side of the credential scheme, over OpenSSL's EVP APIs: what a device hands
// out through TransKey and how it checks what comes back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {
namespace crypto {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(std::size_t count);
std::string base64Encode(const Bytes& data);
std::string base64Encode(const std::string& data);
// False for text that is not standard padded base64 (no line breaks).
bool base64Decode(const std::string& text, Bytes* out);

// PBKDF2-HMAC-SHA256 with an output as long as the salt.
Bytes pbkdf2Sha256(const std::string& password, const Bytes& salt, int iterations);
// base64 of pbkdf2Sha256(password, base64-decoded salt, iterations): the expected
// "cipher" of base_secondary_authentication.
std::string secondaryAuthCipher(const std::string& password, const std::string& saltBase64, int iterations);

// A fresh X25519 key pair (raw 32-byte keys).
bool x25519KeyPair(Bytes* privateKey, Bytes* publicKey);
bool x25519PublicFromPrivate(const Bytes& privateKey, Bytes* publicKey);
bool x25519Shared(const Bytes& privateKey, const Bytes& peerPublic, Bytes* shared);

// Opens a base_enc_password envelope: peerKeyText and cipherText are the program's
// texts (one leading character, then base64), privateKey the device's key for the
// envelope's seq. Key and IV come from HKDF-SHA256 (expand only) over the shared
// secret with the info "expand key", then "expand key" + "expand iv".
bool openPasswordEnvelope(const Bytes& privateKey, const std::string& peerKeyText,
                          const std::string& cipherText, std::string* password);
// The program's side of the same envelope (for tests and tools): ownPrivate may be
// empty for a fresh key.
bool sealPasswordEnvelope(const Bytes& devicePublic, const std::string& password, Bytes ownPrivate,
                          std::string* peerKeyBase64, std::string* cipherBase64);

// A fresh P-256 private key in PEM form (a device's new TLS key); empty on failure.
std::string newTlsKeyPem();

bool constantTimeEqual(const std::string& a, const std::string& b);
Bytes hmacSha256(const std::string& key, const std::string& message);
std::string toHex(const Bytes& data);

} // namespace crypto
} // namespace sim
