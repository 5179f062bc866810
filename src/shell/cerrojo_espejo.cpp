#include "cerrojo_espejo.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace cerrojo_espejo {
namespace {

std::mutex& cerrojo() {
  static std::mutex m;
  return m;
}

struct Tomado {
  int fd;
  std::string ventana;
};

// The descriptor of each lock this process holds, and the window that took it, by key.
std::map<std::string, Tomado>& tomados() {
  static std::map<std::string, Tomado> t;
  return t;
}

}  // namespace

std::string nombre_de_archivo(const std::string& clave) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(clave.data()),
                                           clave.size());
  std::string nombre = std::string(hex) + ".lock";
  g_free(hex);
  return nombre;
}

Toma tomar(const std::filesystem::path& carpeta_datos, const std::string& clave, const std::string& ventana) {
  std::lock_guard<std::mutex> guarda(cerrojo());
  if (tomados().count(clave)) return Toma::Tomado;
  if (tomados().size() >= kMaximo) return Toma::Fallo;
  std::error_code ec;
  const auto carpeta = carpeta_datos / kCarpeta;
  std::filesystem::create_directories(carpeta, ec);
  if (ec) return Toma::Fallo;
  // Close-on-exec: a tool started later must not inherit the lock and keep it past this process.
  int fd =
      ::open((carpeta / nombre_de_archivo(clave)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Toma::Fallo;
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    const bool ocupado = errno == EWOULDBLOCK;
    ::close(fd);
    return ocupado ? Toma::Ocupado : Toma::Fallo;
  }
  tomados()[clave] = {fd, ventana};
  return Toma::Tomado;
}

void soltar(const std::string& clave) {
  std::lock_guard<std::mutex> guarda(cerrojo());
  auto it = tomados().find(clave);
  if (it == tomados().end()) return;
  ::close(it->second.fd);  // closing the only descriptor lets go of the lock
  tomados().erase(it);
}

void soltar_de_ventana(const std::string& ventana) {
  std::lock_guard<std::mutex> guarda(cerrojo());
  std::erase_if(tomados(), [&](const auto& par) {
    if (par.second.ventana != ventana) return false;
    ::close(par.second.fd);
    return true;
  });
}

std::size_t tomados_ahora() {
  std::lock_guard<std::mutex> guarda(cerrojo());
  return tomados().size();
}

}  // namespace cerrojo_espejo
