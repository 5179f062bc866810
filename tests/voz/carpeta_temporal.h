#pragma once
// A temporary folder removed with its contents when the test ends.

#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace voz_pruebas {

class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "voz-prueba-XXXXXX").string();
    if (!mkdtemp(plantilla.data())) std::abort();
    ruta_ = plantilla;
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(const std::string& nombre) const { return ruta_ / nombre; }

  static void escribir(const std::filesystem::path& p, const std::string& contenido) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contenido;
  }

 private:
  std::filesystem::path ruta_;
};

// Decoding uses one thread per processor the process may run on. On a CI machine shared with
// other builds, eight threads waiting on each other make the tiny test model take seconds;
// two keep the tests quick and still exercise the threaded path.
inline void limitar_a_dos_procesadores() {
  cpu_set_t actual;
  if (sched_getaffinity(0, sizeof actual, &actual) != 0 || CPU_COUNT(&actual) <= 2) return;
  cpu_set_t dos;
  CPU_ZERO(&dos);
  int puestos = 0;
  for (int c = 0; c < CPU_SETSIZE && puestos < 2; ++c) {
    if (CPU_ISSET(c, &actual)) {
      CPU_SET(c, &dos);
      ++puestos;
    }
  }
  sched_setaffinity(0, sizeof dos, &dos);
}

}  // namespace voz_pruebas
