/*
 * Replaces a file by filling a temporary beside it and renaming that over the target. Mode, bytes,
 * fsync and close must all succeed before the rename, so unflushed content never takes the
 * target's name. Once the temporary exists, the first errno met is kept, and returned after the
 * unlink.
 */
#include "escritura.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace base {
namespace {

std::string sufijo_al_azar() {
  static thread_local std::mt19937_64 azar{std::random_device{}()};
  char texto[17];
  std::snprintf(texto, sizeof texto, "%016llx", static_cast<unsigned long long>(azar()));
  return texto;
}

}  // namespace

int escribir_todo(int fd, std::string_view bytes) {
  std::size_t hecho = 0;
  while (hecho < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that returns 0 sets no errno and could repeat forever, so it counts as an I/O error.
    if (n == 0) return EIO;
    hecho += static_cast<std::size_t>(n);
  }
  return 0;
}

void sincronizar_carpeta(const std::string& carpeta) {
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int escribir_atomico(const std::string& destino, std::string_view bytes, std::optional<mode_t> modo) {
  std::size_t barra = destino.rfind('/');
  if (barra == std::string::npos) return EINVAL;
  std::string carpeta = barra == 0 ? "/" : destino.substr(0, barra);
  std::string nombre = destino.substr(barra + 1);
  if (nombre.size() > 200) nombre.resize(200);  // the temporary name must fit NAME_MAX
  std::string temporal;
  int fd = -1;
  // O_EXCL refuses a name already taken, and only that error draws a new suffix, for 16 tries at
  // most.
  for (int intento = 0; intento < 16 && fd < 0; ++intento) {
    temporal = (carpeta == "/" ? "" : carpeta) + "/." + nombre + ".tarvo-" + sufijo_al_azar() + ".tmp";
    fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  int e = 0;
  // fchmod ignores the umask, which the mode given to open does not.
  if (modo && ::fchmod(fd, *modo & 07777) != 0) e = errno;
  if (e == 0) e = escribir_todo(fd, bytes);
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  // Closed even after a failure, so the descriptor is not leaked; an earlier errno wins.
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(temporal.c_str(), destino.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temporal.c_str());
    return e;
  }
  sincronizar_carpeta(carpeta);
  return 0;
}

}  // namespace base
