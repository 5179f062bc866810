// The paths of files dropped from the file manager, from the drag's list of addresses.
#include "soltados.h"

#include <cctype>

#include "alcances.h"
#include "urls_archivo.h"

namespace marco {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" turned into the byte; nothing when an escape is broken or gives a NUL.
bool decodificar(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return false;
      int a = hex(s[i + 1]), b = hex(s[i + 2]);
      if (a < 0 || b < 0) return false;
      c = static_cast<char>(a * 16 + b);
      i += 2;
    }
    if (c == '\0') return false;
    out.push_back(c);
  }
  return true;
}

bool empieza_sin_caso(std::string_view s, std::string_view prefijo) {
  if (s.size() < prefijo.size()) return false;
  for (std::size_t i = 0; i < prefijo.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefijo[i]) return false;
  return true;
}

}  // namespace

std::vector<std::string> rutas_soltadas(std::string_view lista) {
  std::vector<std::string> rutas;
  while (!lista.empty()) {
    std::size_t fin = lista.find('\n');
    std::string_view linea = lista.substr(0, fin);
    lista = fin == std::string_view::npos ? std::string_view{} : lista.substr(fin + 1);
    while (!linea.empty() && (linea.back() == '\r' || linea.back() == ' ')) linea.remove_suffix(1);
    if (linea.empty() || linea.front() == '#') continue;
    if (!empieza_sin_caso(linea, "file://") || url_de_archivo_ajena(linea)) continue;
    std::string_view resto = linea.substr(7);
    std::size_t barra = resto.find('/');
    if (barra == std::string_view::npos) continue;
    resto = resto.substr(barra);
    resto = resto.substr(0, resto.find_first_of("?#"));
    std::string ruta;
    if (!decodificar(resto, ruta)) continue;
    auto normalizada = normalizar(ruta);
    if (!normalizada || *normalizada == "/") continue;
    rutas.push_back(*normalizada);
  }
  return rutas;
}

}  // namespace marco
