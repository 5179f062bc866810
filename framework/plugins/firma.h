#pragma once
// Signatures of update packages in minisign's format, checked with libsodium (Ed25519).
//
// The public key setting is the base64 text of minisign's two-line public-key file; the
// signature is the text of a ".minisig" file: an untrusted comment, the signature line
// ("Ed" over the file, or "ED" over its BLAKE2b-512 hash, then the 8-byte key id and 64 bytes),
// the trusted comment and the global signature over the signature and that comment. Both
// signatures must hold and the key ids must match; nothing can skip the check.

#include <filesystem>
#include <optional>
#include <string>

namespace plugins::firma {

// Checks the file against the signature text with the key setting. Empty when it holds, else
// what was wrong (for the log; the page shows its own sentence).
std::string verificar(const std::string& clave_b64, const std::string& firma_texto,
                      const std::filesystem::path& archivo);

// Standard base64 (with padding) to bytes; none when it is not that.
std::optional<std::string> desde_base64(const std::string& texto);

}  // namespace plugins::firma
