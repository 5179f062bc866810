// The application menu: the table as the user sees it, its shortcuts, and where a choice goes.

#include "menu.h"

#include "app_falsa.h"

using menu::Item;

namespace {

// One row per entry, written out as the menu reads: "submenu | kind | id | title | shortcut".
std::vector<std::string> filas(const std::vector<menu::Submenu>& barra) {
  std::vector<std::string> salida;
  for (const auto& sub : barra) {
    // The window submenu is marked in its heading row, so the tables check that flag along with
    // the title.
    salida.push_back("# " + sub.titulo + (sub.es_ventana ? " (ventana)" : ""));
    for (const auto& i : sub.items) {
      if (i.clase == Item::separador) {
        salida.push_back("---");
      } else if (i.clase == Item::sistema) {
        // System entries are compared by title alone; an id or shortcut set on one would not show
        // in the row.
        salida.push_back("sistema | " + i.titulo);
      } else {
        salida.push_back(i.id + " | " + i.titulo + " | " + i.acelerador);
      }
    }
  }
  return salida;
}

// Both bars read the same from "Salir" on.
std::vector<std::string> con_el_resto(std::vector<std::string> cabeza) {
  // The list begins with an entry, not a heading, because "Salir" closes the application submenu.
  // The head passed in must therefore end inside that submenu.
  const std::vector<std::string> resto = {
      "quit | Salir de Tarvo Kelmot | CmdOrCtrl+Q",
      "# Archivo",
      "new | Nueva nota | CmdOrCtrl+N",
      "open | Abrir… | CmdOrCtrl+O",
      "---",
      "save-as | Guardar como… | CmdOrCtrl+Shift+S",
      "# Editar",
      "undo | Deshacer | CmdOrCtrl+Z",
      "redo | Rehacer | CmdOrCtrl+Shift+Z",
      "---",
      "sistema | Cortar",
      "sistema | Copiar",
      "sistema | Pegar",
      "sistema | Seleccionar todo",
      "---",
      "find | Buscar… | CmdOrCtrl+F",
      "find-next | Buscar siguiente | CmdOrCtrl+G",
      "# Ventana (ventana)",
      "sistema | Minimizar",
      "sistema | Zoom",
      "sistema | Pantalla completa",
      "---",
      "carpeta-principal | Carpeta principal | ",
  };
  cabeza.insert(cabeza.end(), resto.begin(), resto.end());
  return cabeza;
}

}  // namespace

TEST(MenuApp, TablaCompleta) {
  const std::vector<std::string> esperada = con_el_resto({
      "# Tarvo Kelmot",
      "sistema | Acerca de Tarvo Kelmot",
      "---",
      "sistema | Servicios",
      "---",
      "sistema | Ocultar Tarvo Kelmot",
      "sistema | Ocultar otros",
      "sistema | Mostrar todo",
      "---",
  });
  EXPECT_EQ(filas(menu::barra()), esperada);
}

TEST(MenuApp, BarraDeEscritorioSinItemsSinEquivalente) {
  // Compared with the full bar, the head loses the services entry, the hide and show entries and
  // their separators. Everything from "Salir" on must stay equal.
  const std::vector<std::string> esperada = con_el_resto({
      "# Tarvo Kelmot",
      "sistema | Acerca de Tarvo Kelmot",
      "---",
  });
  EXPECT_EQ(filas(menu::barra_de_escritorio()), esperada);
}

TEST(MenuApp, Atajos) {
  struct Caso {
    const char* de;
    std::optional<std::string> gtk;
  };
  // The key is lowered and Shift gets its own mark, so "CmdOrCtrl+Shift+S" becomes
  // "<Primary><Shift>s". Text that is empty, lacks the CmdOrCtrl prefix or names no key gives no
  // shortcut.
  const Caso casos[] = {
      {"CmdOrCtrl+Q", "<Primary>q"},
      {"CmdOrCtrl+Shift+S", "<Primary><Shift>s"},
      {"CmdOrCtrl+Shift+Z", "<Primary><Shift>z"},
      {"", std::nullopt},
      {"Alt+Q", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(menu::acelerador_gtk(c.de), c.gtk) << c.de;

  // Cut, Copy, Paste and Select All keep their keys in the web view: no shortcut of ours.
  std::set<std::string> atajos;
  for (const auto& sub : menu::barra())
    for (const auto& i : sub.items)
      if (auto a = menu::acelerador_gtk(i.acelerador)) atajos.insert(*a);
  for (const char* suya : {"<Primary>x", "<Primary>c", "<Primary>v", "<Primary>a"})
    EXPECT_EQ(atajos.count(suya), 0u) << suya;
  // There are eight entries with a shortcut: quit, new, open, save-as, undo, redo, find and
  // find-next. Because this is a set, two entries sharing a shortcut would make the count fall
  // short.
  EXPECT_EQ(atajos.size(), 8u);
}

TEST(MenuApp, EleccionVaALaVentanaEnfocada) {
  ventanas::Ventanas v;
  AppFalsa app;
  menu::al_elegir(v, app, "new");  // no window: dropped
  EXPECT_TRUE(app.emitidos.empty());

  app.ventanas = {"carpeta-2", "carpeta-10"};
  menu::al_elegir(v, app, "new");  // none focused, no main: first label in byte order
  // "carpeta-10" sorts before "carpeta-2" because '1' is less than '2'. The id travels as JSON,
  // hence the inner quotes.
  EXPECT_EQ(app.eventos_a("carpeta-10", "editor-menu"), (std::vector<std::string>{"\"new\""}));

  app.ventanas.push_back("main");
  // Still nothing has the focus, but main now exists and is preferred over the label order,
  // although it is last in the list.
  menu::al_elegir(v, app, "find");
  EXPECT_EQ(app.eventos_a("main", "editor-menu"), (std::vector<std::string>{"\"find\""}));

  app.con_foco = {"carpeta-2"};
  menu::al_elegir(v, app, "undo");
  EXPECT_EQ(app.eventos_a("carpeta-2", "editor-menu"), (std::vector<std::string>{"\"undo\""}));
  // Three of the four choices were delivered, once each. The one made with no window was not kept
  // for later.
  EXPECT_EQ(app.emitidos.size(), 3u);
}

TEST(MenuApp, CarpetaPrincipalYSalir) {
  ventanas::Ventanas v;
  AppFalsa app;
  app.ventanas = {"carpeta-1"};
  menu::al_elegir(v, app, "carpeta-principal");  // the main window was closed: made again
  EXPECT_EQ(app.ventanas, (std::vector<std::string>{"carpeta-1", "main"}));
  menu::al_elegir(v, app, "quit");
  // The first two actions come from creating the main window again, the other two from quitting,
  // which closes the windows in list order.
  EXPECT_EQ(app.acciones,
            (std::vector<std::string>{"oscuro:main", "material:main", "cerrar:carpeta-1", "cerrar:main"}));
  // These two choices are handled by the application and never sent to a page.
  EXPECT_TRUE(app.emitidos.empty());
  // With the list empty, quitting takes its other path and sets the exit code directly.
  app.ventanas.clear();
  menu::al_elegir(v, app, "quit");
  EXPECT_EQ(app.salida, 0);
}
