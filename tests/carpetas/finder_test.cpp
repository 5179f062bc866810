/*
 * Checks which paths finder::reveal_in_finder agrees to show, in what form it hands them on, and
 * which code it answers otherwise. Each test builds its own small tree of notes, outside files and
 * links under the temporary home. The first two tests pass a recorder in place of the file
 * manager, so they can see what was asked and choose the reply. The last one goes through
 * finder::mostrar_en_carpeta to a fake manager on a private D-Bus.
 */
#include <gtest/gtest.h>

#include "entorno_temporal.h"
#include "finder_reglas.h"
#include "gestor_falso.h"
#include "glib_ptr.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the file manager. The function from mostrar() keeps a pointer to this object, so
// the object must outlive it, and it reads respuesta at the moment of the call.
struct Registro {
  std::vector<fs::path> mostrados;
  finder::Mostrado respuesta{true, {}};
  finder::Mostrar mostrar() {
    return [this](const fs::path& p) {
      mostrados.push_back(p);
      return respuesta;
    };
  }
};

struct Arbol {
  fs::path notas, afuera, enlace_a_notas;
};

// The name must be new within the process, because create_symlink throws when the link already
// exists. One link leads from inside the notes to an outside file, the other reaches the notes
// folder by a second path.
Arbol armar(const std::string& nombre) {
  fs::path caso = prueba::casa() / nombre;
  Arbol a{caso / "Notas", prueba::base() / (nombre + "-afuera"), caso / "Enlace"};
  prueba::escribir(a.notas / "a.md", "a");
  prueba::escribir(a.notas / "sub" / "s.md", "s");
  prueba::escribir(a.afuera / "fuera.md", "f");
  fs::create_symlink(a.afuera / "fuera.md", a.notas / "sale.md");
  fs::create_symlink(a.notas, a.enlace_a_notas);
  return a;
}

// The call as a folder window makes it. The false is what separates it from the main window, whose
// cases below pass true.
finder::Llamada carpeta(const fs::path& root) { return {root, false, prueba::casa(), nullptr}; }

}  // namespace

