/*
 * Checks how a program started from a folder with an older name moves that folder to the current
 * name and runs again from there. decidir works out the move from the executable's path alone;
 * al_arrancar then renames, executes the new copy and, if that fails, moves the folder back. The
 * first tests drive these steps through a fake Sistema. The last ones copy the helper program into
 * temporary folders as tarvo-editor, run it, and read from its JSON output where it ended up and
 * with which arguments.
 */
#include "nombre_de_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "procesos.h"

namespace fs = std::filesystem;
using prueba::Carpeta;

namespace {

// mudanza holds the old and the new folder, in that order; nullopt means the path must not lead to
// a move.
struct CasoDecidir {
  const char* ejecutable;
  std::optional<std::pair<const char*, const char*>> mudanza;
};

// The folder directly holding the program decides, and its name must match exactly, case included.
// The file must be called tarvo-editor, so a path that ends in " (deleted)", as Linux reports a
// removed executable, does not count, and the path must be absolute. The hyphenated names count
// just under a folder called lib: /opt/lib/tarvo-lorquenda moves, /opt/tarvo-editor does not. In a
// move the last folder changes and its parent stays.
TEST(NombreDeApp, OnlyAnOlderProgramFolderMoves) {
  const CasoDecidir casos[] = {
      {"/opt/Tarvo Editor/tarvo-editor", {{"/opt/Tarvo Editor", "/opt/Tarvo Kelmot"}}},
      {"/home/ana/Programas/Tarvo Lorquenda/tarvo-editor",
       {{"/home/ana/Programas/Tarvo Lorquenda", "/home/ana/Programas/Tarvo Kelmot"}}},
      {"/Tarvo Editor/tarvo-editor", {{"/Tarvo Editor", "/Tarvo Kelmot"}}},
      {"/opt/Tarvo Kelmot/tarvo-editor", std::nullopt},
      {"/opt/tarvo editor/tarvo-editor", std::nullopt},
      {"/opt/TARVO LORQUENDA/tarvo-editor", std::nullopt},
      {"/opt/Tarvo Editor.app/tarvo-editor", std::nullopt},
      {"/opt/Tarvo Editor/otro-programa", std::nullopt},
      {"/opt/Tarvo Editor/bin/tarvo-editor", std::nullopt},
      {"/opt/Tarvo Editor/tarvo-editor (deleted)", std::nullopt},
      {"/usr/bin/tarvo-editor", std::nullopt},
      {"Tarvo Editor/tarvo-editor", std::nullopt},
      // An installation's folder under <prefix>/lib.
      {"/home/ana/.local/lib/tarvo-editor/tarvo-editor",
       {{"/home/ana/.local/lib/tarvo-editor", "/home/ana/.local/lib/tarvo-kelmot"}}},
      {"/opt/lib/tarvo-lorquenda/tarvo-editor", {{"/opt/lib/tarvo-lorquenda", "/opt/lib/tarvo-kelmot"}}},
      {"/opt/lib/tarvo-kelmot/tarvo-editor", std::nullopt},
      {"/opt/tarvo-editor/tarvo-editor", std::nullopt},
      {"/opt/lib/Tarvo-Editor/tarvo-editor", std::nullopt},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.ejecutable);
    const auto m = nombre_de_app::decidir(caso.ejecutable);
    ASSERT_EQ(m.has_value(), caso.mudanza.has_value());
    // Both sides are empty here, so there is nothing more to compare.
    if (!m) continue;
    EXPECT_EQ(m->vieja, fs::path(caso.mudanza->first));
    EXPECT_EQ(m->nueva, fs::path(caso.mudanza->second));
    EXPECT_EQ(m->ejecutable_nuevo(), fs::path(caso.mudanza->second) / "tarvo-editor");
  }
}

// The new image never returns; the fake stands for that with this exception.
struct Reemplazado {};

// Records what al_arrancar asks for without touching the disk. By default renames succeed, the
// folder counts as installed and the exec works.
struct SistemaFalso : nombre_de_app::Sistema {
  std::optional<fs::path> exe;
  std::vector<std::error_code> respuestas_renombrar;  // one per call, in order; then success
  std::optional<std::error_code> fallo_ejecutar;      // none: the exec "succeeds"

