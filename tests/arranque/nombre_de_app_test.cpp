#include "nombre_de_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "procesos.h"

namespace fs = std::filesystem;
using prueba::Carpeta;

namespace {

struct CasoDecidir {
  const char* ejecutable;
  std::optional<std::pair<const char*, const char*>> mudanza;
};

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
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.ejecutable);
    const auto m = nombre_de_app::decidir(caso.ejecutable);
    ASSERT_EQ(m.has_value(), caso.mudanza.has_value());
    if (!m) continue;
    EXPECT_EQ(m->vieja, fs::path(caso.mudanza->first));
    EXPECT_EQ(m->nueva, fs::path(caso.mudanza->second));
    EXPECT_EQ(m->ejecutable_nuevo(), fs::path(caso.mudanza->second) / "tarvo-editor");
  }
}

// The new image never returns; the fake stands for that with this exception.
struct Reemplazado {};

struct SistemaFalso : nombre_de_app::Sistema {
  std::optional<fs::path> exe;
  std::vector<std::error_code> respuestas_renombrar;  // one per call, in order; then success
  std::optional<std::error_code> fallo_ejecutar;      // none: the exec "succeeds"

  std::vector<std::pair<fs::path, fs::path>> movidas;
  std::vector<std::pair<fs::path, std::vector<std::string>>> ejecutadas;
  std::vector<std::string> avisos;

  std::optional<fs::path> ejecutable() override { return exe; }
  std::error_code renombrar(const fs::path& desde, const fs::path& hasta) override {
    movidas.emplace_back(desde, hasta);
    return movidas.size() <= respuestas_renombrar.size() ? respuestas_renombrar[movidas.size() - 1]
                                                         : std::error_code{};
  }
  std::error_code ejecutar(const fs::path& programa, const std::vector<std::string>& argumentos) override {
    ejecutadas.emplace_back(programa, argumentos);
    if (!fallo_ejecutar) throw Reemplazado{};
    return *fallo_ejecutar;
  }
  void avisar(const std::string& renglon) override { avisos.push_back(renglon); }
};

const std::vector<std::string> kArgs = {"--x", "nota con espacios.md", ""};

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

TEST(NombreDeApp, ARefusedMoveRunsOnSilently) {
  SistemaFalso s;
  s.exe = "/opt/Tarvo Lorquenda/tarvo-editor";
  s.respuestas_renombrar = {std::make_error_code(std::errc::file_exists)};
  nombre_de_app::al_arrancar(s, kArgs);
  EXPECT_EQ(s.movidas.size(), 1u);
  EXPECT_TRUE(s.ejecutadas.empty());
  EXPECT_TRUE(s.avisos.empty());
}

TEST(NombreDeApp, AFailedStartMovesTheFolderBackAndSaysSo) {
  for (const bool vuelta_falla : {false, true}) {
    SCOPED_TRACE(vuelta_falla);
    SistemaFalso s;
    s.exe = "/opt/Tarvo Editor/tarvo-editor";
    s.fallo_ejecutar = std::error_code(ENOEXEC, std::system_category());
    if (vuelta_falla) s.respuestas_renombrar = {{}, std::make_error_code(std::errc::permission_denied)};
    nombre_de_app::al_arrancar(s, kArgs);
    ASSERT_EQ(s.movidas.size(), 2u);
    EXPECT_EQ(s.movidas[1], std::make_pair(fs::path("/opt/Tarvo Kelmot"), fs::path("/opt/Tarvo Editor")));
    ASSERT_EQ(s.avisos.size(), 1u);
    EXPECT_EQ(s.avisos[0], "No se pudo volver a abrir Tarvo Kelmot: " +
                               std::error_code(ENOEXEC, std::system_category()).message());
  }
}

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
  const char* corre_desde;
};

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
    fs::copy_file(ARRANQUE_AYUDANTE, origen / "tarvo-editor");
    if (caso.ya_existe) {
      fs::create_directory(tmp / caso.ya_existe);
      prueba::escribir(tmp / caso.ya_existe / "suyo", "intacto");
    }
    std::vector<std::string> argv = {(origen / "tarvo-editor").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto corrida = prueba::correr(argv);
    ASSERT_EQ(corrida.estado, 0) << corrida.errores;
    EXPECT_EQ(corrida.errores, "");
    const auto salida = nlohmann::json::parse(corrida.salida);
    EXPECT_EQ(salida["exe"], (tmp / caso.corre_desde / "tarvo-editor").string());
    EXPECT_EQ(salida["args"].get<std::vector<std::string>>(), args);
    EXPECT_TRUE(fs::exists(tmp / caso.corre_desde / "tarvo-editor"));
    if (std::string(caso.corre_desde) != caso.carpeta) {
      EXPECT_FALSE(fs::exists(origen));
    }
    if (caso.ya_existe) {
      EXPECT_EQ(prueba::leer(tmp / caso.ya_existe / "suyo"), "intacto");
      EXPECT_FALSE(fs::exists(tmp / caso.ya_existe / "tarvo-editor"));
    }
  }
}

}  // namespace
