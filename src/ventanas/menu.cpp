/*
 * Keeps the menu bar as plain data and acts on the item chosen from it. One fixed table holds the
 * full bar; the desktop bar is a filtered copy of it, so an item is added or renamed in one place.
 * Shortcuts are written once in the "CmdOrCtrl+Shift+S" style and translated to GTK's syntax on
 * request. A choice comes back as the item's id: two ids are handled here and any other goes as an
 * event to the focused window.
 */
#include "menu.h"

#include <cctype>

namespace menu {
namespace {

Item propio(std::string id, std::string titulo, std::string acelerador) {
  return {Item::propio, Sistema::ninguno, std::move(id), std::move(titulo), std::move(acelerador)};
}
Item del_sistema(Sistema cual, std::string titulo) {
  return {Item::sistema, cual, {}, std::move(titulo), {}};
}
Item separador() { return {Item::separador, Sistema::ninguno, {}, {}, {}}; }

}  // namespace

const std::vector<Submenu>& barra() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The ids "quit" and "carpeta-principal" must match the ones al_elegir compares.
  static const std::vector<Submenu> menu = {
      {"Tarvo Kelmot",
       false,
       {
           del_sistema(Sistema::acerca_de, "Acerca de Tarvo Kelmot"),
           separador(),
           del_sistema(Sistema::servicios, "Servicios"),
           separador(),
           del_sistema(Sistema::ocultar, "Ocultar Tarvo Kelmot"),
           del_sistema(Sistema::ocultar_otros, "Ocultar otros"),
           del_sistema(Sistema::mostrar_todo, "Mostrar todo"),
           separador(),
           propio("quit", "Salir de Tarvo Kelmot", "CmdOrCtrl+Q"),
       }},
      {"Archivo",
       false,
       {
           propio("new", "Nueva nota", "CmdOrCtrl+N"),
           propio("open", "Abrir…", "CmdOrCtrl+O"),
           separador(),
           propio("save-as", "Guardar como…", "CmdOrCtrl+Shift+S"),
       }},
      {"Editar",
       false,
       {
           propio("undo", "Deshacer", "CmdOrCtrl+Z"),
           propio("redo", "Rehacer", "CmdOrCtrl+Shift+Z"),
           separador(),
           // No shortcuts of ours: the web view handles these keys itself.
           del_sistema(Sistema::cortar, "Cortar"),
           del_sistema(Sistema::copiar, "Copiar"),
           del_sistema(Sistema::pegar, "Pegar"),
           del_sistema(Sistema::seleccionar_todo, "Seleccionar todo"),
           separador(),
           propio("find", "Buscar…", "CmdOrCtrl+F"),
           propio("find-next", "Buscar siguiente", "CmdOrCtrl+G"),
       }},
      {"Ventana",
       true,
       {
           del_sistema(Sistema::minimizar, "Minimizar"),
           del_sistema(Sistema::zoom, "Zoom"),
           del_sistema(Sistema::pantalla_completa, "Pantalla completa"),
           separador(),
           propio("carpeta-principal", "Carpeta principal", ""),
       }},
  };
  return menu;
}

bool tiene_equivalente(Sistema s) {
  switch (s) {
    case Sistema::servicios:
    case Sistema::ocultar:
    case Sistema::ocultar_otros:
    case Sistema::mostrar_todo:
      return false;
    // A new Sistema value lands here, so it stays in the desktop bar unless it is listed above.
    default:
      return true;
  }
}

std::vector<Submenu> barra_de_escritorio() {
  std::vector<Submenu> salida;
  for (const auto& sub : barra()) {
    Submenu copia{sub.titulo, sub.es_ventana, {}};
    for (const auto& item : sub.items) {
      if (item.clase == Item::sistema && !tiene_equivalente(item.cual)) continue;
      // Dropped items can leave separators leading or side by side. The first menu shrinks to
      // "Acerca de", one separator and "Salir".
      if (item.clase == Item::separador &&
          (copia.items.empty() || copia.items.back().clase == Item::separador))
        continue;
      copia.items.push_back(item);
    }
    // One pop is enough, since the loop never adds two separators in a row.
    if (!copia.items.empty() && copia.items.back().clase == Item::separador) copia.items.pop_back();
    salida.push_back(std::move(copia));
  }
  return salida;
}

// "CmdOrCtrl+Shift+S" gives "<Primary><Shift>s"; an empty text or an unknown part gives nullopt.
std::optional<std::string> acelerador_gtk(std::string_view acelerador) {
  if (acelerador.empty()) return std::nullopt;
  std::string modificadores;
  std::string tecla;
  std::size_t i = 0;
  // The <= lets a text ending in '+' reach an empty last part, which is refused; with <
  // "CmdOrCtrl+" would return a modifier without a key.
  while (i <= acelerador.size()) {
    std::size_t fin = acelerador.find('+', i);
    if (fin == std::string_view::npos) fin = acelerador.size();
    std::string_view parte = acelerador.substr(i, fin - i);
    bool ultima = fin == acelerador.size();
    if (ultima) {
      // The key must be a single letter or digit, so "F5" is refused.
      if (parte.size() != 1 || !std::isalnum(static_cast<unsigned char>(parte[0]))) return std::nullopt;
      tecla = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(parte[0]))));
    } else if (parte == "CmdOrCtrl") {
      modificadores += "<Primary>";
    } else if (parte == "Shift") {
      modificadores += "<Shift>";
    } else {
      return std::nullopt;
    }
    i = fin + 1;
  }
  return modificadores + tecla;
}

void al_elegir(ventanas::Ventanas& v, ventanas::Plataforma& p, const std::string& id) {
  (void)v;
  if (id == "carpeta-principal") {
    ventanas::mostrar_principal(p);
    return;
  }
  if (id == "quit") {
    ventanas::salir(p);
    return;
  }
  // With no focused window the choice is dropped.
  if (auto destino = ventanas::enfocada(p)) p.emitir(*destino, kEventoMenu, id);
}

}  // namespace menu