  std::vector<std::pair<fs::path, fs::path>> movidas;
  std::vector<std::pair<fs::path, std::vector<std::string>>> ejecutadas;
  std::vector<std::string> avisos;

  bool es_instalada = true;

  std::optional<fs::path> ejecutable() override { return exe; }
  bool instalada(const fs::path&) override { return es_instalada; }
  std::error_code renombrar(const fs::path& desde, const fs::path& hasta) override {
    movidas.emplace_back(desde, hasta);
    // The current call is already in movidas, so its answer sits at size minus one: the first call
    // reads answer 0. Calls beyond the list succeed.
    return movidas.size() <= respuestas_renombrar.size() ? respuestas_renombrar[movidas.size() - 1]
                                                         : std::error_code{};
  }
  std::error_code ejecutar(const fs::path& programa, const std::vector<std::string>& argumentos) override {
    ejecutadas.emplace_back(programa, argumentos);
    // A successful exec does not come back, so returning a success code here would let al_arrancar
    // run on into code that in reality is reached after a failure.
    if (!fallo_ejecutar) throw Reemplazado{};
    return *fallo_ejecutar;
  }
  void avisar(const std::string& renglon) override { avisos.push_back(renglon); }
};

// Holds an option, a name with spaces and an empty argument, which would be split or lost if the
// arguments were joined into one command line.
const std::vector<std::string> kArgs = {"--x", "nota con espacios.md", ""};

// The order is rename first, then exec from the new folder. Leaving through the exception proves
// the exec was reached, and the single entry in movidas proves the folder was not moved back.
TEST(NombreDeApp, MovesThenRunsTheNewCopyWithTheSameArguments) {
  SistemaFalso s;
  s.exe = "/opt/Tarvo Editor/tarvo-editor";
  EXPECT_THROW(nombre_de_app::al_arrancar(s, kArgs), Reemplazado);
  ASSERT_EQ(s.movidas.size(), 1u);
  EXPECT_EQ(s.movidas[0], std::make_pair(fs::path("/opt/Tarvo Editor"), fs::path("/opt/Tarvo Kelmot")));
  ASSERT_EQ(s.ejecutadas.size(), 1u);
  EXPECT_EQ(s.ejecutadas[0].first, fs::path("/opt/Tarvo Kelmot/tarvo-editor"));
  EXPECT_EQ(s.ejecutadas[0].second, kArgs);
  EXPECT_TRUE(s.avisos.empty());
}

// When the rename is refused, al_arrancar simply returns and the program carries on from its old
// folder. Nothing is executed, since no copy of it was put under the new name.
TEST(NombreDeApp, ARefusedMoveRunsOnSilently) {
  SistemaFalso s;
  s.exe = "/opt/Tarvo Lorquenda/tarvo-editor";
  s.respuestas_renombrar = {std::make_error_code(std::errc::file_exists)};
  nombre_de_app::al_arrancar(s, kArgs);
  EXPECT_EQ(s.movidas.size(), 1u);
  EXPECT_TRUE(s.ejecutadas.empty());
  EXPECT_TRUE(s.avisos.empty());
}

// Once the folder has moved, a failed exec would leave the running program in a folder other than
// the one it was started from, so a second rename undoes the first. The notice names the exec
// error in both rounds, even when the way back fails too.
TEST(NombreDeApp, AFailedStartMovesTheFolderBackAndSaysSo) {
  for (const bool vuelta_falla : {false, true}) {
    SCOPED_TRACE(vuelta_falla);
    SistemaFalso s;
    s.exe = "/opt/Tarvo Editor/tarvo-editor";
    s.fallo_ejecutar = std::error_code(ENOEXEC, std::system_category());
    // The first answer is success, so the move itself goes through; the second refuses the return.
    if (vuelta_falla) s.respuestas_renombrar = {{}, std::make_error_code(std::errc::permission_denied)};
    nombre_de_app::al_arrancar(s, kArgs);
    ASSERT_EQ(s.movidas.size(), 2u);
    EXPECT_EQ(s.movidas[1], std::make_pair(fs::path("/opt/Tarvo Kelmot"), fs::path("/opt/Tarvo Editor")));
    ASSERT_EQ(s.avisos.size(), 1u);
    // The system's message for ENOEXEC varies with platform and language, so the expected text is
    // built from the same error code.
    EXPECT_EQ(s.avisos[0], "No se pudo volver a abrir Tarvo Kelmot: " +
                               std::error_code(ENOEXEC, std::system_category()).message());
  }
}

