/*
 * Decides whether a package file matches a minisign signature, returning an empty string on
 * success and a reason otherwise. verificar first has preparar parse the key and signature,
 * compare their ids and check the signed comment; only then is the package opened. The file is
 * read in blocks that are either hashed or collected in memory, depending on the algorithm tag of
 * the signature. comprobar then checks the signature over the digest or over the collected bytes.
 */
#include "firma.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <vector>

namespace plugins::firma {
namespace {

constexpr std::size_t kIdClave = 8;
// Largest package the plain ("Ed") form is checked for: it needs the whole file in memory.
constexpr off_t kTopePlano = 512LL * 1024 * 1024;

}  // namespace

// Decoded bytes never outnumber the base64 characters, so a buffer of the text's size is enough
// and is cut to the real length afterwards. No characters are ignored and no end pointer is
// passed, so a stray space or line break makes the whole text fail.
std::optional<std::string> desde_base64(const std::string& texto) {
  if (sodium_init() < 0) return std::nullopt;
  std::string bytes(texto.size(), '\0');
  std::size_t largo = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), texto.data(),
                        texto.size(), nullptr, &largo, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(largo);
  return bytes;
}

namespace {

// A final newline adds no extra line: "a\nb\n" gives two entries, while an empty line in the
// middle is kept, so positions stay true. A trailing '\r' is removed because desde_base64 would
// reject it.
std::vector<std::string> renglones(const std::string& texto) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t fin = texto.find('\n', i);
    if (fin == std::string::npos) fin = texto.size();
    std::string linea = texto.substr(i, fin - i);
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    r.push_back(std::move(linea));
    i = fin + 1;
  }
  return r;
}

struct Clave {
  std::array<unsigned char, kIdClave> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publica{};
};

// Decodes twice: the setting itself gives the key file's text, then that text's second line gives
// the key bytes. The first line is not examined.
std::optional<Clave> leer_clave(const std::string& clave_b64, std::string& error) {
  auto archivo = desde_base64(clave_b64);
  if (!archivo) {
    error = "the public key setting is not base64";
    return std::nullopt;
  }
  auto lineas = renglones(*archivo);
  if (lineas.size() < 2) {
    error = "the public key has no key line";
    return std::nullopt;
  }
  auto bytes = desde_base64(lineas[1]);
  // The line must hold exactly 42 bytes: 2 of tag, 8 of id and 32 of key. The copies below depend
  // on that size. The tag is "Ed" here even when signatures use "ED".
  if (!bytes || bytes->size() != 2 + kIdClave + crypto_sign_PUBLICKEYBYTES ||
      bytes->compare(0, 2, "Ed") != 0) {
    error = "the public key line is not an Ed25519 key";
    return std::nullopt;
  }
  Clave c;
  std::copy(bytes->begin() + 2, bytes->begin() + 2 + kIdClave, c.id.begin());
  std::copy(bytes->begin() + 2 + kIdClave, bytes->end(), c.publica.begin());
  return c;
}

struct Firma {
  bool prehash = false;
  std::array<unsigned char, kIdClave> id{};
  std::array<unsigned char, crypto_sign_BYTES> firma{};
  std::string comentario;  // the trusted comment's text
  std::array<unsigned char, crypto_sign_BYTES> global{};
};

