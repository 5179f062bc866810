// The file-system plugin's actions: the arguments read and judged, then each action handed to the
// part that does it (fs_interno.h names the parts).
#include "fs_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs_interno.h"
#include "utf8.h"

namespace plugins::fs {

using namespace interno;

namespace {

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
  // A boolean beside the path wins even when it is false: {"recursive": false, "options":
  // {"recursive": true}} answers false. A value there that is not a boolean is passed over and
  // "options" is asked.
  if (args.contains(clave) && args[clave].is_boolean()) return args[clave].get<bool>();
  if (!args.contains("options") || !args["options"].is_object()) return false;
  const json& o = args["options"];
  return o.contains(clave) && o[clave].is_boolean() && o[clave].get<bool>();
}

// The normalised path when the window may use it for this action; an error text otherwise.
bool permitida(std::string_view accion, const std::string& ruta, bool seguir_ultimo,
               const EnAlcance& en_alcance, std::string& normalizada, std::string& error) {
  normalizada = normalizar(ruta);
  // An empty en_alcance refuses every path, where calling it would throw. The scope sees the
  // normalised path and the resolved one, while the error quotes the path as it was sent.
  if (normalizada.empty() || !en_alcance ||
      !en_alcance(accion, normalizada, resolver(normalizada, seguir_ultimo))) {
    error = error_prohibida(ruta);
    return false;
  }
  return true;
}

// Takes the data in either of its two shapes. The array form appends to `bytes` without clearing
// it, so callers pass an empty string; on failure it may hold the part read so far and must not be
// written.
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

}  // namespace

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes: "Man" is 0x4D616E, which
// gives 19, 22, 5, 46 and so "TWFu". One or two bytes left at the end make a last group filled up
// with '='.
std::string a_base64(std::string_view bytes) {
  static const char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  r.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the uint8_t casts a byte from 0x80 up would be sign-extended where char is signed
    // and would overwrite the bits of its neighbours.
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
    // "M" alone ends as "TQ==" and "Ma" as "TWE=": the third letter holds bits of the second byte,
    // so it is padding when there is none.
    r += i + 1 < bytes.size() ? kAlfabeto[(v >> 6) & 63] : '=';
    r += '=';
  }
  return r;
}

// Strict reading: spaces, line breaks and the letters "-" and "_" are refused, and so is text with
// its padding left out. Empty text is valid and gives no bytes. On failure `bytes` may be
// unchanged or hold the groups decoded so far.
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
      // Padding counts only in the last group, in its third or fourth place. Once one '=' is seen,
      // relleno makes a letter after it fail, so "TQ=A" is refused. For other letters v[k] is set
      // inside the condition below.
      if (c == '=' && i + 4 == texto.size() && k >= 2) {
        v[k] = 0;
        ++relleno;
      } else if (relleno > 0 || (v[k] = valor(c)) < 0) {
        return false;
      }
    }
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    bytes += char(n >> 16);
    // "TQ==" has the indexes 19 and 16, so n is 0x4D0000, and two padding signs leave only its top
    // byte, "M".
    if (relleno < 2) bytes += char((n >> 8) & 0xFF);
    if (relleno < 1) bytes += char(n & 0xFF);
  }
  return true;
}

// ejecutar relies on this list being exact: its last branch takes whatever is left as remove
// without comparing the name. A name added here without a branch of its own there would delete the
// path it is given.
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
  // The folders on the way are opened once, here. What follows works from that descriptor and the
  // one name left, so a folder replaced by a link afterwards does not lead the action elsewhere.
  if (!confinar(dentro, normalizada, c, error)) return Respuesta::falla(error);
  bool raiz = c.nombre == "." || normalizada == dentro;
  if (accion == "lstat") return info_sin_seguir(c.carpeta.fd, c.nombre);
  if (accion == "read_dir") return listar(c.carpeta.fd, c.nombre, true, opcion(args, "status"));
  // lstat and read_dir have answered by now because the folder itself is a proper target for them;
  // the rest need an entry below it.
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
  // Reached by exists, remove and mkdir with recursive.
  return Respuesta::falla("`" + std::string(accion) + "` does not take `within`");
}

}  // namespace

// The order matters: the action's name and NUL bytes first, then the scope check, and only then a
// call that opens or changes a file. Actions with two paths return early; for the others `within`
// is tried first, then the confined writes, then the calls on the plain path.
Respuesta ejecutar(std::string_view accion, const nlohmann::json& args, const EnAlcance& en_alcance,
                   const RaizDeEscritura& raiz_de) {
  std::string error, ruta, normalizada;
  if (!conoce(accion)) return Respuesta::falla("unknown command `" + std::string(accion) + "`");
  // A JSON string can hold a NUL, at which c_str() would end the path for the system calls.
  if (auto nulo = nulo_en(args, {"path", "oldPath", "newPath", "within", "fromPath", "toPath"}, accion))
    return Respuesta::falla(*nulo);
  // raiz_de is empty by default and calling an empty std::function throws, so no function counts
  // as no confining folder.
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
  // `within` comes on top of the scope check above, which has already accepted the path.
  if (args.is_object() && args.contains("within")) return confinada(accion, args, normalizada);

  const bool escribe =
      accion == "write_text_file" || accion == "write_file" || accion == "mkdir" || accion == "remove";
  if (auto r = escribe ? raiz(normalizada) : std::nullopt) {
    if (accion == "mkdir" && opcion(args, "recursive")) return crear_carpetas_confinado(*r, normalizada);
    if (accion == "remove" && opcion(args, "recursive"))
      return Respuesta::falla("recursive remove is not allowed");
    Lugar l;
    // For the confining folder itself lugar_de gives EBUSY; mkdir answers EEXIST instead, as the
    // plain mkdir does for a folder that exists.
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
    // Any failure of stat answers false, so a dangling link or a path below a folder that may not
    // be searched reads as absent, not as an error.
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
  // lstat makes a link to a folder count as a link, so unlink takes the link and leaves the
  // folder. rmdir fails on a folder that still has entries.
  struct stat st {};
  if (::lstat(normalizada.c_str(), &st) != 0) return Respuesta::falla(error_os(errno));
  if (S_ISDIR(st.st_mode) ? ::rmdir(normalizada.c_str()) != 0 : ::unlink(normalizada.c_str()) != 0)
    return Respuesta::falla(error_os(errno));
  return Respuesta::con();
}

}  // namespace plugins::fs
