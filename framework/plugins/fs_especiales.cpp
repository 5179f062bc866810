// The rules on what a read takes: regular files only, opened without waiting, and at most
// kTopeLectura bytes.
#include <fcntl.h>

#include <cerrno>

#include "fs_interno.h"

namespace plugins::fs {

std::string error_demasiado_grande() {
  return "file is too large to read: over " + std::to_string(kTopeLectura >> 20) + " MiB";
}

namespace interno {

Respuesta abrir_regular(int carpeta, const std::string& ruta, bool sin_enlace, Descriptor& f,
                        std::uint64_t& tamano) {
  f.fd = ::openat(carpeta, ruta.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (sin_enlace ? O_NOFOLLOW : 0));
  if (f.fd < 0) return Respuesta::falla(errno == ENXIO ? std::string(kNoRegular) : error_os(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Respuesta::falla(error_os(errno));
  if (S_ISDIR(st.st_mode)) return Respuesta::falla(error_os(EISDIR));
  if (!S_ISREG(st.st_mode)) return Respuesta::falla(kNoRegular);
  tamano = static_cast<std::uint64_t>(st.st_size);
  return Respuesta::con();
}

}  // namespace interno
}  // namespace plugins::fs
