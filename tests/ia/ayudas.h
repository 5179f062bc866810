#pragma once
// Helpers for the AI tests: temporary folders, environment guards, fake tools written as small
// shell scripts, and looks at the process table.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace prueba {

class CarpetaTemporal {
 public:
  CarpetaTemporal() : CarpetaTemporal(std::filesystem::temp_directory_path()) {}
  // In `base` rather than in the temporary folder.
  explicit CarpetaTemporal(const std::filesystem::path& base) {
    std::string plantilla = (std::filesystem::absolute(base) / "tarvo-ia-XXXXXX").string();
    ruta_ = mkdtemp(plantilla.data());
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::permissions(ruta_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(ruta_, ec);
  }
  const std::filesystem::path& ruta() const { return ruta_; }
  std::string str() const { return ruta_.string(); }
  std::filesystem::path operator/(const std::string& p) const { return ruta_ / p; }

 private:
  std::filesystem::path ruta_;
};

// Restores one environment variable when it goes out of scope.
struct Variable {
  explicit Variable(const char* n) : nombre(n) {
    if (const char* v = std::getenv(n)) valor = v;
  }
  ~Variable() {
    if (valor)
      setenv(nombre, valor->c_str(), 1);
    else
      unsetenv(nombre);
  }
  void poner(const std::string& v) const { setenv(nombre, v.c_str(), 1); }
  void quitar() const { unsetenv(nombre); }
  const char* nombre;
  std::optional<std::string> valor;
};

inline void escribir(const std::filesystem::path& p, const std::string& contenido) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << contenido;
}

inline std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fake tool: a /bin/sh script with the given body, executable.
inline std::string herramienta(const std::filesystem::path& carpeta, const std::string& nombre,
                               const std::string& cuerpo) {
  auto p = carpeta / nombre;
  escribir(p, "#!/bin/sh\n" + cuerpo);
  chmod(p.c_str(), 0755);
  return p.string();
}

inline bool esperar_hasta(const std::function<bool()>& listo,
                          std::chrono::milliseconds plazo = std::chrono::milliseconds(5000)) {
  auto fin = std::chrono::steady_clock::now() + plazo;
  while (std::chrono::steady_clock::now() < fin) {
    if (listo()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return listo();
}

// State letter and process group of a process, from /proc; nothing when it does not exist.
struct InfoProceso {
  char estado;
  long grupo;
};
inline std::optional<InfoProceso> info_proceso(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  if (!std::getline(f, linea)) return std::nullopt;
  auto cierre = linea.rfind(')');
  if (cierre == std::string::npos) return std::nullopt;
  std::istringstream resto(linea.substr(cierre + 2));
  InfoProceso i{};
  long ppid;
  resto >> i.estado >> ppid >> i.grupo;
  return i;
}

// A line of shell that writes the script's process group to `p`. A tool started in a group of
// its own is not its group's leader (its guardian is), so tests name the group by this.
inline std::string anotar_grupo(const std::filesystem::path& p) {
  return "read -r x1 x2 x3 x4 g x6 < /proc/$$/stat; echo $g > " + p.string() + "\n";
}

// True when a live (not zombie) process belongs to the process group.
inline bool grupo_vivo(long grupo) {
  DIR* d = opendir("/proc");
  bool vivo = false;
  while (dirent* e = readdir(d)) {
    char* fin;
    long pid = std::strtol(e->d_name, &fin, 10);
    if (*fin != '\0' || pid <= 0) continue;
    if (auto i = info_proceso(pid); i && i->grupo == grupo && i->estado != 'Z') vivo = true;
  }
  closedir(d);
  return vivo;
}

inline bool proceso_vivo(long pid) {
  auto i = info_proceso(pid);
  return i && i->estado != 'Z';
}

// True while a live process has `marca` in its arguments. Tools run in a process namespace of their
// own show other pids inside; their arguments are what the test can follow them by.
inline bool vive_con(const std::string& marca) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string n = e.path().filename();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    if (leer(e.path() / "cmdline").find(marca) != std::string::npos && proceso_vivo(std::stol(n)))
      return true;
  }
  return false;
}

// True when one of the scratch folders under the temporary folder `tmp` holds a file `nombre`.
inline bool en_algun_scratch(const std::filesystem::path& tmp, const std::string& nombre) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "tarvo-editor-kelmot", ec))
    if (std::filesystem::exists(e.path() / nombre, ec)) return true;
  return false;
}

inline long numero(const std::filesystem::path& p) {
  std::string s = leer(p);
  return s.empty() ? -1 : std::stol(s);
}

}  // namespace prueba
