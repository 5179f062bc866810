/*
 * Tests two decisions about the notes folder: whether a requested path may be granted, and whether
 * a folder window is naming its own folder. Both run as tables over real folders and symbolic
 * links, because the answers depend on where a path leads and not only on its text. Granting goes
 * through a callback, which lets the test see what was granted and simulate a refusal.
 */
#include <gtest/gtest.h>

#include "carpeta_notas_reglas.h"
#include "entorno_temporal.h"

namespace fs = std::filesystem;

// Links are judged by their target: one outside that leads into the home is granted, and one
// inside that leads out is refused. Relative paths and paths with ".." are refused even when they
// would lead to the notes folder. A missing or nonexistent home refuses everything as being
// outside.
TEST(CarpetaNotas, TableOfGrants) {
  fs::path casa = prueba::casa();
  fs::path notas = casa / "permisos" / "Notas";
  fs::path afuera = prueba::base() / "permisos-afuera";
  prueba::escribir(notas / "a.md", "a");
  prueba::escribir(afuera / "x.md", "x");
  fs::create_symlink(notas, afuera / "EnlaceANotas");
  fs::create_symlink(afuera, casa / "permisos" / "EnlaceAfuera");

  const std::string dentro = "La carpeta de notas tiene que estar dentro de tu carpeta personal.";
  const std::string no_encuentro = "No encuentro la carpeta de notas.";
  struct Caso {
    const char* nombre;
    std::string path;
    std::optional<fs::path> home;
    bool concede;
    std::string frase;  // "" when granted
  };
  const Caso casos[] = {
      {"la casa misma", casa.string(), casa, true, ""},
      {"una carpeta de la casa", notas.string(), casa, true, ""},
      {"con barra final", notas.string() + "/", casa, true, ""},
      {"enlace de afuera hacia la casa", (afuera / "EnlaceANotas").string(), casa, true, ""},
      {"enlace de la casa hacia afuera", (casa / "permisos/EnlaceAfuera").string(), casa, true, dentro},
      {"afuera", afuera.string(), casa, true, dentro},
      {"la raíz", "/", casa, true, dentro},
      {"un archivo", (notas / "a.md").string(), casa, true, no_encuentro},
      {"no existe", (notas / "nada").string(), casa, true, no_encuentro},
      {"relativa", "permisos/Notas", casa, true, no_encuentro},
      {"con ..", notas.string() + "/../Notas", casa, true, no_encuentro},
      {"sin casa", notas.string(), std::nullopt, true, dentro},
      {"la casa no existe", notas.string(), prueba::base() / "no-hay-casa", true, dentro},
      {"el permiso no se pudo agregar", notas.string(), casa, false, no_encuentro},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    std::vector<std::string> concedidas;
    // Records each attempt before answering, so a refused grant still shows up in the list.
    auto permitir = [&](const std::string& c) {
      concedidas.push_back(c);
      return caso.concede;
    };
    Resultado r = carpeta_notas::notes_folder_allow(caso.path, caso.home, permitir);
    if (caso.frase.empty()) {
      EXPECT_EQ(r, Resultado::ok());
      // Granted under the text the caller sent.
      EXPECT_EQ(concedidas, std::vector<std::string>{caso.path});
    } else {
      EXPECT_EQ(r, Resultado::falla(caso.frase));
      // When the callback itself refuses, it has been called and the list holds the path. In the
      // other refusals the path must be rejected before any grant is attempted.
      if (caso.concede) {
        EXPECT_TRUE(concedidas.empty());
      }
    }
  }
}

// The window's folder matches with a trailing slash or through a link, but its parents, neighbours
// and subfolders do not. The s suffix in the null row matters: it makes a one-byte string, whereas
// a plain "\0" literal would append nothing and the path would equal the window's own.
TEST(CarpetaNotas, AFolderWindowMayNameOnlyItsOwnFolder) {
  using namespace std::string_literals;
  fs::path casa = prueba::casa();
  fs::path propia = casa / "propia" / "Otra";
  prueba::escribir(propia / "a.md", "a");
  prueba::escribir(casa / "propia" / "Vecina" / "b.md", "b");
  fs::create_symlink(propia, casa / "propia" / "EnlaceAOtra");
  const std::optional<std::string> suya = propia.string();
  struct Caso {
    const char* nombre;
    std::string path;
    bool vale;
  };
  const Caso casos[] = {
      {"la suya", propia.string(), true},
      {"la suya con barra", propia.string() + "/", true},
      {"la suya por un enlace", (casa / "propia/EnlaceAOtra").string(), true},
      {"la casa", casa.string(), false},
      {"la de arriba", (casa / "propia").string(), false},
      {"una vecina", (casa / "propia/Vecina").string(), false},
      {"una de adentro", (propia / "sub").string(), false},
      {"la suya con ..", propia.string() + "/../Otra", false},
      {"la suya relativa", "propia/Otra", false},
      {"la suya con un nulo", propia.string() + "\0"s, false},
      {"la raíz", "/", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(carpeta_notas::es_la_carpeta_propia(c.path, suya), c.vale);
  }
  // A window with no folder of its own is not a folder window.
  EXPECT_FALSE(carpeta_notas::es_la_carpeta_propia(propia.string(), std::nullopt));
}
