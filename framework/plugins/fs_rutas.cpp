// Path pieces, the two forms of a path, and the confinement below a folder: every segment
// opened without following a link.
#include <fcntl.h>

#include <cstdlib>
#include <memory>

#include "alcances.h"
#include "fs_interno.h"

namespace plugins::fs {

std::string normalizar(std::string_view ruta) { return marco::normalizar(ruta).value_or(""); }

// With seguir_ultimo false only the parent's links are followed and the last name is put back as
// it stands, so a link there is judged by its own place. "/" has no last name and is resolved
// whole.
std::string resolver(const std::string& normalizada, bool seguir_ultimo) {
  if (normalizada == "/" || seguir_ultimo) return marco::resolver_enlaces(normalizada);
  return interno::unir(marco::resolver_enlaces(interno::padre(normalizada)), interno::ultimo(normalizada));
}

namespace interno {

// Empty segments are skipped: "/a//b/" gives "a" and "b". The views point into the text behind
// `ruta`, which must outlive them.
std::vector<std::string_view> partes(std::string_view ruta) {
  std::vector<std::string_view> r;
  size_t i = 0;
  while (i <= ruta.size()) {
    size_t fin = ruta.find('/', i);
    if (fin == std::string_view::npos) fin = ruta.size();
    if (fin > i) r.push_back(ruta.substr(i, fin - i));
    i = fin + 1;
  }
  return r;
}

std::string padre(const std::string& normalizada) {
  size_t barra = normalizada.rfind('/');
  return barra == 0 ? "/" : normalizada.substr(0, barra);
}

std::string ultimo(const std::string& normalizada) { return normalizada.substr(normalizada.rfind('/') + 1); }

std::string unir(const std::string& carpeta, const std::string& nombre) {
  return carpeta == "/" ? "/" + nombre : carpeta + "/" + nombre;
}

bool real_existente(const std::string& ruta, std::string& salida) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(ruta.c_str(), nullptr), std::free);
  if (!real) return false;
  salida = real.get();
  return true;
}

// True only strictly below the folder: the slash test keeps "/notes2/a" out of "/notes", and a
// folder is not inside itself.
bool dentro_de(const std::string& ruta, const std::string& carpeta) {
  return carpeta == "/" ? ruta.size() > 1
                        : ruta.size() > carpeta.size() && ruta.compare(0, carpeta.size(), carpeta) == 0 &&
                              ruta[carpeta.size()] == '/';
}

// Opens every folder on the way and leaves the last segment in c.nombre for the caller's *at
// calls. For `dentro` "/u/notas" and `ruta` "/u/notas/a/b" it opens "/u", then "notas" and "a"
// without following links, and leaves "b". With seguir_dentro it starts at "/u/notas" itself,
// links followed.
bool confinar(const std::string& dentro, const std::string& ruta, Confinada& c, std::string& error,
              bool seguir_dentro) {
  if (ruta != dentro && (ruta.size() <= dentro.size() || ruta.compare(0, dentro.size(), dentro) != 0 ||
                         (dentro != "/" && ruta[dentro.size()] != '/'))) {
    error = error_prohibida(ruta);
    return false;
  }
  std::string carpeta = seguir_dentro || dentro == "/" ? dentro : padre(dentro);
  c.carpeta.fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> camino;
  if (!seguir_dentro) camino.push_back(dentro == "/" ? "." : ultimo(dentro));
  for (auto p : partes(std::string_view(ruta).substr(dentro == "/" ? 0 : dentro.size())))
    camino.emplace_back(p);
  if (camino.empty()) camino.push_back(".");
  for (size_t i = 0; i + 1 < camino.size(); ++i) {
    if (c.carpeta.fd < 0) break;
    int siguiente =
        ::openat(c.carpeta.fd, camino[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved because fstatat and close may change errno. It is put back below, since a failed step
    // ends the loop and the error text is made from errno after it.
    int e = errno;
    struct stat st {};
    // O_DIRECTORY answers ENOTDIR for a link too: tell the link apart.
    if (siguiente < 0 && e == ENOTDIR &&
        ::fstatat(c.carpeta.fd, camino[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      e = ELOOP;
    ::close(c.carpeta.soltar());
    c.carpeta.fd = siguiente;
    errno = e;
  }
  if (c.carpeta.fd < 0) {
    error = error_os(errno);
    return false;
  }
  c.nombre = camino.back();
  return true;
}

// Without a confining folder the whole path becomes the name and no folder is opened.
bool lugar_de(const std::string& normalizada, const std::optional<std::string>& raiz, Lugar& l,
              std::string& error) {
  if (!raiz) {
    l.nombre = normalizada;
    return true;
  }
  Confinada c;
  if (!confinar(*raiz, normalizada, c, error, true)) return false;
  if (c.nombre == ".") {
    error = error_os(EBUSY);  // the confining folder itself is never replaced, moved or removed
    return false;
  }
  l.carpeta.fd = c.carpeta.soltar();
  l.nombre = std::move(c.nombre);
  return true;
}

}  // namespace interno
}  // namespace plugins::fs
