/*
 * Makes the names of temporary files, recognises them, and sweeps a folder tree for leftovers. A
 * sweep works from open folder descriptors: it removes recognised names that pass the checks in
 * quitar_si_sobra and descends into the visible subfolders. One entry counter and one removal
 * counter are shared by the whole recursion. barrer_una_vez queues that sweep on a worker, once
 * for each folder text.
 */
#include "temporales.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>

#include "tareas.h"

namespace plugins::temporales {
namespace {

constexpr std::string_view kMarca = ".tarvo-";
constexpr std::string_view kFin = ".tmp";
constexpr int kNivelesMaximos = 12;
constexpr int kEntradasMaximas = 200000;

bool es_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Removes one leftover when it is ours to remove: a regular file, not written to lately, whose
// lock nobody holds (a write holds it from the file's first moment to its close).
bool quitar_si_sobra(int carpeta, const char* nombre, std::time_t ahora) {
  // A link fails to open, and the non-blocking flag keeps a FIFO with such a name from hanging the
  // sweep.
  int fd = ::openat(carpeta, nombre, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat abierto {
  }, ahi{};
  // The order matters: the name is looked up again only once the lock is held, and must still lead
  // to the same inode and device, since a write may have renamed or replaced the file in between.
  // Last written at 100, a file is left alone at 109 and tried at 110.
  bool quitar = ::fstat(fd, &abierto) == 0 && S_ISREG(abierto.st_mode) &&
                ahora - abierto.st_mtime >= kSegundosDeGracia && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                ::fstatat(carpeta, nombre, &ahi, AT_SYMLINK_NOFOLLOW) == 0 && ahi.st_ino == abierto.st_ino &&
                ahi.st_dev == abierto.st_dev;
  bool quitado = quitar && ::unlinkat(carpeta, nombre, 0) == 0;
  ::close(fd);
  return quitado;
}

void barrer_en(int carpeta, int nivel, int& entradas, int& quitados, std::time_t ahora) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
  // duplicate; the original is still needed for openat and belongs to the caller.
  int copia = ::dup(carpeta);
  if (copia < 0) return;
  DIR* dir = ::fdopendir(copia);
  if (!dir) {
    ::close(copia);
    return;
  }
  while (dirent* e = ::readdir(dir)) {
    // The count spans all folders, so once it is passed the callers stop at their next entry as
    // well.
    if (++entradas > kEntradasMaximas) break;
    std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    if (es_propio(nombre)) {
      if (quitar_si_sobra(carpeta, e->d_name, ahora)) quitados++;
      continue;
    }
    if (nombre.front() == '.' || nivel >= kNivelesMaximos) continue;
    // Some file systems do not report the type; the directory-only open below then decides.
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    int sub = ::openat(carpeta, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;  // a link, a file, or gone
    barrer_en(sub, nivel + 1, entradas, quitados, ahora);
    ::close(sub);
  }
  ::closedir(dir);
}

}  // namespace

std::string nombre_para(const std::string& nombre, std::uint64_t sufijo) {
  char hex[17];
  // The 17 bytes are 16 digits and the NUL. For "a.md" and 255 the result is
  // ".a.md.tarvo-00000000000000ff.tmp".
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sufijo));
  return "." + (nombre.size() > 200 ? nombre.substr(0, 200) : nombre) + std::string(kMarca) + hex +
         std::string(kFin);
}

bool es_propio(std::string_view n) {
  // The tail is 7 + 16 + 4 = 27 bytes, so the shortest accepted name has 29: the leading dot, one
  // byte of name and the tail.
  const std::size_t cola = kMarca.size() + 16 + kFin.size();
  if (n.size() < 2 + cola || n.front() != '.') return false;
  std::string_view fin = n.substr(n.size() - cola);
  return fin.substr(0, kMarca.size()) == kMarca && es_hex(fin.substr(kMarca.size(), 16)) &&
         fin.substr(kMarca.size() + 16) == kFin;
}

int barrer(const std::string& carpeta) {
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int entradas = 0, quitados = 0;
  barrer_en(fd, 0, entradas, quitados, std::time(nullptr));
  ::close(fd);
  return quitados;
}

void barrer_una_vez(const std::string& carpeta) {
  static std::mutex m;
  static std::set<std::string> barridas;
  {
    std::lock_guard<std::mutex> guarda(m);
    // The insertion both tests and marks the folder under the lock, so two simultaneous callers
    // queue a single sweep.
    if (!barridas.insert(carpeta).second) return;
  }
  marco::tareas().tarea([carpeta] { barrer(carpeta); });
}

}  // namespace plugins::temporales
