// Window creation: the main window, folder windows and the folder grants they get.
#include <iostream>

#include "componentes.h"
#include "primera_nota.h"
#include "utf8.h"
#include "ventanas_estado.h"

namespace ventanas {

namespace {

void vestir(Plataforma& p, const std::string& etiqueta) {
  p.tema_oscuro(etiqueta);
  p.material(etiqueta);
}

}  // namespace

std::string script_de_primera_nota(Ventanas& v, const std::string& etiqueta) {
  // The window opens its handed notes in order, the last one on show.
  std::optional<std::string> ruta = v.con([&](Estado& e) -> std::optional<std::string> {
    auto it = e.encargos.find(etiqueta);
    if (it == e.encargos.end() || it->second.empty()) return std::nullopt;
    // The note is only looked at, not removed: opened_files must still hand the whole list to the
    // page.
    return it->second.back();
  });
  if (!ruta) return {};
  auto nota = leer_primera_nota(*ruta);
  return nota ? script_primera_nota(*ruta, *nota) : std::string();
}

bool crear_principal(Plataforma& p, const std::string& script_inicial) {
  // An existing window counts as success, and script_inicial is then not run.
  if (p.existe(kPrincipal)) return true;
  auto def = p.config_principal();
  if (!def) return false;
  if (auto error = p.construir(*def, script_inicial.empty() ? std::nullopt : std::optional(script_inicial))) {
    std::cerr << "No pude abrir la ventana principal: " << *error << std::endl;
    return false;
  }
  vestir(p, kPrincipal);
  return true;
}

std::string script_de_carpeta(const std::string& carpeta) {
  // The path travels as JSON text, never spliced into source: any quote, backslash or line
  // break in a folder name stays data.
  nlohmann::json objeto = {{"carpeta", carpeta}};
  return "window.__TARVO_VENTANA__ = Object.freeze(" + objeto.dump() + ");";
}

std::optional<std::string> crear_ventana_de_carpeta(Ventanas& v, Plataforma& p, const std::string& etiqueta,
                                                    const std::string& carpeta) {
  // This check comes before the script is built because dump throws on invalid UTF-8.
  if (!base::utf8::valido(carpeta)) return std::string("la carpeta no tiene un nombre que se pueda escribir");
  auto def = p.config_principal();
  if (!def) return std::string("falta la configuración de la ventana");
  // The main window's configuration serves as the template; only the label, the title and perhaps
  // the position differ.
  def->etiqueta = etiqueta;
  def->titulo = nombre(carpeta);

  if (auto junto_a = enfocada(p); junto_a && p.existe(*junto_a)) {
    auto pos = p.posicion_fisica(*junto_a);
    auto escala = p.escala(*junto_a);
    // Dividing by the scale turns physical pixels into logical ones, and the 28 shifts the new
    // window so it does not cover the focused one. At scale 2, x = 300 gives 150 + 28 = 178.
    // Without a usable position or scale the template's position stays.
    if (pos && escala && *escala > 0) def->posicion = Posicion{pos->x / *escala + 28, pos->y / *escala + 28};
  }

  // The grant comes before the window, so the page has access to its folder from its first script
  // on.
  if (auto error = permitir_carpeta(v, p, etiqueta, carpeta)) return error;
  if (auto error = p.construir(*def, script_de_carpeta(carpeta) + script_de_primera_nota(v, etiqueta)))
    return error;
  vestir(p, etiqueta);
  return std::nullopt;
}

const std::vector<std::string>& permisos_de_carpeta() {
  static const std::vector<std::string> lista = {
      "fs:allow-read-text-file", "fs:allow-write-text-file", "fs:allow-read-file", "fs:allow-write-file",
      "fs:allow-read-dir",       "fs:allow-lstat",           "fs:allow-mkdir",     "fs:allow-exists",
      "fs:allow-remove",         "fs:allow-rename"};
  return lista;
}

std::vector<std::string> alcance_de(const std::string& carpeta) {
  std::vector<std::string> rutas = {carpeta};
  std::string r = real(carpeta);
  // When the resolved path differs from the given one, both are granted, since the page may use
  // either spelling.
  if (!misma_ruta(r, carpeta)) rutas.push_back(r);
  std::vector<std::string> patrones;
  for (const auto& ruta : rutas) {
    // The patterns end up as JSON text, which cannot carry invalid UTF-8.
    if (!base::utf8::valido(ruta)) continue;
    std::string e = base::escapar_patron(ruta);
    patrones.push_back(e);
    std::string sin_barra = e;
    while (!sin_barra.empty() && sin_barra.back() == '/') sin_barra.pop_back();
    patrones.push_back(sin_barra + "/**");
  }
  return patrones;
}

std::optional<std::string> permitir_carpeta(Ventanas& v, Plataforma& p, const std::string& etiqueta,
                                            const std::string& carpeta) {
  // A NUL cannot occur in a path, so it separates label and folder without ambiguity: "a" with
  // "/b/c" never gives the key of another pair.
  const std::string clave = etiqueta + std::string(1, '\0') + base::utf8::con_reemplazo(carpeta);
  // The key and its count are taken in one hold, so two grants at once never share an id.
  auto [nueva, cuenta] = v.con([&](Estado& e) {
    bool insertada = e.permisos.insert(clave).second;
    return std::pair<bool, std::size_t>(insertada, e.permisos.size());
  });
  // The same folder was already granted to this window, so no second capability is added.
  if (!nueva) return std::nullopt;

  std::vector<std::string> permitidos = alcance_de(carpeta);
  std::vector<std::string> adjuntos;
  for (const auto& patron : permitidos)
    if (patron.size() >= 3 && patron.compare(patron.size() - 3, 3, "/**") == 0)
      adjuntos.push_back(patron + "/*_files/**");

  Capacidad c;
  c.id = "carpeta-de-" + etiqueta + "-" + std::to_string(cuenta);
  c.ventana = etiqueta;
  for (const auto& nombre_permiso : permisos_de_carpeta())
    c.permisos.push_back({nombre_permiso, permitidos, {}});
  // Opening is limited to the contents of "_files" folders; the file permissions above cover the
  // whole folder.
  c.permisos.push_back({"opener:allow-open-path", adjuntos, {}});
  c.carpeta = carpeta;

  if (auto error = p.agregar_capacidad(c)) {
    // The key is taken back so that a later call tries again instead of assuming the grant exists.
    v.con([&](Estado& e) { e.permisos.erase(clave); });
    return error;
  }
  return std::nullopt;
}

nlohmann::ordered_json a_json(const Capacidad& c) {
  // Starting from array() keeps an empty list as [] where a default value would be null; the
  // ordered type keeps keys in the order written.
  nlohmann::ordered_json permisos = nlohmann::ordered_json::array();
  for (const auto& permiso : c.permisos) {
    nlohmann::ordered_json allow = nlohmann::ordered_json::array();
    // The double braces make an object with one key; a single pair would become an array of two
    // strings.
    for (const auto& patron : permiso.permitidos) allow.push_back({{"path", patron}});
    nlohmann::ordered_json deny = nlohmann::ordered_json::array();
    for (const auto& patron : permiso.negados) deny.push_back({{"path", patron}});
    permisos.push_back({{"identifier", permiso.nombre}, {"allow", allow}, {"deny", deny}});
  }
  return {{"identifier", c.id}, {"windows", {c.ventana}}, {"permissions", permisos}};
}

std::string nombre(const std::string& carpeta) {
  auto partes = base::componentes(carpeta);
  if (!partes.empty()) {
    std::string_view ultima = partes.back();
    // "/datos/Notas" gives "Notas". The root, a path ending in ".." or an invalid last part has no
    // usable name, so the whole path is shown with its invalid bytes replaced.
    if (ultima != "/" && ultima != ".." && base::utf8::valido(ultima)) return std::string(ultima);
  }
  return base::utf8::con_reemplazo(carpeta);
}

}  // namespace ventanas
