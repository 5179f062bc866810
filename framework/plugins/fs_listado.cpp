// Listing a folder and the link status of an entry (the link itself, never what it points to).
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <memory>

#include "fs_interno.h"
#include "utf8.h"

namespace plugins::fs {

namespace interno {

namespace {

json milisegundos(const struct statx_timestamp& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000);
}

// The link status of a name inside a folder (the link itself, never what it points to); errno
// when it cannot be taken.
std::optional<json> estado_sin_seguir(int carpeta, const char* ruta) {
  struct statx sx {};
  if (::statx(carpeta, ruta, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  mode_t modo = sx.stx_mode;
  json r = json::object();
  r["isFile"] = S_ISREG(modo);
  r["isDirectory"] = S_ISDIR(modo);
  r["isSymlink"] = S_ISLNK(modo);
  r["size"] = sx.stx_size;
  r["mtime"] = milisegundos(sx.stx_mtime);
  r["atime"] = milisegundos(sx.stx_atime);
  r["ctime"] = milisegundos(sx.stx_ctime);
  // Where the file system keeps no birth time it is null, always, so two looks compare alike.
  r["birthtime"] = (sx.stx_mask & STATX_BTIME) ? milisegundos(sx.stx_btime) : json(nullptr);
  r["dev"] = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  r["ino"] = sx.stx_ino;
  r["mode"] = modo;
  r["nlink"] = sx.stx_nlink;
  r["uid"] = sx.stx_uid;
  r["gid"] = sx.stx_gid;
  r["rdev"] = static_cast<uint64_t>(makedev(sx.stx_rdev_major, sx.stx_rdev_minor));
  r["blksize"] = sx.stx_blksize;
  r["blocks"] = sx.stx_blocks;
  r["readonly"] = (modo & 0222) == 0;
  return r;
}

}  // namespace

Respuesta info_sin_seguir(int carpeta, const std::string& ruta) {
  auto r = estado_sin_seguir(carpeta, ruta.c_str());
  if (!r) return Respuesta::falla(error_os(errno));
  return Respuesta::con(std::move(*r));
}

// `con_estado`: each entry also carries its link status as `status` (null when the entry went
// between the listing and the look), so a walk takes one command per folder, not one per entry.
Respuesta listar(int carpeta, const std::string& ruta, bool sin_enlace, bool con_estado) {
  Descriptor d(
      ::openat(carpeta, ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (sin_enlace ? O_NOFOLLOW : 0)));
  if (d.fd < 0) return Respuesta::falla(error_os(errno));
  int copia = ::dup(d.fd);
  if (copia < 0) return Respuesta::falla(error_os(errno));
  struct CerrarDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CerrarDir> dir(::fdopendir(copia));
  if (!dir) {
    int e = errno;
    ::close(copia);
    return Respuesta::falla(error_os(e));
  }
  json entradas = json::array();
  errno = 0;
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    json entrada = json::object();
    entrada["name"] = base::utf8::valido(nombre) ? json(std::string(nombre)) : json(nullptr);
    if (con_estado) {
      auto estado = estado_sin_seguir(d.fd, e->d_name);
      entrada["isDirectory"] = estado && (*estado)["isDirectory"].get<bool>();
      entrada["isFile"] = estado && (*estado)["isFile"].get<bool>();
      entrada["isSymlink"] = estado && (*estado)["isSymlink"].get<bool>();
      entrada["status"] = estado ? std::move(*estado) : json(nullptr);
    } else {
      struct stat st {};
      bool visto = ::fstatat(d.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      entrada["isDirectory"] = visto && S_ISDIR(st.st_mode);
      entrada["isFile"] = visto && S_ISREG(st.st_mode);
      entrada["isSymlink"] = visto && S_ISLNK(st.st_mode);
    }
    entradas.push_back(std::move(entrada));
    errno = 0;
  }
  if (errno != 0) return Respuesta::falla(error_os(errno));
  return Respuesta::con(std::move(entradas));
}

}  // namespace interno
}  // namespace plugins::fs
