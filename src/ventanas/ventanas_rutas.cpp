// Path rules: paths as the byte strings the file system keeps.
#include <sys/stat.h>

#include <cstdlib>

#include "componentes.h"
#include "ventanas_estado.h"

namespace ventanas {

bool es_absoluta(std::string_view ruta) { return !ruta.empty() && ruta.front() == '/'; }

bool misma_ruta(std::string_view a, std::string_view b) {
  return base::componentes(a) == base::componentes(b);
}

std::string real(const std::string& ruta) {
  if (ruta.empty()) return ruta;
  std::error_code ec;
  std::filesystem::path canonica = std::filesystem::canonical(ruta, ec);
  // A path that cannot be resolved, such as a missing file, is still compared as it was spelled.
  if (ec) return ruta;
  return canonica.string();
}

bool dentro(std::string_view p, std::string_view f) {
  auto cp = base::componentes(p);
  auto cf = base::componentes(f);
  // This also keeps std::equal from reading past the end of cp. Comparing components rather than
  // text keeps "/notas2/a" out of "/notas".
  if (cp.size() <= cf.size()) return false;  // the same path, or shorter
  return std::equal(cf.begin(), cf.end(), cp.begin());
}

std::string padre(std::string_view ruta) {
  std::string_view r = ruta;
  while (r.size() > 1 && r.back() == '/') r.remove_suffix(1);
  // For "/a//b/" the trimmed text is "/a//b"; cutting at the last slash leaves "/a/", trimmed
  // again to "/a". For "/a" nothing is left, which means the root.
  std::size_t barra = r.rfind('/');
  if (barra == std::string_view::npos) return std::string(ruta);
  if (r == "/") return std::string(ruta);
  std::string_view p = r.substr(0, barra);
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return "/";
  return std::string(p);
}

bool es_archivo_regular(const std::string& ruta) {
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace ventanas
