// Linux side of the bundle-name fix-up: /proc/self/exe, renameat2 and execv, and the move of an
// installation with its launcher and desktop entry.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "nombre_de_app.h"

namespace nombre_de_app {
namespace {

constexpr const char* kEntrada = "com.vantrelle.tarvoEditor.desktop";
// A desktop entry is a few hundred bytes; a larger file is not ours.
constexpr std::streamsize kTopeEntrada = 65536;

std::error_code error_actual() { return std::error_code(errno, std::system_category()); }

bool es_regular(const std::filesystem::path& ruta) {
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool instalada_en(const std::filesystem::path& carpeta) {
  return es_regular(carpeta / "programa.json") && es_regular(carpeta / kEjecutable);
}

std::filesystem::path al_lado(const std::filesystem::path& ruta) {
  return ruta.parent_path() / ("." + ruta.filename().string() + ".nuevo-" + std::to_string(::getpid()));
}

// Puts a link to `objetivo` in the place of `destino` in one step.
void enlazar(const std::filesystem::path& destino, const std::string& objetivo) {
  const auto nuevo = al_lado(destino);
  ::unlink(nuevo.c_str());
  if (::symlink(objetivo.c_str(), nuevo.c_str()) != 0) return;
  if (::rename(nuevo.c_str(), destino.c_str()) != 0) ::unlink(nuevo.c_str());
}

// Puts a file with that text in the place of `destino` in one step.
void escribir_de_una_vez(const std::filesystem::path& destino, const std::string& texto) {
  const auto nuevo = al_lado(destino);
  ::unlink(nuevo.c_str());
  const int fd = ::open(nuevo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool bien =
      ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size()) && ::fsync(fd) == 0;
  bien = ::close(fd) == 0 && bien;
  if (!bien || ::rename(nuevo.c_str(), destino.c_str()) != 0) ::unlink(nuevo.c_str());
}

std::optional<std::string> leer_entrada(const std::filesystem::path& ruta) {
  if (!es_regular(ruta)) return std::nullopt;
  std::ifstream f(ruta, std::ios::binary);
  std::string texto(kTopeEntrada + 1, '\0');
  f.read(texto.data(), kTopeEntrada + 1);
  if (f.gcount() > kTopeEntrada) return std::nullopt;
  texto.resize(static_cast<std::size_t>(f.gcount()));
  return texto;
}

// The entry with the program at its new place, when it is ours: its TryExec names the old one.
std::optional<std::string> entrada_mudada(const std::string& texto, const std::string& viejo,
                                          const std::string& nuevo) {
  const std::string try_viejo = "TryExec=" + tryexec_de_entrada(viejo);
  const std::string exec_viejo = "Exec=" + exec_de_entrada(viejo);
  std::string r;
  bool propia = false;
  std::size_t desde = 0;
  while (desde < texto.size()) {
    const std::size_t fin = texto.find('\n', desde);
    std::string linea = texto.substr(desde, fin == std::string::npos ? std::string::npos : fin - desde);
    if (linea == try_viejo) {
      propia = true;
      linea = "TryExec=" + tryexec_de_entrada(nuevo);
    } else if (linea.compare(0, exec_viejo.size(), exec_viejo) == 0) {
      linea = "Exec=" + exec_de_entrada(nuevo) + linea.substr(exec_viejo.size());
    }
    r += linea;
    if (fin == std::string::npos) break;
    r += '\n';
    desde = fin + 1;
  }
  if (!propia) return std::nullopt;
  return r;
}

class SistemaLinux final : public Sistema {
 public:
  std::optional<std::filesystem::path> ejecutable() override {
    std::error_code ec;
    auto ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return ruta;
  }

  bool instalada(const std::filesystem::path& carpeta) override { return instalada_en(carpeta); }

  std::error_code renombrar(const std::filesystem::path& desde, const std::filesystem::path& hasta) override {
    if (desde.parent_path().filename() == "lib" && hasta.parent_path() == desde.parent_path() &&
        instalada_en(desde))
      return mudar_instalacion(desde, hasta);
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

std::error_code mudar_instalacion(const std::filesystem::path& desde, const std::filesystem::path& hasta) {
  const auto lib = desde.parent_path();
  const auto prefijo = lib.parent_path();
  const std::string nombre_desde = desde.filename().string();
  // 1. The new name leads to the folder: a link, or the link a move that stopped left there.
  if (::symlink(nombre_desde.c_str(), hasta.c_str()) != 0) {
    if (errno != EEXIST) return error_actual();
    std::error_code e;
    if (std::filesystem::read_symlink(hasta, e) != nombre_desde || e)
      return std::make_error_code(std::errc::file_exists);
  }
  // 2. The launcher and the desktop entry name the new place, when they are ours.
  const std::string viejo = (desde / kEjecutable).string();
  const std::string nuevo = (hasta / kEjecutable).string();
  const auto lanzador = prefijo / "bin" / kEjecutable;
  std::error_code e;
  if (std::filesystem::read_symlink(lanzador, e) == viejo && !e) enlazar(lanzador, nuevo);
  const auto entrada = prefijo / "share" / "applications" / kEntrada;
  if (const auto texto = leer_entrada(entrada))
    if (const auto mudada = entrada_mudada(*texto, viejo, nuevo)) escribir_de_una_vez(entrada, *mudada);
  // 3. The folder takes the new name in one step; the link, now under the old name, goes.
  if (::renameat2(AT_FDCWD, desde.c_str(), AT_FDCWD, hasta.c_str(), RENAME_EXCHANGE) != 0)
    return error_actual();
  struct stat st {};
  if (::lstat(desde.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(desde.c_str());
  // The record of the folders installing made follows the name, so uninstalling still finds it.
  const auto registro = lib / (nombre_desde + ".carpetas");
  (void)nombre_de_app::renombrar(registro, lib / (hasta.filename().string() + ".carpetas"));
  return {};
}

void al_arrancar(int argc, char** argv) {
  std::vector<std::string> argumentos;
  for (int i = 1; i < argc; ++i) argumentos.emplace_back(argv[i]);
  SistemaLinux sistema;
  al_arrancar(sistema, argumentos);
}

}  // namespace nombre_de_app
