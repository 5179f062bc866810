// Writing: a new file takes its name only while the name is free, a replaced one changes at once
// (a temporary file beside it, flushed, renamed); folders made one segment at a time.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "escritura.h"
#include "fs_interno.h"
#include "temporales.h"

namespace plugins::fs {

namespace interno {

namespace {

// Test seam: called with the name of each step of a write, so a test can stop the process there.
std::function<void(const char*)>& paso_de_prueba() {
  static std::function<void(const char*)> f;
  return f;
}
void paso(const char* nombre) {
  if (paso_de_prueba()) paso_de_prueba()(nombre);
}

Escritor con_bytes(std::string_view bytes) {
  return [bytes](int fd) { return base::escribir_todo(fd, bytes); };
}

// A hidden temporary file beside `nombre` in the folder, written in full and flushed; its name,
// or "" with `error` set. Snapshots and the sidebar skip it by its leading dot.
std::string temporal_escrito(int carpeta, const std::string& nombre, const Escritor& escribir,
                             std::optional<mode_t> modo, int& error) {
  for (int intento = 0; intento < 16; ++intento) {
    std::string temporal = temporales::nombre_para(
        nombre, static_cast<std::uint64_t>(std::random_device{}()) << 32 ^ std::random_device{}());
    int fd = ::openat(carpeta, temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = errno;
      return "";
    }
    // Held until the file is closed: the sweep of leftovers at start never takes a file in use.
    ::flock(fd, LOCK_EX | LOCK_NB);
    paso("temporal");
    int e = 0;
    if (modo && ::fchmod(fd, *modo & 07777) != 0) e = errno;
    if (e == 0) e = escribir(fd);
    paso("escrito");
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    paso("sincronizado");
    if (e != 0) {
      ::unlinkat(carpeta, temporal.c_str(), 0);
      error = e;
      return "";
    }
    return temporal;
  }
  error = EEXIST;
  return "";
}

void sincronizar(int carpeta) {
  paso("renombrado");
  ::fsync(carpeta);
}

}  // namespace

// Makes the file only when nothing is there, with all its bytes at once: the full temporary file
// takes the name only if the name is free (renameat2 without replacing; a hard link where the
// file system has no such rename), so a file that turns up meanwhile is never overwritten and a
// crash never leaves half a new file.
Respuesta crear_nuevo_en(int carpeta, const std::string& nombre, const Escritor& escribir) {
  struct stat st {};
  if (::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return Respuesta::falla(error_os(EEXIST));
  int e = 0;
  std::string temporal = temporal_escrito(carpeta, nombre, escribir, std::nullopt, e);
  if (temporal.empty()) return Respuesta::falla(error_os(e));
  if (::renameat2(carpeta, temporal.c_str(), carpeta, nombre.c_str(), RENAME_NOREPLACE) != 0) {
    e = errno;
    if (e == EINVAL || e == ENOSYS) {
      e = ::linkat(carpeta, temporal.c_str(), carpeta, nombre.c_str(), 0) == 0 ? 0 : errno;
      ::unlinkat(carpeta, temporal.c_str(), 0);
    } else {
      ::unlinkat(carpeta, temporal.c_str(), 0);
    }
    if (e != 0) return Respuesta::falla(error_os(e));
  }
  sincronizar(carpeta);
  return Respuesta::con();
}

Respuesta crear_nuevo_en(int carpeta, const std::string& nombre, std::string_view bytes) {
  return crear_nuevo_en(carpeta, nombre, con_bytes(bytes));
}

// Replaces a regular file (or makes it) at once: a reader sees the old bytes or the new, never half.
Respuesta reemplazar_en(int carpeta, const std::string& nombre, std::string_view bytes) {
  struct stat st {};
  bool existia = ::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (existia && S_ISDIR(st.st_mode)) return Respuesta::falla(error_os(EISDIR));
  if (existia && !S_ISREG(st.st_mode)) return Respuesta::falla(kNoRegular);
  int e = 0;
  std::string temporal = temporal_escrito(carpeta, nombre, con_bytes(bytes),
                                          existia ? std::optional<mode_t>(st.st_mode) : std::nullopt, e);
  if (temporal.empty()) return Respuesta::falla(error_os(e));
  if (::renameat(carpeta, temporal.c_str(), carpeta, nombre.c_str()) != 0) {
    e = errno;
    ::unlinkat(carpeta, temporal.c_str(), 0);
    return Respuesta::falla(error_os(e));
  }
  sincronizar(carpeta);
  return Respuesta::con();
}

Respuesta crear_nuevo(const std::string& ruta, std::string_view bytes) {
  Descriptor carpeta(::open(padre(ruta).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (carpeta.fd < 0) return Respuesta::falla(error_os(errno));
  return crear_nuevo_en(carpeta.fd, ultimo(ruta), bytes);
}

// Replaces the file's content at once, writing through a link in the last place so the link stays
// a link.
Respuesta reemplazar(const std::string& ruta, std::string_view bytes) {
  std::string destino = ruta;
  std::string real;
  if (real_existente(ruta, real)) destino = real;
  Descriptor carpeta(::open(padre(destino).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (carpeta.fd < 0) return Respuesta::falla(error_os(errno));
  return reemplazar_en(carpeta.fd, ultimo(destino), bytes);
}

// A plain write below the confining folder: a link in the last place is written through only when
// it leads to a file inside that folder, reached again from its real path without links.
Respuesta reemplazar_confinado(const std::string& raiz, Lugar& l, const std::string& normalizada,
                               std::string_view bytes) {
  struct stat st {};
  if (::fstatat(l.fd(), l.nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return reemplazar_en(l.fd(), l.nombre, bytes);
  std::string real, raiz_real;
  if (!real_existente(normalizada, real) || !real_existente(raiz, raiz_real) || !dentro_de(real, raiz_real))
    return Respuesta::falla(error_os(ELOOP));
  Confinada c;
  std::string error;
  if (!confinar(raiz_real, real, c, error, true)) return Respuesta::falla(error);
  return reemplazar_en(c.carpeta.fd, c.nombre, bytes);
}

Respuesta crear_carpetas(const std::string& ruta) {
  std::string hecha;
  for (auto parte : partes(ruta)) {
    hecha += "/";
    hecha += parte;
    if (::mkdir(hecha.c_str(), 0777) == 0) continue;
    int e = errno;
    struct stat st {};
    if (e == EEXIST && ::stat(hecha.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Respuesta::falla(error_os(e == EEXIST ? ENOTDIR : e));
  }
  return Respuesta::con();
}

// mkdir with parents below the confining folder: each segment made when missing and entered
// without following a link.
Respuesta crear_carpetas_confinado(const std::string& raiz, const std::string& ruta) {
  if (ruta != raiz && !dentro_de(ruta, raiz)) return Respuesta::falla(error_prohibida(ruta));
  Descriptor actual(::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (actual.fd < 0) return Respuesta::falla(error_os(errno));
  for (auto parte : partes(std::string_view(ruta).substr(raiz == "/" ? 0 : raiz.size()))) {
    std::string nombre(parte);
    if (::mkdirat(actual.fd, nombre.c_str(), 0777) != 0 && errno != EEXIST)
      return Respuesta::falla(error_os(errno));
    int siguiente = ::openat(actual.fd, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (siguiente < 0) {
      int e = errno;
      struct stat st {};
      if (::fstatat(actual.fd, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        e = ELOOP;
      return Respuesta::falla(error_os(e));
    }
    ::close(actual.soltar());
    actual.fd = siguiente;
  }
  return Respuesta::con();
}

}  // namespace interno

void fijar_paso_de_prueba(std::function<void(const char*)> f) { interno::paso_de_prueba() = std::move(f); }

}  // namespace plugins::fs
