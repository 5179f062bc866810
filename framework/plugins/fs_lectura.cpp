// Reading a whole file, held to the size rule while it is read.
#include <cerrno>

#include "fs_interno.h"

namespace plugins::fs {

namespace interno {

// Only a regular file of at most kTopeLectura bytes is read.
Respuesta leer_todo(int carpeta, const std::string& ruta, bool sin_enlace, std::string& bytes) {
  Descriptor f(-1);
  std::uint64_t tamano = 0;
  Respuesta abierto = abrir_regular(carpeta, ruta, sin_enlace, f, tamano);
  if (!abierto.ok) return abierto;
  if (tamano > kTopeLectura) return Respuesta::falla(error_demasiado_grande());
  bytes.reserve(static_cast<size_t>(tamano));
  char buffer[65536];
  while (true) {
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() > kTopeLectura) return Respuesta::falla(error_demasiado_grande());
    ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Respuesta::falla(error_os(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return Respuesta::con();
}

}  // namespace interno
}  // namespace plugins::fs
