// Linux side of the bundle-name fix-up: /proc/self/exe, renameat2 and execv.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "nombre_de_app.h"

namespace nombre_de_app {
namespace {

class SistemaLinux final : public Sistema {
 public:
  std::optional<std::filesystem::path> ejecutable() override {
    std::error_code ec;
    auto ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return ruta;
  }

  std::error_code renombrar(const std::filesystem::path& desde, const std::filesystem::path& hasta) override {
    return nombre_de_app::renombrar(desde, hasta);
  }

  std::error_code ejecutar(const std::filesystem::path& programa,
                           const std::vector<std::string>& argumentos) override {
    std::vector<char*> argv;
    argv.reserve(argumentos.size() + 2);
    std::string nombre = programa.string();
    argv.push_back(nombre.data());
    std::vector<std::string> copias = argumentos;
    for (auto& a : copias) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Whatever standard output holds must not be lost with the old image.
    std::fflush(nullptr);
    execv(nombre.c_str(), argv.data());
    return std::error_code(errno, std::system_category());
  }

  void avisar(const std::string& renglon) override {
    std::fprintf(stderr, "%s\n", renglon.c_str());
    std::fflush(stderr);
  }
};

}  // namespace

std::error_code renombrar(const std::filesystem::path& desde, const std::filesystem::path& hasta) {
  if (renameat2(AT_FDCWD, desde.c_str(), AT_FDCWD, hasta.c_str(), RENAME_NOREPLACE) == 0) return {};
  return std::error_code(errno, std::system_category());
}

void al_arrancar(int argc, char** argv) {
  std::vector<std::string> argumentos;
  for (int i = 1; i < argc; ++i) argumentos.emplace_back(argv[i]);
  SistemaLinux sistema;
  al_arrancar(sistema, argumentos);
}

}  // namespace nombre_de_app
