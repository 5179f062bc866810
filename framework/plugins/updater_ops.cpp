/*
 * Orders release versions, reads an update manifest into an offer, and exchanges the installed
 * program folder for a newly unpacked one. Version texts go through leer_version, which the
 * manifest check also relies on, so an offer's version can be compared later. leer_manifiesto
 * passes the package address through direccion_permitida before it hands out an offer. The path
 * instalar returns is the one deshacer needs to bring the earlier copy back. No state is kept
 * between calls.
 */
#include "updater_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "escritura.h"
#include "instalacion.h"
#include "paquete.h"

namespace plugins::updater {
namespace {

struct Version {
  unsigned long long n[3] = {0, 0, 0};
  // Dot-separated pre-release identifiers in order; empty for a plain release.
  std::vector<std::string> pre;
};

bool solo_digitos(const std::string& s) {
  // Empty text is no number, so "1..3" fails in leer_version before stoull sees the empty piece.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Keeps empty pieces and returns at least one: "a..b" gives "a", "", "b", and "" gives one empty
// piece. The checks in leer_version need those empty pieces to refuse stray dots.
std::vector<std::string> partir(const std::string& s, char sep) {
  std::vector<std::string> r;
  std::size_t i = 0;
  for (;;) {
    std::size_t fin = s.find(sep, i);
    r.push_back(s.substr(i, fin == std::string::npos ? std::string::npos : fin - i));
    if (fin == std::string::npos) return r;
    i = fin + 1;
  }
}

std::optional<Version> leer_version(std::string s) {
  // The build part goes first because it may hold hyphens, which would otherwise be taken for the
  // start of a pre-release. "1.2.3-rc.1+b-5" leaves n = 1, 2, 3 and pre = "rc", "1".
  if (const auto mas = s.find('+'); mas != std::string::npos) s.resize(mas);
  Version v;
  std::string nucleo = s;
  if (const auto guion = s.find('-'); guion != std::string::npos) {
    nucleo = s.substr(0, guion);
    v.pre = partir(s.substr(guion + 1), '.');
    for (const auto& p : v.pre) {
      if (p.empty()) return std::nullopt;
      for (char c : p)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
    }
  }
  const auto partes = partir(nucleo, '.');
  if (partes.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    // Eighteen digits always fit in an unsigned long long, so stoull below cannot throw for range.
    if (!solo_digitos(partes[i]) || partes[i].size() > 18) return std::nullopt;
    if (partes[i].size() > 1 && partes[i][0] == '0') return std::nullopt;
    v.n[i] = std::stoull(partes[i]);
  }
  return v;
}

int comparar_pre(const std::string& a, const std::string& b) {
  const bool na = solo_digitos(a);
  const bool nb = solo_digitos(b);
  if (na && nb) {
    // A longer run of digits counts as larger, so 10 comes after 9 without converting either,
    // whatever their length.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier comes before one with letters or hyphens.
  if (na != nb) return na ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string texto_de(const nlohmann::json& j, const char* clave) {
  // The key is tested first because operator[] on a const object must not be given a missing key.
  // A value of another type reads as empty, like a missing one.
  return j.contains(clave) && j[clave].is_string() ? j[clave].get<std::string>() : std::string();
}

}  // namespace

std::optional<int> comparar_versiones(const std::string& a, const std::string& b) {
  const auto va = leer_version(a);
  const auto vb = leer_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (va->n[i] != vb->n[i]) return va->n[i] < vb->n[i] ? -1 : 1;
  // A pre-release comes before its release.
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i)
    if (int c = comparar_pre(va->pre[i], vb->pre[i]); c != 0) return c;
  // All shared identifiers are equal here, so the shorter list is older: rc before rc.1.
  if (va->pre.size() != vb->pre.size()) return va->pre.size() < vb->pre.size() ? -1 : 1;
  return 0;
}

Manifiesto leer_manifiesto(const std::string& texto, const std::string& plataforma) {
  // With exceptions turned off, bad text gives a discarded value, which is not an object and fails
  // the next test.
  const auto j = nlohmann::json::parse(texto, nullptr, false);
  if (!j.is_object()) return {std::nullopt, "the manifest is not a JSON object"};
  Oferta o;
  o.version = texto_de(j, "version");
  // Comparing the version with itself gives none only when it cannot be read.
  if (!comparar_versiones(o.version, o.version)) return {std::nullopt, "the manifest has no valid version"};
  o.notas = texto_de(j, "notes");
  o.fecha = texto_de(j, "pub_date");
  if (!j.contains("platforms") || !j["platforms"].is_object())
    return {std::nullopt, "the manifest has no platforms"};
  const auto& plataformas = j["platforms"];
  if (!plataformas.contains(plataforma) || !plataformas[plataforma].is_object())
    return {std::nullopt, "the manifest has no package for " + plataforma};
  const auto& p = plataformas[plataforma];
  o.url = texto_de(p, "url");
  o.firma = texto_de(p, "signature");
  if (!direccion_permitida(o.url)) return {std::nullopt, "the package address is not allowed"};
  if (o.firma.empty()) return {std::nullopt, "the package has no signature"};
  return {o, {}};
}

bool direccion_permitida(const std::string& url) {
  // Bytes are taken as unsigned so that those of non-ASCII characters land above 0x7f instead of
  // going negative.
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return false;
  std::string resto;
  bool local_solo = false;
  if (url.rfind("https://", 0) == 0) {
    resto = url.substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    resto = url.substr(7);
    local_solo = true;
  } else {
    return false;
  }
  std::string autoridad = resto.substr(0, resto.find_first_of("/?#"));
  // Text before an "@" is user information. In "localhost:1@other" the cut at the colon below
  // would yield localhost, though the host is other.
  if (autoridad.find('@') != std::string::npos) return false;
  std::string host;
  // An IPv6 host has colons of its own, so it is taken up to its bracket, not up to the first
  // colon.
  if (!autoridad.empty() && autoridad[0] == '[') {
    const auto cierre = autoridad.find(']');
    if (cierre == std::string::npos) return false;
    host = autoridad.substr(0, cierre + 1);
  } else {
    host = autoridad.substr(0, autoridad.find(':'));
  }
  if (host.empty()) return false;
  if (!local_solo) return true;
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

Instalado instalar(const std::filesystem::path& paquete, const std::filesystem::path& carpeta,
                   const std::string& version) {
  const auto padre = carpeta.parent_path();
  // The new folder shares the program folder's parent because a rename cannot cross file systems.
  // mkdtemp writes the final name over the six X's in this buffer.
  std::string plantilla = (padre / (instalacion::prefijo_de_restos(carpeta) + "XXXXXX")).string();
  if (::mkdtemp(plantilla.data()) == nullptr) return {std::nullopt, "no folder for the new copy"};
  const std::filesystem::path nueva = plantilla;
  // For use before the swap only: afterwards nueva names the replaced copy, and this would delete
  // it. A failed removal is ignored so that the first error is the one reported.
  auto fallar = [&nueva](std::string error) {
    std::error_code e;
    std::filesystem::remove_all(nueva, e);
    return Instalado{std::nullopt, std::move(error)};
  };
  ::chmod(nueva.c_str(), 0755);
  if (auto e = paquete::desempacar(paquete, nueva); !e.empty()) return fallar(e);
  const auto dada = instalacion::version_de(nueva);
  if (!dada) return fallar("the package holds no program");
  if (*dada != version) return fallar("the package holds version " + *dada + ", not " + version);
  if (::access((nueva / instalacion::kPrograma).c_str(), X_OK) != 0)
    return fallar("the program is not executable");
  if (::renameat2(AT_FDCWD, carpeta.c_str(), AT_FDCWD, nueva.c_str(), RENAME_EXCHANGE) != 0)
    return fallar("the folders cannot be swapped: " + std::string(std::strerror(errno)));
  base::sincronizar_carpeta(padre.string());
  return {nueva, {}};
}

// The exchange is its own inverse. On success the copy that was in carpeta is left at anterior,
// not deleted.
bool deshacer(const std::filesystem::path& carpeta, const std::filesystem::path& anterior) {
  const bool ok = ::renameat2(AT_FDCWD, carpeta.c_str(), AT_FDCWD, anterior.c_str(), RENAME_EXCHANGE) == 0;
  if (ok) base::sincronizar_carpeta(carpeta.parent_path().string());
  return ok;
}

}  // namespace plugins::updater
