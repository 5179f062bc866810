// Scratch folders of the tool runs, and the home folders the tools get.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ai.h"
#include "kelmot_chat.h"
#include "rutas.h"

namespace kelmot_chat {
namespace {

std::atomic<std::uint64_t> RUN{0};

// TMPDIR when set, byte for byte; else the per-user runtime folder, or /tmp.
std::string temporal() {
  if (const char* t = std::getenv("TMPDIR")) return t;
  return rutas::temporal_usuario().string();
}

std::string unir(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// A real folder (not a link), owned by us, that no one else can write into.
bool privada(const std::string& ruta) {
  struct stat st {};
  if (::lstat(ruta.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string carpeta_de_casas() { return unir(temporal(), "tarvo-editor-kelmot"); }

// "<pid>-<run>", both decimal: the names House::nueva gives. The pid, or nothing.
std::optional<pid_t> pid_de_casa(std::string_view nombre) {
  size_t guion = nombre.find('-');
  if (guion == 0 || guion == std::string_view::npos || guion + 1 == nombre.size() || guion > 9)
    return std::nullopt;
  for (size_t i = 0; i < nombre.size(); ++i)
    if (i != guion && (nombre[i] < '0' || nombre[i] > '9')) return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(nombre.substr(0, guion))));
}

// Removes the folder `nombre` inside `padre` and everything in it, without following a link
// anywhere: each folder is opened with O_NOFOLLOW relative to the one above, and a link inside
// is removed as the link.
bool borrar_arbol(int padre, const char* nombre, int hondura = 0) {
  if (hondura > 64) return false;
  int fd = ::openat(padre, nombre, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode))
      borrar_arbol(fd, e->d_name, hondura + 1);
    else
      ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(d);
  return ::unlinkat(padre, nombre, AT_REMOVEDIR) == 0;
}

// Removes the scratch folders whose process `quitar` picks. Only what House::nueva makes: a
// private parent, then folders (not links) named "<pid>-<run>", ours, mode 0700.
void quitar_casas(const std::function<bool(pid_t)>& quitar) {
  std::string padre = carpeta_de_casas();
  if (!privada(padre)) return;
  int fd = ::open(padre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  int copia = ::dup(fd);
  DIR* d = copia >= 0 ? ::fdopendir(copia) : nullptr;
  if (!d) {
    if (copia >= 0) ::close(copia);
    ::close(fd);
    return;
  }
  std::vector<std::string> nombres;
  while (dirent* e = ::readdir(d)) {
    auto pid = pid_de_casa(e->d_name);
    if (!pid || !quitar(*pid)) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700)
      nombres.push_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& n : nombres) borrar_arbol(fd, n.c_str());
  ::close(fd);
}

}  // namespace

void quitar_casas_propias() {
  pid_t yo = ::getpid();
  quitar_casas([yo](pid_t pid) { return pid == yo; });
}

void quitar_casas_muertas() {
  pid_t yo = ::getpid();
  quitar_casas([yo](pid_t pid) {
    if (pid == yo || pid <= 0) return false;
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    // A zombie nobody has reaped yet is gone too.
    char ruta[32];
    std::snprintf(ruta, sizeof ruta, "/proc/%d/stat", static_cast<int>(pid));
    std::ifstream f(ruta);
    std::string linea;
    if (!std::getline(f, linea)) return false;
    size_t cierre = linea.rfind(')');
    return cierre != std::string::npos && cierre + 2 < linea.size() && linea[cierre + 2] == 'Z';
  });
}

std::string home() {
  if (const char* h = std::getenv("HOME")) return ai::texto::a_texto(h);
  if (const char* p = std::getenv("USERPROFILE")) return ai::texto::a_texto(p);
  return {};
}

std::string codex_home(const std::string& home) {
  if (const char* c = std::getenv("CODEX_HOME")) return c;
  return unir(home, ".codex");
}

std::unique_ptr<House> House::nueva() {
  std::uint64_t numero = RUN.fetch_add(1);
  std::string base = temporal();
  std::string padre = carpeta_de_casas();
  std::string ruta = unir(padre, std::to_string(::getpid()) + "-" + std::to_string(numero));

  std::error_code ec;
  if (!base.empty()) std::filesystem::create_directories(base, ec);
  if (::mkdir(padre.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
  // The temporary folder may be shared with other users (/tmp): a parent someone else made,
  // or can write into, could hand us their folder or a planted link.
  if (!privada(padre)) return nullptr;
  if (::mkdir(ruta.c_str(), 0700) != 0) {
    if (errno != EEXIST) return nullptr;
    // Left behind by an earlier process with the same id: taken over, if it is a real folder of ours.
    struct stat st {};
    if (::lstat(ruta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return nullptr;
  }
  ::chmod(ruta.c_str(), 0700);
  return std::unique_ptr<House>(new House(ruta));
}

House::~House() {
  std::error_code ec;
  std::filesystem::remove_all(ruta_, ec);
}

}  // namespace kelmot_chat