// Needs at least four lines, with the two comment prefixes in place; further lines are ignored. On
// failure `error` is set and nothing is returned.
std::optional<Firma> leer_firma(const std::string& texto, std::string& error) {
  auto lineas = renglones(texto);
  constexpr std::string_view kConfiable = "trusted comment: ";
  if (lineas.size() < 4 || lineas[0].rfind("untrusted comment: ", 0) != 0 ||
      lineas[2].rfind(kConfiable, 0) != 0) {
    error = "the signature is not a minisign signature";
    return std::nullopt;
  }
  auto bytes = desde_base64(lineas[1]);
  // Here the size is 74 bytes: 2 of tag, 8 of id and 64 of signature.
  if (!bytes || bytes->size() != 2 + kIdClave + crypto_sign_BYTES) {
    error = "the signature line has the wrong size";
    return std::nullopt;
  }
  Firma f;
  // The case of the second letter picks the form: "ED" signs the file's hash, "Ed" the file
  // itself.
  if (bytes->compare(0, 2, "ED") == 0) {
    f.prehash = true;
  } else if (bytes->compare(0, 2, "Ed") != 0) {
    error = "unknown signature algorithm";
    return std::nullopt;
  }
  std::copy(bytes->begin() + 2, bytes->begin() + 2 + kIdClave, f.id.begin());
  std::copy(bytes->begin() + 2 + kIdClave, bytes->end(), f.firma.begin());
  // The prefix is dropped because the global signature covers only the text after it.
  f.comentario = lineas[2].substr(kConfiable.size());
  auto global = desde_base64(lineas[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    error = "the global signature has the wrong size";
    return std::nullopt;
  }
  std::copy(global->begin(), global->end(), f.global.begin());
  return f;
}

// Key, signature and trusted comment, before any byte of the file is read.
std::string preparar(const std::string& clave_b64, const std::string& firma_texto, Clave& clave,
                     Firma& firma) {
  if (sodium_init() < 0) return "libsodium did not start";
  std::string error;
  auto c = leer_clave(clave_b64, error);
  if (!c) return error;
  auto f = leer_firma(firma_texto, error);
  if (!f) return error;
  // The id only tells which key was meant, giving a clearer message than a failed check; the
  // signatures are what prove the match.
  if (c->id != f->id) return "the package was signed with another key";
  // The signed message is the 64 raw signature bytes followed directly by the comment text, so a
  // comment cannot be moved to another signature.
  std::string global_msg(reinterpret_cast<const char*>(f->firma.data()), f->firma.size());
  global_msg += f->comentario;
  if (crypto_sign_verify_detached(f->global.data(), reinterpret_cast<const unsigned char*>(global_msg.data()),
                                  global_msg.size(), c->publica.data()) != 0)
    return "the trusted comment's signature does not hold";
  // The outputs are written only after every check has passed.
  clave = *c;
  firma = *f;
  return {};
}

std::string comprobar(const Clave& c, const Firma& f, const unsigned char* m, std::size_t largo) {
  if (crypto_sign_verify_detached(f.firma.data(), m, largo, c.publica.data()) != 0)
    return "the package's signature does not hold";
  return {};
}

}  // namespace

std::string verificar(const std::string& clave_b64, const std::string& firma_texto,
                      const std::filesystem::path& archivo) {
  Clave c;
  Firma f;
  if (auto e = preparar(clave_b64, firma_texto, c, f); !e.empty()) return e;
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "the package cannot be read";
  std::string contenido;
  crypto_generichash_state estado;
  // No key and the largest digest, 64 bytes, which is the BLAKE2b-512 that the "ED" form signs.
  // The final call must ask for the same length.
  crypto_generichash_init(&estado, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> bloque(1 << 16);
  off_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, bloque.data(), bloque.size());
    // A read interrupted by a signal is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return "the package cannot be read";
    }
    if (n == 0) break;
    total += n;
    // The hashed form keeps just one 64 KiB block in memory, so it needs no size limit.
    if (f.prehash) {
      crypto_generichash_update(&estado, bloque.data(), static_cast<std::size_t>(n));
    } else {
      // Checked before the append, so `contenido` never grows past the limit. Counting bytes as
      // they are read also covers a file that grows meanwhile.
      if (total > kTopePlano) {
        ::close(fd);
        return "the package is too large for a plain signature";
      }
      contenido.append(reinterpret_cast<const char*>(bloque.data()), static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!f.prehash)
    return comprobar(c, f, reinterpret_cast<const unsigned char*>(contenido.data()), contenido.size());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> resumen{};
  crypto_generichash_final(&estado, resumen.data(), resumen.size());
  // For the hashed form the 64-byte digest is itself the message that was signed.
  return comprobar(c, f, resumen.data(), resumen.size());
}

}  // namespace plugins::firma