// With no path there is nothing to decide on, and the other two are folders decidir leaves alone.
// al_arrancar must return without a rename, an exec or a notice.
TEST(NombreDeApp, NothingHappensWithoutAnExecutablePathOrOutsideAnOlderFolder) {
  for (const std::optional<fs::path>& exe :
       {std::optional<fs::path>{}, std::optional<fs::path>{"/opt/Tarvo Kelmot/tarvo-editor"},
        std::optional<fs::path>{"/usr/bin/tarvo-editor"}}) {
    SistemaFalso s;
    s.exe = exe;
    nombre_de_app::al_arrancar(s, kArgs);
    EXPECT_TRUE(s.movidas.empty());
    EXPECT_TRUE(s.ejecutadas.empty());
    EXPECT_TRUE(s.avisos.empty());
  }
}

// A folder under lib could belong to something else, so its name is not enough and instalada has
// to agree. The same fake serves both halves: the first call leaves no trace, so the one move
// counted at the end comes from the second.
TEST(NombreDeApp, AnInstallationsFolderMovesOnlyWhenInstalled) {
  SistemaFalso s;
  s.exe = "/p/lib/tarvo-editor/tarvo-editor";
  s.es_instalada = false;
  nombre_de_app::al_arrancar(s, kArgs);
  EXPECT_TRUE(s.movidas.empty());
  s.es_instalada = true;
  EXPECT_THROW(nombre_de_app::al_arrancar(s, kArgs), Reemplazado);
  ASSERT_EQ(s.movidas.size(), 1u);
  EXPECT_EQ(s.movidas[0], std::make_pair(fs::path("/p/lib/tarvo-editor"), fs::path("/p/lib/tarvo-kelmot")));
}

// A plain POSIX rename may replace an empty target folder; this one must refuse a taken name with
// file_exists. Both folders hold a file with different text, so a swap, a merge or an overwrite
// would show. A returned error code that tests false means success.
TEST(NombreDeApp, RenameNeverReplaces) {
  Carpeta tmp;
  fs::create_directory(tmp / "a");
  prueba::escribir(tmp / "a" / "dato", "viejo");
  fs::create_directory(tmp / "b");
  prueba::escribir(tmp / "b" / "dato", "nuevo");
  EXPECT_EQ(nombre_de_app::renombrar(tmp / "a", tmp / "b"), std::errc::file_exists);
  EXPECT_EQ(prueba::leer(tmp / "b" / "dato"), "nuevo");
  EXPECT_EQ(prueba::leer(tmp / "a" / "dato"), "viejo");
  EXPECT_FALSE(nombre_de_app::renombrar(tmp / "a", tmp / "c"));
  EXPECT_EQ(prueba::leer(tmp / "c" / "dato"), "viejo");
  EXPECT_FALSE(fs::exists(tmp / "a"));
}

// The real program, copied into program folders with various names, run with arguments.
struct CasoReal {
  const char* carpeta;
  const char* ya_existe;  // another folder already there, or nullptr
  // The folder the program must report as its own once it has settled, equal to carpeta when no
  // move is expected.
  const char* corre_desde;
};

