// Moving without replacing, removing one entry, copying a file's bytes into a new file.
#include <fcntl.h>

#include <cerrno>

#include "escritura.h"
#include "fs_interno.h"

namespace plugins::fs {

namespace interno {

namespace {

// Copies everything `origen` holds from where it stands, in the kernel where it can.
int copiar_todo(int origen, int destino) {
  while (true) {
    ssize_t n = ::copy_file_range(origen, nullptr, destino, nullptr, 1u << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;  // not between these two: go on by hand from the same place
  }
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(origen, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int e = base::escribir_todo(destino, std::string_view(buffer, static_cast<size_t>(n)))) return e;
  }
}

}  // namespace

// Renames without replacing anything; each side a folder descriptor (or AT_FDCWD) and a name.
Respuesta renombrar_en(int de, const std::string& desde, int a, const std::string& hacia) {
  if (::renameat2(de, desde.c_str(), a, hacia.c_str(), RENAME_NOREPLACE) == 0) return Respuesta::con();
  int e = errno;
  if (e != EINVAL && e != ENOSYS) return Respuesta::falla(error_os(e));
  // A file system without RENAME_NOREPLACE: a hard link fails when the name is taken.
  struct stat st {};
  if (::fstatat(de, desde.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Respuesta::falla(error_os(errno));
  if (S_ISDIR(st.st_mode)) {
    if (::fstatat(a, hacia.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Respuesta::falla(error_os(EEXIST));
    if (::renameat(de, desde.c_str(), a, hacia.c_str()) != 0) return Respuesta::falla(error_os(errno));
    return Respuesta::con();
  }
  if (::linkat(de, desde.c_str(), a, hacia.c_str(), 0) != 0) return Respuesta::falla(error_os(errno));
  if (::unlinkat(de, desde.c_str(), 0) != 0) {
    int e2 = errno;
    ::unlinkat(a, hacia.c_str(), 0);
    return Respuesta::falla(error_os(e2));
  }
  return Respuesta::con();
}

Respuesta quitar_en(int carpeta, const std::string& nombre) {
  struct stat st {};
  if (::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Respuesta::falla(error_os(errno));
  if (::unlinkat(carpeta, nombre.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
    return Respuesta::falla(error_os(errno));
  return Respuesta::con();
}

// copy_file: the source opened as a read is (links followed, a regular file only, never waiting),
// its bytes copied into a new file at the destination.
Respuesta copiar_archivo(const std::string& desde, Lugar& hacia) {
  Descriptor origen(-1);
  std::uint64_t tamano = 0;
  Respuesta abierto = abrir_regular(AT_FDCWD, desde, false, origen, tamano);
  if (!abierto.ok) return abierto;
  int carpeta = hacia.fd();
  Descriptor propia{-1};
  std::string nombre = hacia.nombre;
  if (carpeta == AT_FDCWD) {
    propia.fd = ::open(padre(hacia.nombre).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (propia.fd < 0) return Respuesta::falla(error_os(errno));
    carpeta = propia.fd;
    nombre = ultimo(hacia.nombre);
  }
  return crear_nuevo_en(carpeta, nombre, [&](int fd) { return copiar_todo(origen.fd, fd); });
}

}  // namespace interno
}  // namespace plugins::fs