TEST(Finder, TableOfReveals) {
  Arbol a = armar("revelar");
  const std::string n = a.notas.string();
  struct Caso {
    const char* nombre;
    finder::Llamada llamada;
    std::string path;
    std::string codigo;  // "" when it is revealed
    fs::path mostrado;
  };
  // Some rows look alike but differ in the rule. "sub/../a.md" resolves to a note inside and is
  // still refused. A root given through a link is accepted, but the path shown is the real one.
  // Outside the home, a folder window needs nothing more, while the main window needs its scope
  // function to answer true.
  const Caso casos[] = {
      {"una nota", carpeta(a.notas), n + "/a.md", "", a.notas / "a.md"},
      {"una subcarpeta", carpeta(a.notas), n + "/sub", "", a.notas / "sub"},
      {"nota borrada", carpeta(a.notas), n + "/borrada.md", "missing", {}},
      {"dentro de un archivo", carpeta(a.notas), n + "/a.md/x", "missing", {}},
      {"carpeta de la ventana borrada",
       carpeta(a.notas.parent_path() / "NoEsta"),
       a.notas.parent_path().string() + "/NoEsta/a.md",
       "missing",
       {}},
      {"con .. que queda adentro", carpeta(a.notas), n + "/sub/../a.md", "unavailable", {}},
      {"enlace que sale", carpeta(a.notas), n + "/sale.md", "unavailable", {}},
      {"carpeta por un enlace", carpeta(a.enlace_a_notas), a.enlace_a_notas.string() + "/sub/s.md", "",
       a.notas / "sub" / "s.md"},
      {"main sin carpeta", {std::nullopt, true, prueba::casa(), nullptr}, n + "/a.md", "unavailable", {}},
      {"relativa", carpeta(a.notas), "Notas/a.md", "unavailable", {}},
      {"la carpeta misma", carpeta(a.notas), n, "unavailable", {}},
      {"afuera de la carpeta", carpeta(a.notas / "sub"), n + "/a.md", "unavailable", {}},
      {"main dentro de la casa", {a.notas, true, prueba::casa(), nullptr}, n + "/a.md", "", a.notas / "a.md"},
      {"main afuera de la casa",
       {a.afuera, true, prueba::casa(), [](const fs::path&) { return false; }},
       a.afuera.string() + "/fuera.md",
       "unavailable",
       {}},
      {"main afuera pero en su alcance",
       {a.afuera, true, prueba::casa(), [](const fs::path&) { return true; }},
       a.afuera.string() + "/fuera.md",
       "",
       a.afuera / "fuera.md"},
      {"main sin casa", {a.notas, true, std::nullopt, nullptr}, n + "/a.md", "unavailable", {}},
      {"ventana de carpeta afuera de la casa", carpeta(a.afuera), a.afuera.string() + "/fuera.md", "",
       a.afuera / "fuera.md"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // A fresh recorder for each row, so the count of one below belongs to this row alone.
    Registro registro;
    Resultado r = finder::reveal_in_finder(caso.path, caso.llamada, registro.mostrar());
    if (caso.codigo.empty()) {
      EXPECT_EQ(r, Resultado::ok());
      ASSERT_EQ(registro.mostrados.size(), 1u);
      EXPECT_EQ(registro.mostrados[0], caso.mostrado);
    } else {
      EXPECT_EQ(r, Resultado::falla(caso.codigo));
      // A refusal has to come before the file manager is asked, not after.
      EXPECT_TRUE(registro.mostrados.empty());
    }
  }
}

TEST(Finder, TheFileManagersFailureBecomesACode) {
  Arbol a = armar("revelar-falla");
  Registro registro;
  registro.respuesta = {false, {}};
  EXPECT_EQ(finder::reveal_in_finder(a.notas.string() + "/a.md", carpeta(a.notas), registro.mostrar()),
            Resultado::falla("unavailable"));
  // The note exists, so "missing" can come only from the manager's own error. No error code, or
  // any permission error, gives "unavailable".
  registro.respuesta = {false, std::make_error_code(std::errc::no_such_file_or_directory)};
  EXPECT_EQ(finder::reveal_in_finder(a.notas.string() + "/a.md", carpeta(a.notas), registro.mostrar()),
            Resultado::falla("missing"));
  registro.respuesta = {false, std::make_error_code(std::errc::permission_denied)};
  EXPECT_EQ(finder::reveal_in_finder(a.notas.string() + "/a.md", carpeta(a.notas), registro.mostrar()),
            Resultado::falla("unavailable"));
}

TEST(Finder, AskTheSessionsFileManagerForTheCanonicalEntry) {
  Arbol a = armar("revelar-dbus");
  base::GPtr<GTestDBus> bus(g_test_dbus_new(G_TEST_DBUS_NONE));
  // Starts a private bus and points DBUS_SESSION_BUS_ADDRESS at it, so the code under test
  // connects here and not to the user's session.
  g_test_dbus_up(bus.get());

  // Nobody answers yet: the reveal is unavailable.
  EXPECT_EQ(finder::reveal_in_finder(a.enlace_a_notas.string() + "/a.md", carpeta(a.enlace_a_notas),
                                     finder::mostrar_en_carpeta),
            Resultado::falla("unavailable"));
  {
    // The inner block ends the fake manager's life before the bus is taken down.
    prueba::GestorFalso gestor(g_test_dbus_get_bus_address(bus.get()));
    EXPECT_EQ(finder::reveal_in_finder(a.enlace_a_notas.string() + "/a.md", carpeta(a.enlace_a_notas),
                                       finder::mostrar_en_carpeta),
              Resultado::ok());
    EXPECT_EQ(gestor.vistas(), std::vector<std::string>{"file://" + (a.notas / "a.md").string()});
  }
  g_test_dbus_down(bus.get());
}