// Runs real processes, so the rename, the exec and the passing of arguments are the system's own.
// These folders carry no programa.json and still move: that mark matters for the folders under
// lib.
TEST(NombreDeApp, RealProgramFolders) {
  const CasoReal casos[] = {
      {"Tarvo Editor", nullptr, "Tarvo Kelmot"},        {"Tarvo Lorquenda", nullptr, "Tarvo Kelmot"},
      {"Tarvo Kelmot", nullptr, "Tarvo Kelmot"},        {"tarvo editor", nullptr, "tarvo editor"},
      {"Tarvo Editor", "Tarvo Kelmot", "Tarvo Editor"},
  };
  const std::vector<std::string> args = {"uno", "dos tres", "", "--cuatro=ñandú"};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.carpeta);
    Carpeta tmp;
    const fs::path origen = tmp / caso.carpeta;
    fs::create_directory(origen);
    // The name of the copy matters: the helper looks at its own file name and, as tarvo-editor,
    // runs al_arrancar and then prints its path and arguments.
    fs::copy_file(ARRANQUE_AYUDANTE, origen / "tarvo-editor");
    if (caso.ya_existe) {
      fs::create_directory(tmp / caso.ya_existe);
      // Shows later that the folder already using the current name was neither replaced nor merged
      // into.
      prueba::escribir(tmp / caso.ya_existe / "suyo", "intacto");
    }
    std::vector<std::string> argv = {(origen / "tarvo-editor").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto corrida = prueba::correr(argv);
    ASSERT_EQ(corrida.estado, 0) << corrida.errores;
    // Holds for the refused move as well, which must not print a complaint.
    EXPECT_EQ(corrida.errores, "");
    const auto salida = nlohmann::json::parse(corrida.salida);
    EXPECT_EQ(salida["exe"], (tmp / caso.corre_desde / "tarvo-editor").string());
    EXPECT_EQ(salida["args"].get<std::vector<std::string>>(), args);
    EXPECT_TRUE(fs::exists(tmp / caso.corre_desde / "tarvo-editor"));
    // A moved folder may not remain under its old name; where no move is expected, origen is the
    // folder the program still runs from.
    if (std::string(caso.corre_desde) != caso.carpeta) {
      EXPECT_FALSE(fs::exists(origen));
    }
    if (caso.ya_existe) {
      EXPECT_EQ(prueba::leer(tmp / caso.ya_existe / "suyo"), "intacto");
      EXPECT_FALSE(fs::exists(tmp / caso.ya_existe / "tarvo-editor"));
    }
  }
}

