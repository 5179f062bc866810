#include "fs_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "alcances.h"
#include "escritura.h"
#include "temporales.h"
#include "utf8.h"

namespace plugins::fs {
namespace {

using nlohmann::json;

constexpr const char* kNoUtf8 = "stream did not contain valid UTF-8";
constexpr const char* kNoRegular = "not a regular file";

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int soltar() {
    int f = fd;
    fd = -1;
    return f;
  }
};

std::vector<std::string_view> partes(std::string_view ruta) {
  std::vector<std::string_view> r;
  size_t i = 0;
  while (i <= ruta.size()) {
    size_t fin = ruta.find('/', i);
    if (fin == std::string_view::npos) fin = ruta.size();
    if (fin > i) r.push_back(ruta.substr(i, fin - i));
    i = fin + 1;
  }
  return r;
}

std::string padre(const std::string& normalizada) {
  size_t barra = normalizada.rfind('/');
  return barra == 0 ? "/" : normalizada.substr(0, barra);
}

std::string ultimo(const std::string& normalizada) { return normalizada.substr(normalizada.rfind('/') + 1); }

std::string unir(const std::string& carpeta, const std::string& nombre) {
  return carpeta == "/" ? "/" + nombre : carpeta + "/" + nombre;
}

bool real_existente(const std::string& ruta, std::string& salida) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(ruta.c_str(), nullptr), std::free);
  if (!real) return false;
  salida = real.get();
  return true;
}

// Reads a string argument; an error text when it is missing or not a string.
bool texto_arg(const json& args, const char* clave, std::string_view accion, std::string& valor,
               std::string& error) {
  if (!args.is_object() || !args.contains(clave) || !args[clave].is_string()) {
    error = "invalid args `" + std::string(clave) + "` for command `" + std::string(accion) +
            "`: expected a string";
    return false;
  }
  valor = args[clave].get<std::string>();
  return true;
}

// An option may come beside the path or inside "options".
bool opcion(const json& args, const char* clave) {
  if (!args.is_object()) return false;
  if (args.contains(clave) && args[clave].is_boolean()) return args[clave].get<bool>();
  if (!args.contains("options") || !args["options"].is_object()) return false;
  const json& o = args["options"];
  return o.contains(clave) && o[clave].is_boolean() && o[clave].get<bool>();
}

// The normalised path when the window may use it for this action; an error text otherwise.
bool permitida(std::string_view accion, const std::string& ruta, bool seguir_ultimo,
               const EnAlcance& en_alcance, std::string& normalizada, std::string& error) {
  normalizada = normalizar(ruta);
  if (normalizada.empty() || !en_alcance ||
      !en_alcance(accion, normalizada, resolver(normalizada, seguir_ultimo))) {
    error = error_prohibida(ruta);
    return false;
  }
  return true;
}

