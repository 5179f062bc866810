#pragma once
// Small process and folder helpers for the start-up chores' tests.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace prueba {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it.
class Carpeta {
 public:
  Carpeta() {
    std::string plantilla = (fs::temp_directory_path() / "arranque-XXXXXX").string();
    ruta_ = mkdtemp(plantilla.data());
  }
  ~Carpeta() {
    std::error_code ec;
    fs::remove_all(ruta_, ec);
  }
  Carpeta(const Carpeta&) = delete;
  Carpeta& operator=(const Carpeta&) = delete;
  const fs::path& ruta() const { return ruta_; }
  fs::path operator/(const std::string& nombre) const { return ruta_ / nombre; }

 private:
  fs::path ruta_;
};

inline std::string leer(const fs::path& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void escribir(const fs::path& ruta, const std::string& texto) {
  std::ofstream(ruta, std::ios::binary) << texto;
}

struct Corrida {
  int estado = -1;  // exit code, or -1 when the process did not exit normally
  std::string salida;
  std::string errores;
};

// Starts argv[0] with the given arguments; `entorno` entries override or add variables.
inline pid_t lanzar(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& entorno = {},
                    const std::optional<fs::path>& salida = std::nullopt,
                    const std::optional<fs::path>& errores = std::nullopt) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const auto& [nombre, valor] : entorno) setenv(nombre.c_str(), valor.c_str(), 1);
  // Never the test's own streams: a child left behind must not keep the test runner waiting.
  const int fd_salida = open(salida ? salida->c_str() : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int fd_errores = open(errores ? errores->c_str() : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd_salida, 1);
  dup2(fd_errores, 2);
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  execv(a[0], a.data());
  _exit(127);
}

inline Corrida correr(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& entorno = {}) {
  Carpeta tmp;
  const pid_t pid = lanzar(argv, entorno, tmp / "salida", tmp / "errores");
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, leer(tmp / "salida"), leer(tmp / "errores")};
}

// Waits for a child to end, at most `tope`; the raw wait status, or none on time-out.
inline std::optional<int> esperar(pid_t pid, std::chrono::milliseconds tope) {
  const auto fin = std::chrono::steady_clock::now() + tope;
  while (std::chrono::steady_clock::now() < fin) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return st;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// A started child that is killed and collected when the test leaves, however it leaves.
class Hijo {
 public:
  explicit Hijo(pid_t pid) : pid_(pid) {}
  ~Hijo() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Hijo(const Hijo&) = delete;
  Hijo& operator=(const Hijo&) = delete;
  pid_t pid() const { return pid_; }
  // Waits for it to end, at most `tope`; the raw wait status, or none on time-out.
  std::optional<int> esperar(std::chrono::milliseconds tope) {
    auto st = prueba::esperar(pid_, tope);
    if (st) pid_ = 0;
    return st;
  }

 private:
  pid_t pid_;
};

// Waits for a file to appear, at most `tope`.
inline bool aparece(const fs::path& ruta, std::chrono::milliseconds tope) {
  const auto fin = std::chrono::steady_clock::now() + tope;
  while (std::chrono::steady_clock::now() < fin) {
    if (fs::exists(ruta)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace prueba
