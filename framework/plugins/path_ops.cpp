/*
 * Answers the path commands by working on text. ejecutar picks the action; unir puts pieces
 * together and normalizar_texto tidies the result, so the actions agree on how slashes, "." and
 * ".." are treated. The folders of the user are looked up separately by carpetas_del_usuario and
 * passed in, which leaves the file system out of nearly all of this, apart from the working
 * directory that resolve may need.
 */
#include "path_ops.h"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "fs_ops.h"

namespace plugins::path {
namespace {

// stat follows links, so a link to a folder counts as one.
bool es_carpeta(const std::string& ruta) {
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute b replaces a, as when changing directory: "/a" and "b" give "/a/b", but "/a" and
// "/b" give "/b". An empty side adds no slash.
std::string unir(const std::string& a, const std::string& b) {
  if (b.empty()) return a;
  if (!b.empty() && b[0] == '/') return b;
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// Lexical normalisation that keeps a relative path relative.
std::string normalizar_texto(const std::string& ruta) {
  if (!ruta.empty() && ruta[0] == '/') return fs::normalizar(ruta);
  std::vector<std::string> pila;
  size_t i = 0;
  while (i <= ruta.size()) {
    size_t fin = ruta.find('/', i);
    if (fin == std::string::npos) fin = ruta.size();
    std::string parte = ruta.substr(i, fin - i);
    if (parte == "..") {
      // A ".." removes the component before it, unless there is none or it is itself a kept "..".
      // "a/../../b" pushes and drops a, keeps the second "..", and gives "../b".
      if (!pila.empty() && pila.back() != "..")
        pila.pop_back();
      else
        pila.push_back(parte);
    } else if (!parte.empty() && parte != ".") {
      pila.push_back(parte);
    }
    i = fin + 1;
  }
  std::string r;
  for (const auto& p : pila) r += (r.empty() ? "" : "/") + p;
  // A path whose parts cancel out, such as "a/..", is the current folder, not an empty text.
  return r.empty() ? "." : r;
}

std::string nombre_final(const std::string& ruta) {
  std::string n = normalizar_texto(ruta);
  size_t barra = n.rfind('/');
  return barra == std::string::npos ? n : n.substr(barra + 1);
}

}  // namespace

Carpetas carpetas_del_usuario(const std::optional<std::string>& app_data) {
  Carpetas c;
  const char* h = std::getenv("HOME");
  // A relative $HOME is passed over as if it were unset, so home is absolute or absent.
  if (h != nullptr && h[0] == '/') {
    c.home = h;
  } else if (const passwd* pw = getpwuid(getuid());
             pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
    c.home = pw->pw_dir;
  }
  // May be null when no Desktop is configured. The text belongs to GLib and must not be freed; the
  // assignment below copies it.
  const char* escritorio = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (escritorio != nullptr && escritorio[0] == '/' && es_carpeta(escritorio)) c.desktop = escritorio;
  c.app_data = app_data;
  return c;
}

Respuesta ejecutar(const std::string& accion, const nlohmann::json& args, const Carpetas& carpetas) {
  if (auto nulo = nulo_en(args, {"path", "paths"}, accion)) return Respuesta::falla(*nulo);
  // A missing key and a value of another type both give nullopt, so the callers treat them alike.
  auto texto = [&](const char* clave) -> std::optional<std::string> {
    if (!args.is_object() || !args.contains(clave) || !args[clave].is_string()) return std::nullopt;
    return args[clave].get<std::string>();
  };
  if (accion == "resolve_directory") {
    auto cual = texto("directory");
    std::optional<std::string> base;
    // An empty optional compares unequal to each name, so a missing `directory` ends in the error
    // branch. That is why cual can be dereferenced further down.
    if (cual == "home")
      base = carpetas.home;
    else if (cual == "desktop")
      base = carpetas.desktop;
    else if (cual == "appData")
      base = carpetas.app_data;
    else
      return Respuesta::falla("unknown base directory");
    if (!base) return Respuesta::falla("the " + *cual + " folder was not found");
    auto resto = texto("path");
    // An absolute `path` replaces the base, through unir. Without `path` the base is returned as
    // it is, not normalised.
    return Respuesta::con(resto ? fs::normalizar(unir(*base, *resto)) : *base);
  }
  if (accion == "join" || accion == "resolve") {
    if (!args.is_object() || !args.contains("paths") || !args["paths"].is_array())
      return Respuesta::falla("invalid args `paths` for command `" + accion + "`");
    std::string r;
    // Folds the pieces from the left, so the last absolute one wins: "a", "/c" and "d" give
    // "/c/d".
    for (const auto& p : args["paths"]) {
      if (!p.is_string()) return Respuesta::falla("invalid args `paths` for command `" + accion + "`");
      r = unir(r, p.get<std::string>());
    }
    // An empty list also comes here and resolves to the working directory.
    if (accion == "resolve" && (r.empty() || r[0] != '/')) {
      std::error_code e;
      r = unir(std::filesystem::current_path(e).string(), r);
    }
    return Respuesta::con(normalizar_texto(r));
  }
  auto ruta = texto("path");
  if (!ruta) return Respuesta::falla("invalid args `path` for command `" + accion + "`");
  if (accion == "is_absolute") return Respuesta::con(!ruta->empty() && (*ruta)[0] == '/');
  if (accion == "normalize") return Respuesta::con(normalizar_texto(*ruta));
  if (accion == "basename") return Respuesta::con(nombre_final(*ruta));
  if (accion == "dirname") {
    std::string n = normalizar_texto(*ruta);
    size_t barra = n.rfind('/');
    if (barra == std::string::npos) return Respuesta::con(".");
    // The first slash is kept when it is the only one: the parent of "/a" is "/", not an empty
    // text.
    return Respuesta::con(barra == 0 ? "/" : n.substr(0, barra));
  }
  if (accion == "extname") {
    std::string n = nombre_final(*ruta);
    size_t punto = n.rfind('.');
    // A dot in first place marks a hidden file, not an extension, so ".bashrc" has none, while
    // "a.tar.gz" gives "gz".
    if (punto == std::string::npos || punto == 0) return Respuesta::falla("the path has no extension");
    return Respuesta::con(n.substr(punto + 1));
  }
  return Respuesta::falla("unknown command `" + accion + "`");
}

}  // namespace plugins::path