// Only a regular file of at most kTopeLectura bytes is read. The open never waits: a named pipe
// opens at once (and is then refused), a socket fails to open, a device never becomes the
// app's terminal.
Respuesta leer_todo(int carpeta, const std::string& ruta, bool sin_enlace, std::string& bytes) {
  Descriptor f(::openat(carpeta, ruta.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (sin_enlace ? O_NOFOLLOW : 0)));
  if (f.fd < 0) return Respuesta::falla(errno == ENXIO ? std::string(kNoRegular) : error_os(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Respuesta::falla(error_os(errno));
  if (S_ISDIR(st.st_mode)) return Respuesta::falla(error_os(EISDIR));
  if (!S_ISREG(st.st_mode)) return Respuesta::falla(kNoRegular);
  if (static_cast<uint64_t>(st.st_size) > kTopeLectura) return Respuesta::falla(error_demasiado_grande());
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() > kTopeLectura) return Respuesta::falla(error_demasiado_grande());
    ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Respuesta::falla(error_os(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return Respuesta::con();
}

// Test seam: called with the name of each step of a write, so a test can stop the process there.
std::function<void(const char*)>& paso_de_prueba() {
  static std::function<void(const char*)> f;
  return f;
}
void paso(const char* nombre) {
  if (paso_de_prueba()) paso_de_prueba()(nombre);
}

// What goes into a new file: it writes everything to the descriptor and answers 0 or an errno.
using Escritor = std::function<int(int fd)>;

Escritor con_bytes(std::string_view bytes) {
  return [bytes](int fd) { return base::escribir_todo(fd, bytes); };
}

// Copies everything `origen` holds from where it stands, in the kernel where it can.
int copiar_todo(int origen, int destino) {
  while (true) {
    ssize_t n = ::copy_file_range(origen, nullptr, destino, nullptr, 1u << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;  // not between these two: go on by hand from the same place
  }
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(origen, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int e = base::escribir_todo(destino, std::string_view(buffer, static_cast<size_t>(n)))) return e;
  }
}

// A hidden temporary file beside `nombre` in the folder, written in full and flushed; its name,
// or "" with `error` set. Snapshots and the sidebar skip it by its leading dot.
std::string temporal_escrito(int carpeta, const std::string& nombre, const Escritor& escribir,
                             std::optional<mode_t> modo, int& error) {
  for (int intento = 0; intento < 16; ++intento) {
    std::string temporal = temporales::nombre_para(
        nombre, static_cast<std::uint64_t>(std::random_device{}()) << 32 ^ std::random_device{}());
    int fd = ::openat(carpeta, temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = errno;
      return "";
    }
    // Held until the file is closed: the sweep of leftovers at start never takes a file in use.
    ::flock(fd, LOCK_EX | LOCK_NB);
    paso("temporal");
    int e = 0;
    if (modo && ::fchmod(fd, *modo & 07777) != 0) e = errno;
    if (e == 0) e = escribir(fd);
    paso("escrito");
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    paso("sincronizado");
    if (e != 0) {
      ::unlinkat(carpeta, temporal.c_str(), 0);
      error = e;
      return "";
    }
    return temporal;
  }
  error = EEXIST;
  return "";
}

void sincronizar(int carpeta) {
  paso("renombrado");
  ::fsync(carpeta);
}

// Makes the file only when nothing is there, with all its bytes at once: the full temporary file
// takes the name only if the name is free (renameat2 without replacing; a hard link where the
// file system has no such rename), so a file that turns up meanwhile is never overwritten and a
// crash never leaves half a new file.
Respuesta crear_nuevo_en(int carpeta, const std::string& nombre, const Escritor& escribir) {
  struct stat st {};
  if (::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return Respuesta::falla(error_os(EEXIST));
  int e = 0;
  std::string temporal = temporal_escrito(carpeta, nombre, escribir, std::nullopt, e);
  if (temporal.empty()) return Respuesta::falla(error_os(e));
  if (::renameat2(carpeta, temporal.c_str(), carpeta, nombre.c_str(), RENAME_NOREPLACE) != 0) {
    e = errno;
    if (e == EINVAL || e == ENOSYS) {
      e = ::linkat(carpeta, temporal.c_str(), carpeta, nombre.c_str(), 0) == 0 ? 0 : errno;
      ::unlinkat(carpeta, temporal.c_str(), 0);
    } else {
      ::unlinkat(carpeta, temporal.c_str(), 0);
    }
    if (e != 0) return Respuesta::falla(error_os(e));
  }
  sincronizar(carpeta);
  return Respuesta::con();
}

Respuesta crear_nuevo_en(int carpeta, const std::string& nombre, std::string_view bytes) {
  return crear_nuevo_en(carpeta, nombre, con_bytes(bytes));
}

// Replaces a regular file (or makes it) at once: a reader sees the old bytes or the new, never half.
Respuesta reemplazar_en(int carpeta, const std::string& nombre, std::string_view bytes) {
  struct stat st {};
  bool existia = ::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (existia && S_ISDIR(st.st_mode)) return Respuesta::falla(error_os(EISDIR));
  if (existia && !S_ISREG(st.st_mode)) return Respuesta::falla(kNoRegular);
  int e = 0;
  std::string temporal = temporal_escrito(carpeta, nombre, con_bytes(bytes),
                                          existia ? std::optional<mode_t>(st.st_mode) : std::nullopt, e);
  if (temporal.empty()) return Respuesta::falla(error_os(e));
  if (::renameat(carpeta, temporal.c_str(), carpeta, nombre.c_str()) != 0) {
    e = errno;
    ::unlinkat(carpeta, temporal.c_str(), 0);
    return Respuesta::falla(error_os(e));
  }
  sincronizar(carpeta);
  return Respuesta::con();
}

Respuesta crear_nuevo(const std::string& ruta, std::string_view bytes) {
  Descriptor carpeta(::open(padre(ruta).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (carpeta.fd < 0) return Respuesta::falla(error_os(errno));
  return crear_nuevo_en(carpeta.fd, ultimo(ruta), bytes);
}

// Replaces the file's content at once, writing through a link in the last place so the link stays
// a link.
Respuesta reemplazar(const std::string& ruta, std::string_view bytes) {
  std::string destino = ruta;
  std::string real;
  if (real_existente(ruta, real)) destino = real;
  Descriptor carpeta(::open(padre(destino).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (carpeta.fd < 0) return Respuesta::falla(error_os(errno));
  return reemplazar_en(carpeta.fd, ultimo(destino), bytes);
}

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

Respuesta info_sin_seguir(int carpeta, const std::string& ruta) {
  auto r = estado_sin_seguir(carpeta, ruta.c_str());
  if (!r) return Respuesta::falla(error_os(errno));
  return Respuesta::con(std::move(*r));
}

// `con_estado`: each entry also carries its link status as `status` (null when the entry went
// between the listing and the look), so a walk takes one command per folder, not one per entry.
Respuesta listar(int carpeta, const std::string& ruta, bool sin_enlace, bool con_estado = false) {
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

Respuesta crear_carpetas(const std::string& ruta) {
  std::string hecha;
  for (auto parte : partes(ruta)) {
    hecha += "/";
    hecha += parte;
    if (::mkdir(hecha.c_str(), 0777) == 0) continue;
    int e = errno;
    struct stat st {};
    if (e == EEXIST && ::stat(hecha.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Respuesta::falla(error_os(e == EEXIST ? ENOTDIR : e));
  }
  return Respuesta::con();
}

// Renames without replacing anything; each side a folder descriptor (or AT_FDCWD) and a name.
Respuesta renombrar_en(int de, const std::string& desde, int a, const std::string& hacia) {
  if (::renameat2(de, desde.c_str(), a, hacia.c_str(), RENAME_NOREPLACE) == 0) return Respuesta::con();
  int e = errno;
  if (e != EINVAL && e != ENOSYS) return Respuesta::falla(error_os(e));
  // A file system without RENAME_NOREPLACE: a hard link fails when the name is taken.
  struct stat st {};
  if (::fstatat(de, desde.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Respuesta::falla(error_os(errno));
  if (S_ISDIR(st.st_mode)) {
    if (::fstatat(a, hacia.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Respuesta::falla(error_os(EEXIST));
    if (::renameat(de, desde.c_str(), a, hacia.c_str()) != 0) return Respuesta::falla(error_os(errno));
    return Respuesta::con();
  }
  if (::linkat(de, desde.c_str(), a, hacia.c_str(), 0) != 0) return Respuesta::falla(error_os(errno));
  if (::unlinkat(de, desde.c_str(), 0) != 0) {
    int e2 = errno;
    ::unlinkat(a, hacia.c_str(), 0);
    return Respuesta::falla(error_os(e2));
  }
  return Respuesta::con();
}

Respuesta renombrar(const std::string& desde, const std::string& hacia) {
  return renombrar_en(AT_FDCWD, desde, AT_FDCWD, hacia);
}

bool datos_en_bytes(const json& args, std::string& bytes, std::string& error) {
  if (!args.is_object() || !args.contains("data")) {
    error = "invalid args `data` for command `write_file`: missing";
    return false;
  }
  const json& d = args["data"];
  if (d.is_string()) {
    if (de_base64(d.get_ref<const std::string&>(), bytes)) return true;
    error = "invalid args `data` for command `write_file`: not base64";
    return false;
  }
  if (d.is_array()) {
    bytes.reserve(d.size());
    for (const json& b : d) {
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255) {
        error = "invalid args `data` for command `write_file`: expected bytes";
        return false;
      }
      bytes.push_back(static_cast<char>(b.get<unsigned>()));
    }
    return true;
  }
  error = "invalid args `data` for command `write_file`: expected a base64 string or bytes";
  return false;
}

// A path confined to a folder: the folder opened without following a link in its last place,
// then every segment below it opened without following links, so a link or a file on the way
// fails ("(os error 40)" / "(os error 20)") instead of being crossed. `carpeta` is the folder
// holding the last segment, `nombre` that segment ("." for the folder itself).
struct Confinada {
  Descriptor carpeta{-1};
  std::string nombre;
};

// `seguir_dentro`: the folder itself may be a link (a notes folder granted in both forms); only
// what lies below it is walked without following links.
bool confinar(const std::string& dentro, const std::string& ruta, Confinada& c, std::string& error,
              bool seguir_dentro = false) {
  if (ruta != dentro && (ruta.size() <= dentro.size() || ruta.compare(0, dentro.size(), dentro) != 0 ||
                         (dentro != "/" && ruta[dentro.size()] != '/'))) {
    error = error_prohibida(ruta);
    return false;
  }
  std::string carpeta = seguir_dentro || dentro == "/" ? dentro : padre(dentro);
  c.carpeta.fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> camino;
  if (!seguir_dentro) camino.push_back(dentro == "/" ? "." : ultimo(dentro));
  for (auto p : partes(std::string_view(ruta).substr(dentro == "/" ? 0 : dentro.size())))
    camino.emplace_back(p);
  if (camino.empty()) camino.push_back(".");
  for (size_t i = 0; i + 1 < camino.size(); ++i) {
    if (c.carpeta.fd < 0) break;
    int siguiente =
        ::openat(c.carpeta.fd, camino[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    struct stat st {};
    // O_DIRECTORY answers ENOTDIR for a link too: tell the link apart.
    if (siguiente < 0 && e == ENOTDIR &&
        ::fstatat(c.carpeta.fd, camino[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      e = ELOOP;
    ::close(c.carpeta.soltar());
    c.carpeta.fd = siguiente;
    errno = e;
  }
  if (c.carpeta.fd < 0) {
    error = error_os(errno);
    return false;
  }
  c.nombre = camino.back();
  return true;
}

}  // namespace

void fijar_paso_de_prueba(std::function<void(const char*)> f) { paso_de_prueba() = std::move(f); }

std::string error_demasiado_grande() {
  return "file is too large to read: over " + std::to_string(kTopeLectura >> 20) + " MiB";
}

std::string normalizar(std::string_view ruta) { return marco::normalizar(ruta).value_or(""); }

std::string resolver(const std::string& normalizada, bool seguir_ultimo) {
  if (normalizada == "/" || seguir_ultimo) return marco::resolver_enlaces(normalizada);
  return unir(marco::resolver_enlaces(padre(normalizada)), ultimo(normalizada));
}

std::string a_base64(std::string_view bytes) {
  static const char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  r.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    r += kAlfabeto[v >> 18];
    r += kAlfabeto[(v >> 12) & 63];
    r += kAlfabeto[(v >> 6) & 63];
    r += kAlfabeto[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    r += kAlfabeto[v >> 18];
    r += kAlfabeto[(v >> 12) & 63];
    r += i + 1 < bytes.size() ? kAlfabeto[(v >> 6) & 63] : '=';
    r += '=';
  }
  return r;
}

bool de_base64(std::string_view texto, std::string& bytes) {
  auto valor = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (texto.size() % 4 != 0) return false;
  bytes.clear();
  bytes.reserve(texto.size() / 4 * 3);
  for (size_t i = 0; i < texto.size(); i += 4) {
    int v[4];
    int relleno = 0;
    for (int k = 0; k < 4; ++k) {
      char c = texto[i + k];
      if (c == '=' && i + 4 == texto.size() && k >= 2) {
        v[k] = 0;
        ++relleno;
      } else if (relleno > 0 || (v[k] = valor(c)) < 0) {
        return false;
      }
    }
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    bytes += char(n >> 16);
    if (relleno < 2) bytes += char((n >> 8) & 0xFF);
    if (relleno < 1) bytes += char(n & 0xFF);
  }
  return true;
}

bool conoce(std::string_view a) {
  return a == "read_text_file" || a == "read_file" || a == "write_text_file" || a == "write_file" ||
         a == "exists" || a == "mkdir" || a == "read_dir" || a == "rename" || a == "remove" || a == "lstat" ||
         a == "copy_file";
}

bool sigue_enlace_final(std::string_view a) { return a != "lstat" && a != "remove" && a != "rename"; }

namespace {

bool bytes_a_escribir(std::string_view accion, const json& args, std::string& bytes, std::string& error) {
  if (accion == "write_text_file") return texto_arg(args, "data", accion, bytes, error);
  return datos_en_bytes(args, bytes, error);
}

// The actions of the cloud mirror, confined to its notes folder (`within`).
Respuesta confinada(std::string_view accion, const json& args, const std::string& normalizada) {
  std::string error;
  if (!args["within"].is_string()) return Respuesta::falla("invalid args `within`: expected a string");
  std::string dentro = normalizar(args["within"].get<std::string>());
  if (dentro.empty()) return Respuesta::falla(error_prohibida(args["within"].get<std::string>()));
  Confinada c;
  if (!confinar(dentro, normalizada, c, error)) return Respuesta::falla(error);
  bool raiz = c.nombre == "." || normalizada == dentro;
  if (accion == "lstat") return info_sin_seguir(c.carpeta.fd, c.nombre);
  if (accion == "read_dir") return listar(c.carpeta.fd, c.nombre, true, opcion(args, "status"));
  if (raiz) return Respuesta::falla(error_os(EISDIR));
  if (accion == "read_file" || accion == "read_text_file") {
    std::string bytes;
    Respuesta r = leer_todo(c.carpeta.fd, c.nombre, true, bytes);
    if (!r.ok) return r;
    if (accion == "read_file") return Respuesta::con(a_base64(bytes));
    if (!base::utf8::valido(bytes)) return Respuesta::falla(kNoUtf8);
    return Respuesta::con(std::move(bytes));
  }
  if (accion == "write_file" || accion == "write_text_file") {
    std::string bytes;
    if (!bytes_a_escribir(accion, args, bytes, error)) return Respuesta::falla(error);
    return opcion(args, "createNew") ? crear_nuevo_en(c.carpeta.fd, c.nombre, bytes)
                                     : reemplazar_en(c.carpeta.fd, c.nombre, bytes);
  }
  if (accion == "mkdir" && !opcion(args, "recursive")) {
    if (::mkdirat(c.carpeta.fd, c.nombre.c_str(), 0777) != 0) return Respuesta::falla(error_os(errno));
    return Respuesta::con();
  }
  return Respuesta::falla("`" + std::string(accion) + "` does not take `within`");
}

// ---- writes below a folder the window confines (its notes folder)

// Where a write lands: a folder descriptor and a name in it. Below a confining folder the folder
// was reached without crossing a link; elsewhere it is the path as it stands (AT_FDCWD).
struct Lugar {
  Descriptor carpeta{-1};
  std::string nombre;
  int fd() const { return carpeta.fd < 0 ? AT_FDCWD : carpeta.fd; }
};

bool lugar_de(const std::string& normalizada, const std::optional<std::string>& raiz, Lugar& l,
              std::string& error) {
  if (!raiz) {
    l.nombre = normalizada;
    return true;
  }
  Confinada c;
  if (!confinar(*raiz, normalizada, c, error, true)) return false;
  if (c.nombre == ".") {
    error = error_os(EBUSY);  // the confining folder itself is never replaced, moved or removed
    return false;
  }
  l.carpeta.fd = c.carpeta.soltar();
  l.nombre = std::move(c.nombre);
  return true;
}

bool dentro_de(const std::string& ruta, const std::string& carpeta) {
  return carpeta == "/" ? ruta.size() > 1
                        : ruta.size() > carpeta.size() && ruta.compare(0, carpeta.size(), carpeta) == 0 &&
                              ruta[carpeta.size()] == '/';
}

// A plain write below the confining folder: a link in the last place is written through only when
// it leads to a file inside that folder, reached again from its real path without links.
Respuesta reemplazar_confinado(const std::string& raiz, Lugar& l, const std::string& normalizada,
                               std::string_view bytes) {
  struct stat st {};
  if (::fstatat(l.fd(), l.nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return reemplazar_en(l.fd(), l.nombre, bytes);
  std::string real, raiz_real;
  if (!real_existente(normalizada, real) || !real_existente(raiz, raiz_real) || !dentro_de(real, raiz_real))
    return Respuesta::falla(error_os(ELOOP));
  Confinada c;
  std::string error;
  if (!confinar(raiz_real, real, c, error, true)) return Respuesta::falla(error);
  return reemplazar_en(c.carpeta.fd, c.nombre, bytes);
}

// mkdir with parents below the confining folder: each segment made when missing and entered
// without following a link.
Respuesta crear_carpetas_confinado(const std::string& raiz, const std::string& ruta) {
  if (ruta != raiz && !dentro_de(ruta, raiz)) return Respuesta::falla(error_prohibida(ruta));
  Descriptor actual(::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (actual.fd < 0) return Respuesta::falla(error_os(errno));
  for (auto parte : partes(std::string_view(ruta).substr(raiz == "/" ? 0 : raiz.size()))) {
    std::string nombre(parte);
    if (::mkdirat(actual.fd, nombre.c_str(), 0777) != 0 && errno != EEXIST)
      return Respuesta::falla(error_os(errno));
    int siguiente = ::openat(actual.fd, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (siguiente < 0) {
      int e = errno;
      struct stat st {};
      if (::fstatat(actual.fd, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        e = ELOOP;
      return Respuesta::falla(error_os(e));
    }
    ::close(actual.soltar());
    actual.fd = siguiente;
  }
  return Respuesta::con();
}

Respuesta quitar_en(int carpeta, const std::string& nombre) {
  struct stat st {};
  if (::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Respuesta::falla(error_os(errno));
  if (::unlinkat(carpeta, nombre.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
    return Respuesta::falla(error_os(errno));
  return Respuesta::con();
}

// copy_file: the source opened as a read is (links followed, a regular file only, never waiting),
// its bytes copied into a new file at the destination.
Respuesta copiar_archivo(const std::string& desde, Lugar& hacia) {
  Descriptor origen(::open(desde.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (origen.fd < 0) return Respuesta::falla(errno == ENXIO ? std::string(kNoRegular) : error_os(errno));
  struct stat st {};
  if (::fstat(origen.fd, &st) != 0) return Respuesta::falla(error_os(errno));
  if (S_ISDIR(st.st_mode)) return Respuesta::falla(error_os(EISDIR));
  if (!S_ISREG(st.st_mode)) return Respuesta::falla(kNoRegular);
  int carpeta = hacia.fd();
  Descriptor propia{-1};
  std::string nombre = hacia.nombre;
  if (carpeta == AT_FDCWD) {
    propia.fd = ::open(padre(hacia.nombre).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (propia.fd < 0) return Respuesta::falla(error_os(errno));
    carpeta = propia.fd;
    nombre = ultimo(hacia.nombre);
  }
  return crear_nuevo_en(carpeta, nombre, [&](int fd) { return copiar_todo(origen.fd, fd); });
}

}  // namespace

Respuesta ejecutar(std::string_view accion, const nlohmann::json& args, const EnAlcance& en_alcance,
                   const RaizDeEscritura& raiz_de) {
  std::string error, ruta, normalizada;
  if (!conoce(accion)) return Respuesta::falla("unknown command `" + std::string(accion) + "`");
  if (auto nulo = nulo_en(args, {"path", "oldPath", "newPath", "within", "fromPath", "toPath"}, accion))
    return Respuesta::falla(*nulo);
  auto raiz = [&](const std::string& n) { return raiz_de ? raiz_de(n) : std::nullopt; };

  if (accion == "rename") {
    std::string desde, hacia, desde_n, hacia_n;
    if (!texto_arg(args, "oldPath", accion, desde, error) ||
        !texto_arg(args, "newPath", accion, hacia, error))
      return Respuesta::falla(error);
    if (!permitida(accion, desde, false, en_alcance, desde_n, error) ||
        !permitida(accion, hacia, false, en_alcance, hacia_n, error))
      return Respuesta::falla(error);
    Lugar de, a;
    if (!lugar_de(desde_n, raiz(desde_n), de, error) || !lugar_de(hacia_n, raiz(hacia_n), a, error))
      return Respuesta::falla(error);
    return renombrar_en(de.fd(), de.nombre, a.fd(), a.nombre);
  }

  if (accion == "copy_file") {
    std::string desde, hacia, desde_n, hacia_n;
    if (!texto_arg(args, "fromPath", accion, desde, error) ||
        !texto_arg(args, "toPath", accion, hacia, error))
      return Respuesta::falla(error);
    if (!permitida("read_file", desde, true, en_alcance, desde_n, error) ||
        !permitida("write_file", hacia, true, en_alcance, hacia_n, error))
      return Respuesta::falla(error);
    Lugar a;
    if (!lugar_de(hacia_n, raiz(hacia_n), a, error)) return Respuesta::falla(error);
    return copiar_archivo(desde_n, a);
  }

  if (!texto_arg(args, "path", accion, ruta, error)) return Respuesta::falla(error);
  if (!permitida(accion, ruta, sigue_enlace_final(accion), en_alcance, normalizada, error))
    return Respuesta::falla(error);
  if (args.is_object() && args.contains("within")) return confinada(accion, args, normalizada);

  const bool escribe =
      accion == "write_text_file" || accion == "write_file" || accion == "mkdir" || accion == "remove";
  if (auto r = escribe ? raiz(normalizada) : std::nullopt) {
    if (accion == "mkdir" && opcion(args, "recursive")) return crear_carpetas_confinado(*r, normalizada);
    if (accion == "remove" && opcion(args, "recursive"))
      return Respuesta::falla("recursive remove is not allowed");
    Lugar l;
    if (!lugar_de(normalizada, r, l, error))
      return Respuesta::falla(accion == "mkdir" && normalizada == *r ? error_os(EEXIST) : error);
    if (accion == "mkdir") {
      if (::mkdirat(l.fd(), l.nombre.c_str(), 0777) != 0) return Respuesta::falla(error_os(errno));
      return Respuesta::con();
    }
    if (accion == "remove") return quitar_en(l.fd(), l.nombre);
    std::string bytes;
    if (!bytes_a_escribir(accion, args, bytes, error)) return Respuesta::falla(error);
    return opcion(args, "createNew") ? crear_nuevo_en(l.fd(), l.nombre, bytes)
                                     : reemplazar_confinado(*r, l, normalizada, bytes);
  }

  if (accion == "read_text_file" || accion == "read_file") {
    std::string bytes;
    Respuesta r = leer_todo(AT_FDCWD, normalizada, false, bytes);
    if (!r.ok) return r;
    if (accion == "read_file") return Respuesta::con(a_base64(bytes));
    if (!base::utf8::valido(bytes)) return Respuesta::falla(kNoUtf8);
    return Respuesta::con(std::move(bytes));
  }
  if (accion == "write_text_file" || accion == "write_file") {
    std::string bytes;
    if (accion == "write_text_file") {
      if (!texto_arg(args, "data", accion, bytes, error)) return Respuesta::falla(error);
    } else if (!datos_en_bytes(args, bytes, error)) {
      return Respuesta::falla(error);
    }
    return opcion(args, "createNew") ? crear_nuevo(normalizada, bytes) : reemplazar(normalizada, bytes);
  }
  if (accion == "exists") {
    struct stat st {};
    return Respuesta::con(::stat(normalizada.c_str(), &st) == 0);
  }
  if (accion == "mkdir") {
    if (opcion(args, "recursive")) return crear_carpetas(normalizada);
    if (::mkdir(normalizada.c_str(), 0777) != 0) return Respuesta::falla(error_os(errno));
    return Respuesta::con();
  }
  if (accion == "read_dir") return listar(AT_FDCWD, normalizada, false);
  if (accion == "lstat") return info_sin_seguir(AT_FDCWD, normalizada);
  // remove: never recursive, so one call can never take a whole tree.
  if (opcion(args, "recursive")) return Respuesta::falla("recursive remove is not allowed");
  struct stat st {};
  if (::lstat(normalizada.c_str(), &st) != 0) return Respuesta::falla(error_os(errno));
  if (S_ISDIR(st.st_mode) ? ::rmdir(normalizada.c_str()) != 0 : ::unlink(normalizada.c_str()) != 0)
    return Respuesta::falla(error_os(errno));
  return Respuesta::con();
}

}  // namespace plugins::fs
