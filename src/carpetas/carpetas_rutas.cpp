/*
 * Path helpers of two kinds: text tests that never touch the disk, and canonica, which resolves
 * links and needs the path to exist. The comparisons work on components as written, so callers
 * resolve both sides first when links matter.
 */
#include "carpetas_rutas.h"

#include "componentes.h"

namespace carpetas {

using base::componentes;

bool es_absoluta(std::string_view ruta) { return !ruta.empty() && ruta.front() == '/'; }

bool tiene_punto_punto(std::string_view ruta) {
  for (const auto& c : componentes(ruta))
    if (c == "..") return true;
  return false;
}

bool mismo(const std::filesystem::path& a, const std::filesystem::path& b) {
  return componentes(a.native()) == componentes(b.native());
}

bool dentro_o_igual(const std::filesystem::path& p, const std::filesystem::path& f) {
  auto cp = componentes(p.native());
  auto cf = componentes(f.native());
  // A longer folder cannot contain a shorter path, and this keeps cp[i] in range.
  if (cf.size() > cp.size()) return false;
  for (size_t i = 0; i < cf.size(); ++i)
    if (cp[i] != cf[i]) return false;
  return true;
}

bool dentro(const std::filesystem::path& p, const std::filesystem::path& f) {
  return dentro_o_igual(p, f) && !mismo(p, f);
}

std::optional<std::filesystem::path> canonica(const std::filesystem::path& p, std::error_code& error) {
  error.clear();
  if (p.empty()) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::nullopt;
  }
  auto c = std::filesystem::canonical(p, error);
  if (error) return std::nullopt;
  return c;
}

std::optional<std::filesystem::path> canonica(const std::filesystem::path& p) {
  std::error_code e;
  return canonica(p, e);
}

std::string_view ultimo_componente_textual(std::string_view ruta) {
  // "/a/b" gives "b" and "/a/b/" gives an empty view. The result points into the caller's text and
  // must not outlive it.
  size_t barra = ruta.rfind('/');
  return barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
}

}  // namespace carpetas
