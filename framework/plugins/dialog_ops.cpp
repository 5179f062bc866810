/*
 * Turns the page's loosely typed arguments into a Pedido and works out what the chooser should
 * open on. leer_pedido checks the action and arguments first and answers with either a filled
 * request or an error text. inicio_de later takes that request and looks at the disk to split the
 * default path into folder, file and proposed name. patron_de_extension supplies the globs for the
 * request's filters.
 */
#include "dialog_ops.h"

#include <sys/stat.h>

#include <cctype>

namespace plugins::dialog {

std::variant<Pedido, std::string> leer_pedido(const std::string& accion, const nlohmann::json& args) {
  if (accion != "open" && accion != "save") return "unknown command `" + accion + "`";
  if (!args.is_object() && !args.is_null()) return "invalid args for command `" + accion + "`";
  if (auto nulo = nulo_en(args, {"defaultPath"}, accion)) return *nulo;
  // Null arguments become an empty object, so the lookups below need no special case.
  nlohmann::json a = args.is_object() ? args : nlohmann::json::object();
  // A missing key or a value that is not a boolean counts as false rather than as an error.
  auto bandera = [&](const char* clave) {
    return a.contains(clave) && a[clave].is_boolean() && a[clave].get<bool>();
  };
  Pedido p;
  p.guardar = accion == "save";
  // `directory` is ignored for a save, and a save can create folders whatever the page sent.
  p.carpeta = !p.guardar && bandera("directory");
  p.crear_carpetas = p.guardar || bandera("canCreateDirectories");
  if (bandera("multiple")) return "choosing several entries is not supported";
  if (a.contains("title") && a["title"].is_string()) p.titulo = a["title"].get<std::string>();
  // An empty path is left as none; inicio_de relies on this when it reads the first character.
  if (a.contains("defaultPath") && a["defaultPath"].is_string() &&
      !a["defaultPath"].get<std::string>().empty())
    p.ruta_por_omision = a["defaultPath"].get<std::string>();
  if (a.contains("filters") && a["filters"].is_array()) {
    for (const auto& f : a["filters"]) {
      // One malformed filter rejects the whole request, while an extension that is not a string is
      // just dropped.
      if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array())
        return "invalid args `filters` for command `" + accion + "`";
      Filtro filtro;
      if (f.contains("name") && f["name"].is_string()) filtro.nombre = f["name"].get<std::string>();
      for (const auto& e : f["extensions"])
        if (e.is_string()) filtro.extensiones.push_back(e.get<std::string>());
      p.filtros.push_back(std::move(filtro));
    }
  }
  return p;
}

// Characters that are neither letters nor glob signs pass unchanged: "tar.gz" gives
// "*.[tT][aA][rR].[gG][zZ]". A "?" becomes "[?]", so it matches only itself.
std::string patron_de_extension(const std::string& extension) {
  std::string r = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      r += '[';
      r += static_cast<char>(std::tolower(c));
      r += static_cast<char>(std::toupper(c));
      r += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      r += '[';
      r += static_cast<char>(c);
      r += ']';
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

const std::vector<std::string>& acciones_concedidas() {
  static const std::vector<std::string> acciones = {
      "read_text_file", "write_text_file", "read_file", "write_file", "read_dir",
      "lstat",          "mkdir",           "exists",    "remove",     "rename"};
  return acciones;
}

// With "/home/x/notes.md", where only the folder exists, a save gets carpeta "/home/x" and nombre
// "notes.md"; an open gets the folder alone.
Inicio inicio_de(const Pedido& p) {
  Inicio i;
  if (!p.ruta_por_omision) return i;
  const std::string& r = *p.ruta_por_omision;
  struct stat st {};
  // A relative path has no folder to show, so a save uses all of it as the name and an open
  // ignores it.
  if (r[0] != '/') {
    if (p.guardar) i.nombre = r;
    return i;
  }
  if (::stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    i.carpeta = r;
    return i;
  }
  size_t barra = r.rfind('/');
  // For "/a.md" the slash is at 0 and the substring would be empty, so the root is named outright.
  std::string padre = barra == 0 ? "/" : r.substr(0, barra);
  if (::stat(padre.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) i.carpeta = padre;
  if (p.guardar)
    i.nombre = r.substr(barra + 1);
  else if (::stat(r.c_str(), &st) == 0)
    i.archivo = r;
  return i;
}

}  // namespace plugins::dialog
