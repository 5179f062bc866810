/*
 * Works out the platform settings and fits the content security policy to them. cargar picks one
 * source of JSON text, combinar lays it over the defaults field by field, and aplicar_a_csp swaps
 * the matching sources in the manifest. Validity and origin both rest on partir, so an address is
 * judged and rewritten from the same parse. A bad field costs a notice, not the start.
 */
#include "plataforma_ops.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plugins::plataforma {
namespace {

struct Partes {
  std::string esquema, anfitrion, puerto;
};

// Splits an address into scheme, host and port, or gives nullopt when it refuses it. The path is
// checked but not returned, and which schemes are acceptable is left to the caller.
std::optional<Partes> partir(const std::string& url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  auto sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  Partes p;
  p.esquema = url.substr(0, sep);
  std::string resto = url.substr(sep + 3);
  std::string autoridad = resto.substr(0, resto.find('/'));
  // A "?" or "#" is refused anywhere, but "@" just in the authority, since a path may contain one.
  if (resto.find_first_of("?#") != std::string::npos || autoridad.find('@') != std::string::npos)
    return std::nullopt;
  // An IPv6 host has colons of its own, so its port is looked for after the closing bracket:
  // "[::1]:8080" gives host "[::1]", brackets kept, and port "8080".
  if (!autoridad.empty() && autoridad[0] == '[') {
    auto cierre = autoridad.find(']');
    if (cierre == std::string::npos) return std::nullopt;
    p.anfitrion = autoridad.substr(0, cierre + 1);
    std::string tras = autoridad.substr(cierre + 1);
    if (!tras.empty() && tras[0] != ':') return std::nullopt;
    if (!tras.empty()) p.puerto = tras.substr(1);
  } else {
    auto dos = autoridad.find(':');
    p.anfitrion = autoridad.substr(0, dos);
    if (dos != std::string::npos) p.puerto = autoridad.substr(dos + 1);
    if (dos != std::string::npos && p.puerto.empty()) return std::nullopt;
  }
  if (p.anfitrion.empty()) return std::nullopt;
  // The digit and length tests come before std::stoi, which would throw on letters or on a number
  // too large for an int.
  if (!std::all_of(p.puerto.begin(), p.puerto.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      p.puerto.size() > 5 || (!p.puerto.empty() && std::stoi(p.puerto) > 65535))
    return std::nullopt;
  // Scheme and host ignore case, and the comparisons in direccion_valida and es_loopback expect
  // lower case.
  std::transform(p.esquema.begin(), p.esquema.end(), p.esquema.begin(), ::tolower);
  std::transform(p.anfitrion.begin(), p.anfitrion.end(), p.anfitrion.begin(), ::tolower);
  return p;
}

// Judges the text alone and looks up no name, so another host name that resolves to this computer
// is not accepted.
bool es_loopback(const std::string& anfitrion) {
  if (anfitrion == "localhost" || anfitrion == "[::1]") return true;
  // 127.0.0.0/8, written as four decimal numbers.
  std::istringstream in(anfitrion);
  std::string parte;
  int n = 0, primero = -1;
  while (std::getline(in, parte, '.')) {
    // Three digits at most, checked before std::stoi, keep the conversion from throwing.
    if (parte.empty() || parte.size() > 3 || !std::all_of(parte.begin(), parte.end(), ::isdigit) ||
        std::stoi(parte) > 255)
      return false;
    if (n++ == 0) primero = std::stoi(parte);
  }
  return n == 4 && primero == 127;
}

std::string sin_barra_final(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// The values are matched by position, so their order must follow the fields of Ajustes.
Ajustes de_la_compilacion(const marco::AjustesPlataforma& a) {
  return {a.url_base_datos, a.clave_publica_base_datos, a.url_archivos};
}

bool direccion_valida(const std::string& url) {
  auto p = partir(url);
  if (!p) return false;
  if (p->esquema == "https") return true;
  return p->esquema == "http" && es_loopback(p->anfitrion);
}

std::string origen(const std::string& url) {
  auto p = partir(url);
  if (!p) return {};
  return p->esquema + "://" + p->anfitrion + (p->puerto.empty() ? "" : ":" + p->puerto);
}

std::string origen_ws(const std::string& url) {
  std::string o = origen(url);
  if (o.rfind("https://", 0) == 0) return "wss://" + o.substr(8);
  if (o.rfind("http://", 0) == 0) return "ws://" + o.substr(7);
  return o;
}

Ajustes combinar(const Ajustes& defecto, const std::string& texto, std::vector<std::string>* avisos) {
  auto avisar = [&](const std::string& s) {
    if (avisos) avisos->push_back(s);
  };
  Ajustes a = defecto;
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so takes the branch below.
  nlohmann::json j = nlohmann::json::parse(texto, nullptr, false);
  if (!j.is_object()) {
    avisar("los ajustes de la plataforma no son un objeto JSON; se usan los de fábrica");
    return a;
  }
  // Returns true just when the field was present and accepted; the rule for a missing "archivos"
  // depends on that, so a bad "baseDatos" changes neither address.
  auto direccion = [&](const char* campo, std::string& destino) {
    if (!j.contains(campo)) return false;
    const auto& v = j[campo];
    if (v.is_string() && direccion_valida(v.get<std::string>())) {
      destino = sin_barra_final(v.get<std::string>());
      return true;
    }
    avisar(std::string("«") + campo + "» no es una dirección https (o http de esta computadora); se ignora");
    return false;
  };
  // The platform serves the files too: a text that names only the platform uses it for both.
  if (direccion("baseDatos", a.url_base_datos) && !j.contains("archivos")) a.url_archivos = a.url_base_datos;
  // Read after the copy above, which is skipped when "archivos" is present. A bad "archivos"
  // therefore keeps the default and does not follow the database.
  direccion("archivos", a.url_archivos);
  if (j.contains("clavePublica")) {
    const auto& v = j["clavePublica"];
    // The type is tested first because get<std::string> throws on any other. The limit is 1024
    // bytes, and the loop below leaves just printable ASCII without blanks.
    bool buena = v.is_string() && !v.get<std::string>().empty() && v.get<std::string>().size() <= 1024;
    if (buena)
      for (unsigned char c : v.get<std::string>()) buena = buena && c > 0x20 && c < 0x7f;
    if (buena)
      a.clave_publica = v.get<std::string>();
    else
      avisar("«clavePublica» no es un texto imprimible sin espacios; se ignora");
  }
  return a;
}

Ajustes cargar(const Ajustes& defecto, const std::optional<std::filesystem::path>& carpeta_config,
               std::vector<std::string>* avisos) {
  // A variable that is set but empty counts as unset. Otherwise its text is used alone, and the
  // file is not read even if that text turns out bad.
  if (const char* v = std::getenv(kVariable); v && *v) return combinar(defecto, v, avisos);
  if (!carpeta_config) return defecto;
  std::ifstream in(*carpeta_config / kArchivo, std::ios::binary);
  // A file that cannot be opened gives the defaults without a notice.
  if (!in) return defecto;
  std::ostringstream texto;
  texto << in.rdbuf();
  return combinar(defecto, texto.str(), avisos);
}

// Sources are matched by exact text, so defecto must hold the addresses as the manifest's
// connect-src spells them; other sources and directives stay untouched.
void aplicar_a_csp(marco::Manifiesto& m, const Ajustes& defecto, const Ajustes& efectivos) {
  for (auto& [directiva, fuentes] : m.csp) {
    if (directiva != "connect-src") continue;
    const std::pair<std::string, std::string> cambios[] = {
        {defecto.url_base_datos, origen(efectivos.url_base_datos)},
        {origen_ws(defecto.url_base_datos), origen_ws(efectivos.url_base_datos)},
        {defecto.url_archivos, origen(efectivos.url_archivos)},
    };
    for (auto& f : fuentes)
      for (const auto& [de, a] : cambios)
        if (f == de && !a.empty()) {
          // Leaving the loop here keeps a later pair from rewriting the new value. An origin that
          // came out empty is skipped by the test above, so the old source remains.
          f = a;
          break;
        }
  }
}

Respuesta ejecutar(const Ajustes& a, const std::string& accion) {
  if (accion != "ajustes") return Respuesta::falla("unknown action");
  return Respuesta::con(
      {{"url", a.url_base_datos}, {"clave", a.clave_publica}, {"archivos", a.url_archivos}});
}

}  // namespace plugins::plataforma