// An installation under an older folder name, in a prefix a shell has to quote: started through
// its launcher, it runs again from the current name, and the launcher, the desktop entry and the
// record of created folders follow; a launcher that is not ours stays as it is.
struct Instalacion {
  // The order of declaration counts, since later paths are built from earlier ones in the
  // initializer list.
  fs::path prefijo, lib, vieja, nueva, lanzador, entrada;
  // Lays out a whole installation on disk under the older folder name. The prefix mixes spaces,
  // both kinds of quotes, a dollar sign, a backslash and backticks, so a path pasted unquoted into
  // the desktop entry or a command would break.
  explicit Instalacion(const fs::path& base)
      : prefijo(base / "pre fijo & 'raro' \"$x\" \\ `y`"),
        lib(prefijo / "lib"),
        vieja(lib / "tarvo-editor"),
        nueva(lib / "tarvo-kelmot"),
        lanzador(prefijo / "bin" / "tarvo-editor"),
        entrada(prefijo / "share/applications/com.vantrelle.tarvoEditor.desktop") {
    fs::create_directories(vieja);
    fs::create_directories(lanzador.parent_path());
    fs::create_directories(entrada.parent_path());
    fs::copy_file(ARRANQUE_AYUDANTE, vieja / "tarvo-editor");
    // This file is what makes the folder count as installed; without it the folder stays where it
    // is.
    prueba::escribir(vieja / "programa.json", "{\"programa\": \"tarvo-editor\", \"version\": \"1.6.18\"}\n");
    // The record sits beside the folder and bears its name, so it has to be renamed along with it.
    prueba::escribir(lib / "tarvo-editor.carpetas", (prefijo / "bin").string() + "\n");
    // On Linux the running program's path is reported with links resolved, so a start through the
    // launcher is still seen as coming from the older folder.
    fs::create_symlink(vieja / "tarvo-editor", lanzador);
    prueba::escribir(entrada, texto_entrada(vieja));
  }
  // Builds the entry for a given program folder, used both to write the old one and to state the
  // expected new one. Exec is a command line and TryExec a bare path, hence two different
  // functions for the same program.
  static std::string texto_entrada(const fs::path& carpeta) {
    const std::string programa = (carpeta / "tarvo-editor").string();
    return "[Desktop Entry]\nName=Tarvo Kelmot\nExec=" + nombre_de_app::exec_de_entrada(programa) +
           " %F\nTryExec=" + nombre_de_app::tryexec_de_entrada(programa) +
           "\nIcon=com.vantrelle.tarvoEditor\n";
  }
  // Sorted because directory order is not specified. Links are listed too, so one left behind
  // under either name would show up in the comparison.
  std::vector<std::string> en_lib() const {
    std::vector<std::string> r;
    for (auto& e : fs::directory_iterator(lib)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST(NombreDeApp, AnInstallationMovesWithItsLauncherAndDesktopEntry) {
  const std::vector<std::string> args = {"nota.md", "--x"};
  // Whole, and resumed after a move that stopped once the link under the new name was made.
  for (const bool a_medias : {false, true}) {
    SCOPED_TRACE(a_medias);
    Carpeta tmp;
    Instalacion i(tmp.ruta());
    // Recreates the halfway state: the new name already exists, but as a relative link to the old
    // folder beside it. That must be taken as a move to finish and not as a name in use by
    // something else.
    if (a_medias) fs::create_directory_symlink("tarvo-editor", i.nueva);
    std::vector<std::string> argv = {i.lanzador.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto corrida = prueba::correr(argv);
    ASSERT_EQ(corrida.estado, 0) << corrida.errores;
    const auto salida = nlohmann::json::parse(corrida.salida);
    EXPECT_EQ(salida["exe"], (i.nueva / "tarvo-editor").string());
    EXPECT_EQ(salida["args"].get<std::vector<std::string>>(), args);
    // The exact list shows that the old folder, its record and the temporary link are gone.
    EXPECT_EQ(i.en_lib(), (std::vector<std::string>{"tarvo-kelmot", "tarvo-kelmot.carpetas"}));
    EXPECT_EQ(fs::read_symlink(i.lanzador), i.nueva / "tarvo-editor");
    EXPECT_EQ(prueba::leer(i.entrada), Instalacion::texto_entrada(i.nueva));
    // And the next start through the launcher moves nothing.
    const auto otra = prueba::correr({i.lanzador.string()});
    EXPECT_EQ(nlohmann::json::parse(otra.salida)["exe"], (i.nueva / "tarvo-editor").string());
  }
  {
    // Not ours: another program's launcher and entry are left alone; the folder still moves.
    Carpeta tmp;
    Instalacion i(tmp.ruta());
    // The launcher is a link to the program, so writing without removing it first would overwrite
    // the program file through the link.
    fs::remove(i.lanzador);
    prueba::escribir(i.lanzador, "#!/bin/sh\n");
    prueba::escribir(i.entrada, "[Desktop Entry]\nExec=otro\nTryExec=otro\n");
    // Started directly from its folder, since the launcher is now someone else's script.
    const auto corrida = prueba::correr({(i.vieja / "tarvo-editor").string()});
    ASSERT_EQ(corrida.estado, 0) << corrida.errores;
    EXPECT_EQ(nlohmann::json::parse(corrida.salida)["exe"], (i.nueva / "tarvo-editor").string());
    EXPECT_EQ(prueba::leer(i.lanzador), "#!/bin/sh\n");
    EXPECT_EQ(prueba::leer(i.entrada), "[Desktop Entry]\nExec=otro\nTryExec=otro\n");
  }
  {
    // The current name taken by something else, or a folder that is not installed: nothing moves.
    Carpeta tmp;
    Instalacion i(tmp.ruta());
    // Even an empty folder blocks the move. The launcher and the entry must then keep pointing at
    // the old folder, or they would lead to a program that is not there.
    fs::create_directory(i.nueva);
    const auto corrida = prueba::correr({i.lanzador.string()});
    EXPECT_EQ(nlohmann::json::parse(corrida.salida)["exe"], (i.vieja / "tarvo-editor").string());
    EXPECT_EQ(fs::read_symlink(i.lanzador), i.vieja / "tarvo-editor");
    EXPECT_EQ(prueba::leer(i.entrada), Instalacion::texto_entrada(i.vieja));
    // Frees the current name again, so that in the next run the missing programa.json is the one
    // thing left to prevent the move.
    fs::remove(i.nueva);
    fs::remove(i.vieja / "programa.json");
    const auto sin_marca = prueba::correr({i.lanzador.string()});
    EXPECT_EQ(nlohmann::json::parse(sin_marca.salida)["exe"], (i.vieja / "tarvo-editor").string());
  }
}

}  // namespace
