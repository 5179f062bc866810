#pragma once
// The application menu as data (submenus, items, ids, titles, shortcuts) and what a chosen item
// does. The GTK side only renders this table; tests compare it item by item.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ventanas_estado.h"

namespace menu {

// Items that the system provides (they act on the window or the application by themselves).
enum class Sistema {
  ninguno,
  acerca_de,
  servicios,
  ocultar,
  ocultar_otros,
  mostrar_todo,
  cortar,
  copiar,
  pegar,
  seleccionar_todo,
  minimizar,
  zoom,
  pantalla_completa,
};

struct Item {
  enum Clase { propio, sistema, separador };
  Clase clase = propio;
  Sistema cual = Sistema::ninguno;
  std::string id;  // own items only
  std::string titulo;
  std::string acelerador;  // own items: "CmdOrCtrl+…" or "" for none; system items: ""
  bool operator==(const Item&) const = default;
};

struct Submenu {
  std::string titulo;
  bool es_ventana = false;  // the system's Window menu
  std::vector<Item> items;
  bool operator==(const Submenu&) const = default;
};

inline constexpr const char* kEventoMenu = "editor-menu";

// The whole menu bar, in order.
const std::vector<Submenu>& barra();

// The bar as this desktop can show it: system items without a counterpart here (Services, Hide,
// Hide Others, Show All) are left out, and separators that would then stand together, or first
// or last, are merged away.
std::vector<Submenu> barra_de_escritorio();
bool tiene_equivalente(Sistema s);

// "CmdOrCtrl+Shift+S" -> "<Primary><Shift>s"; none for "" or a key this table does not use.
std::optional<std::string> acelerador_gtk(std::string_view acelerador);

// A chosen own item: "carpeta-principal" shows the main window, "quit" closes every window (or
// exits at once with none), anything else goes as "editor-menu" to the focused window, else
// "main", else the first label in byte order.
void al_elegir(ventanas::Ventanas& v, ventanas::Plataforma& p, const std::string& id);

}  // namespace menu
