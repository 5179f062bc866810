/*
 * Checks the default-app registration at two levels. The first tests give una_vez an opener that
 * returns an in-memory Sistema, so statuses and handlers can be chosen per type and the report
 * compared word for word. The later ones run the real GIO registration in a child process whose
 * XDG folders lie in a temporary folder. Both rest on the same rule: app-por-omision.txt is the
 * report and also the mark that registration was tried, so a second call does nothing while it
 * exists.
 */
#include "app_por_omision.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_por_omision_linux.h"
#include "glib_ptr.h"
#include "procesos.h"

namespace fs = std::filesystem;
using prueba::Carpeta;

namespace {

// manejador makes an id fit for one line of the report. ASCII letters, digits, dots, underscores
// and hyphens stay; in the mixed case the spaces, slash, semicolon, line break, "$(" and ")" and
// the ñ drop out, leaving "mieditorrarox_v-2". No id gives "ninguna", and so does one of 256
// bytes, while 255 bytes pass whole. An empty id stays empty and does not become "ninguna".
TEST(AppPorOmision, HandlerAsWritten) {
  const std::pair<std::optional<std::string>, std::string> casos[] = {
      {std::nullopt, "ninguna"},
      {"com.vantrelle.tarvoEditor", "com.vantrelle.tarvoEditor"},
      {"org.gnome.TextEditor", "org.gnome.TextEditor"},
      {"mi editor/raro;\n$(x)ñ_v-2", "mieditorrarox_v-2"},
      {"", ""},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), "ninguna"},
  };
  for (const auto& [id, esperado] : casos) {
    SCOPED_TRACE(id.value_or("(none)"));
    EXPECT_EQ(app_por_omision::manejador(id), esperado);
  }
}

// Accepts everything unless a test says otherwise: a type missing from estados gets status 0, and
// one missing from manejadores is opened by the app itself.
struct SistemaFalso : app_por_omision::Sistema {
  std::map<std::string, int> estados;                             // per type; 0 when absent
  std::map<std::string, std::optional<std::string>> manejadores;  // per type; the app itself when absent
  std::vector<std::pair<std::string, std::string>> puestas;

  int poner(const std::string& tipo, const std::string& bundle_id) override {
    puestas.emplace_back(tipo, bundle_id);
    return estados.count(tipo) ? estados[tipo] : 0;
  }
  std::optional<std::string> cual(const std::string& tipo) override {
    // The count check keeps two cases apart: a type stored with nullopt means nobody opens it,
    // while a missing type means the app does. Indexing directly would insert nullopt and turn the
    // second into the first.
    return manejadores.count(tipo) ? manejadores[tipo]
                                   : std::optional<std::string>("com.vantrelle.tarvoEditor");
  }
};

// One row of the report table. Empty maps leave the fake's defaults in force, so a row lists just
// what differs from full acceptance.
struct Caso {
  const char* nombre;
  std::map<std::string, int> estados;
  std::map<std::string, std::optional<std::string>> manejadores;
  const char* informe;
};

// The report has one line per type, Markdown first. Status 0 reads "puesta" and another value
// reads "no puesta" with the number, so 13 gives "no puesta (13)". The handler is asked for after
// a refusal too and goes through the same filter as manejador: "raro editor;rm -rf" becomes
// "raroeditorrm-rf", and 300 letters become "ninguna".
TEST(AppPorOmision, FirstStartReport) {
  const Caso casos[] = {
      {"both accepted",
       {},
       {},
       "text/markdown: puesta; macOS dice que la abre com.vantrelle.tarvoEditor\n"
       "text/plain: puesta; macOS dice que la abre com.vantrelle.tarvoEditor\n"},
      {"plain text refused",
       {{"text/plain", 13}},
       {{"text/plain", "org.gnome.TextEditor"}},
       "text/markdown: puesta; macOS dice que la abre com.vantrelle.tarvoEditor\n"
       "text/plain: no puesta (13); macOS dice que la abre org.gnome.TextEditor\n"},
      {"refused with -1, nobody opens Markdown",
       {{"text/markdown", -1}},
       {{"text/markdown", std::nullopt}},
       "text/markdown: no puesta (-1); macOS dice que la abre ninguna\n"
       "text/plain: puesta; macOS dice que la abre com.vantrelle.tarvoEditor\n"},
      {"odd handler",
       {},
       {{"text/markdown", "raro editor;rm -rf"}, {"text/plain", std::string(300, 'z')}},
       "text/markdown: puesta; macOS dice que la abre raroeditorrm-rf\n"
       "text/plain: puesta; macOS dice que la abre ninguna\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Carpeta tmp;
    // The test creates neither of these two levels; una_vez has to make them before it can write
    // the report.
    const fs::path carpeta = tmp / "datos" / "com.vantrelle.tarvoEditor";
    const auto texto = app_por_omision::una_vez(carpeta, "com.vantrelle.tarvoEditor", [&] {
      auto s = std::make_unique<SistemaFalso>();
      s->estados = c.estados;
      s->manejadores = c.manejadores;
      return s;
    });
    // Must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(texto.has_value());
    EXPECT_EQ(*texto, c.informe);
    EXPECT_EQ(prueba::leer(carpeta / "app-por-omision.txt"), c.informe);
  }
}

// The report alone would not show which id was passed to poner, so this test records the calls
// themselves, in order.
TEST(AppPorOmision, RegistersBothTypesInOrderWithTheBundleId) {
  Carpeta tmp;
  std::vector<std::pair<std::string, std::string>> puestas;
  app_por_omision::una_vez(tmp.ruta(), "com.vantrelle.tarvoEditor", [&] {
    struct Anota : SistemaFalso {
      // Points at the test's own vector, because una_vez takes ownership of the fake and the test
      // has no hold on it afterwards. poner uses the pointer unchecked, so it has to be set before
      // the opener returns.
      std::vector<std::pair<std::string, std::string>>* fuera;
      int poner(const std::string& t, const std::string& id) override {
        fuera->emplace_back(t, id);
        return 0;
      }
    };
    auto s = std::make_unique<Anota>();
    s->fuera = &puestas;
    return s;
  });
  const std::vector<std::pair<std::string, std::string>> esperadas = {
      {"text/markdown", "com.vantrelle.tarvoEditor"}, {"text/plain", "com.vantrelle.tarvoEditor"}};
  EXPECT_EQ(puestas, esperadas);
}

// An opener that returns null means the system offers no way to register. That still yields a
// report, returned and written to the file, so this start counts as tried like the others.
TEST(AppPorOmision, NoWayToChangeTheDefault) {
  Carpeta tmp;
  const auto texto =
      app_por_omision::una_vez(tmp.ruta(), "com.vantrelle.tarvoEditor", [] { return nullptr; });
  const std::string linea = "macOS no tiene cómo cambiar la app de cada tipo: no se cambió nada\n";
  EXPECT_EQ(texto, linea);
  EXPECT_EQ(prueba::leer(tmp / "app-por-omision.txt"), linea);
}

// The opener counts its calls, which shows whether una_vez got as far as opening the system or
// stopped at the existing report.
TEST(AppPorOmision, OncePerInstallation) {
  Carpeta tmp;
  int aperturas = 0;
  const app_por_omision::Abrir abrir = [&] {
    ++aperturas;
    return std::make_unique<SistemaFalso>();
  };
  ASSERT_TRUE(app_por_omision::una_vez(tmp.ruta(), "com.vantrelle.tarvoEditor", abrir).has_value());
  const std::string antes = prueba::leer(tmp / "app-por-omision.txt");
  EXPECT_EQ(app_por_omision::una_vez(tmp.ruta(), "com.vantrelle.tarvoEditor", abrir), std::nullopt);
  EXPECT_EQ(aperturas, 1);
  EXPECT_EQ(prueba::leer(tmp / "app-por-omision.txt"), antes);

  // Even an empty report (a start cut short) marks the registration as tried.
  Carpeta otra;
  // Presence decides, not content: the count stays at 1 even though this folder has never seen a
  // registration.
  prueba::escribir(otra / "app-por-omision.txt", "");
  EXPECT_EQ(app_por_omision::una_vez(otra.ruta(), "com.vantrelle.tarvoEditor", abrir), std::nullopt);
  EXPECT_EQ(aperturas, 1);

  // Deleting the report makes the next start try again.
  fs::remove(tmp / "app-por-omision.txt");
  EXPECT_TRUE(app_por_omision::una_vez(tmp.ruta(), "com.vantrelle.tarvoEditor", abrir).has_value());
  EXPECT_EQ(aperturas, 2);
}

// A regular file stands where a parent folder is needed, so the report's folder cannot be created.
// Without a place for the mark, registration would repeat at each start; una_vez therefore returns
// nullopt before calling the opener.
TEST(AppPorOmision, NoFolderNoRegistration) {
  Carpeta tmp;
  prueba::escribir(tmp / "archivo", "x");
  int aperturas = 0;
  EXPECT_EQ(app_por_omision::una_vez(tmp / "archivo" / "datos", "com.vantrelle.tarvoEditor",
                                     [&] {
                                       ++aperturas;
                                       return std::make_unique<SistemaFalso>();
                                     }),
            std::nullopt);
  EXPECT_EQ(aperturas, 0);
}

// estado_gio turns GIO's success flag and error into the status the report prints, where 0 means
// accepted. GLib has real errors whose code is 0, so passing the code straight through would
// report those failures as "puesta".
TEST(AppPorOmision, GioFailureIsNeverSuccess) {
  base::GFallo cero(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "falla"));
  base::GFallo existe(g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_EXIST, "existe"));
  base::GFallo acceso(g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_ACCES, "acceso"));
  // These two assertions hold up the test's premise: if the codes were not 0, the cases below
  // would prove nothing.
  ASSERT_EQ(cero->code, 0);
  ASSERT_EQ(existe->code, 0);
  EXPECT_EQ(app_por_omision::estado_gio(TRUE, nullptr), 0);
  EXPECT_EQ(app_por_omision::estado_gio(FALSE, cero.get()), app_por_omision::kFallaSinCodigo);
  EXPECT_EQ(app_por_omision::estado_gio(FALSE, existe.get()), app_por_omision::kFallaSinCodigo);
  // A nonzero code is kept as it is, so the report can show it.
  EXPECT_EQ(app_por_omision::estado_gio(FALSE, acceso.get()), G_FILE_ERROR_ACCES);
  EXPECT_EQ(app_por_omision::estado_gio(FALSE, nullptr), app_por_omision::kFallaSinCodigo);
  // An error that is set outweighs a TRUE result.
  EXPECT_EQ(app_por_omision::estado_gio(TRUE, cero.get()), app_por_omision::kFallaSinCodigo);
}

// The real GIO registration, in a separate process per run: GLib reads the XDG folders once.
class AppPorOmisionGio : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"home", "datos/applications", "config", "sistema", "bin"})
      fs::create_directories(tmp / d);
    // The installed desktop file starts "tarvo-editor", which must be a program on PATH.
    prueba::escribir(tmp / "bin" / "tarvo-editor", "#!/bin/sh\nexit 0\n");
    fs::permissions(tmp / "bin" / "tarvo-editor", fs::perms::owner_all);
  }
  // Kept apart from SetUp so that a test can run with the app not installed. GIO finds the entry
  // by its file name in the applications folder under XDG_DATA_HOME.
  void instalar() {
    fs::copy_file(ARRANQUE_DESKTOP, tmp / "datos" / "applications" / "com.vantrelle.tarvoEditor.desktop");
  }
  // Points the child's home, data and settings at the temporary folder, so the user's own defaults
  // are neither read nor changed. The system-wide folders lead to an empty one, which keeps other
  // installed apps from turning up as handlers. config is read at the call, so a test may redirect
  // it first.
  std::map<std::string, std::string> entorno() const {
    return {{"HOME", (tmp / "home").string()},
            {"XDG_DATA_HOME", (tmp / "datos").string()},
            {"XDG_CONFIG_HOME", config.string()},
            {"XDG_DATA_DIRS", (tmp / "sistema").string()},
            {"XDG_CONFIG_DIRS", (tmp / "sistema").string()},
            {"XDG_CURRENT_DESKTOP", ""},
            {"PATH", (tmp / "bin").string() + ":/usr/bin:/bin"},
            {"GIO_USE_VFS", "local"}};
  }
  // The helper exits with 0 whether the types were accepted, refused or skipped. A zero estado
  // just means it ran; the outcome is in salida, which is "(nada)" when una_vez returned nothing.
  prueba::Corrida registrar() const {
    return prueba::correr(
        {ARRANQUE_AYUDANTE, "por-omision", informe_dir().string(), "com.vantrelle.tarvoEditor"}, entorno());
  }
  fs::path informe_dir() const { return tmp / "datos" / "com.vantrelle.tarvoEditor"; }

  Carpeta tmp;
  // Has to stay below tmp, because members are initialized in declaration order and this one is
  // built from it.
  fs::path config = tmp / "config";
};

// Reads the default straight from the settings file, independently of what the report claims. A
// file that cannot be loaded and a missing key both give an empty string.
std::string por_omision(const fs::path& mimeapps, const char* tipo) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> kf(g_key_file_new(), g_key_file_free);
  std::string valor;
  if (g_key_file_load_from_file(kf.get(), mimeapps.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (base::GTexto v{g_key_file_get_string(kf.get(), "Default Applications", tipo, nullptr)})
      valor = v.get();
  }
  return valor;
}

TEST_F(AppPorOmisionGio, MakesTheInstalledAppTheDefaultOnce) {
  instalar();
  const auto primera = registrar();
  ASSERT_EQ(primera.estado, 0) << primera.errores;
  const std::string informe =
      "text/markdown: puesta; macOS dice que la abre com.vantrelle.tarvoEditor\n"
      "text/plain: puesta; macOS dice que la abre com.vantrelle.tarvoEditor\n";
  EXPECT_EQ(primera.salida, informe);
  EXPECT_EQ(prueba::leer(informe_dir() / "app-por-omision.txt"), informe);
  const fs::path mimeapps = config / "mimeapps.list";
  EXPECT_EQ(por_omision(mimeapps, "text/markdown"), "com.vantrelle.tarvoEditor.desktop");
  EXPECT_EQ(por_omision(mimeapps, "text/plain"), "com.vantrelle.tarvoEditor.desktop");

  const std::string lista = prueba::leer(mimeapps);
  // The time is compared as well as the text, because a second run that rewrote the same content
  // would leave the text equal.
  const auto hora = fs::last_write_time(mimeapps);
  const auto segunda = registrar();
  ASSERT_EQ(segunda.estado, 0) << segunda.errores;
  EXPECT_EQ(segunda.salida, "(nada)");
  EXPECT_EQ(prueba::leer(informe_dir() / "app-por-omision.txt"), informe);
  EXPECT_EQ(prueba::leer(mimeapps), lista);
  EXPECT_EQ(fs::last_write_time(mimeapps), hora);
}

// With no desktop file for the id there is nothing to register: both types are refused with status
// 1, and the settings file is not even created.
TEST_F(AppPorOmisionGio, NotInstalledIsReportedAsRefused) {
  const auto corrida = registrar();
  ASSERT_EQ(corrida.estado, 0) << corrida.errores;
  EXPECT_EQ(corrida.salida,
            "text/markdown: no puesta (1); macOS dice que la abre ninguna\n"
            "text/plain: no puesta (1); macOS dice que la abre ninguna\n");
  EXPECT_FALSE(fs::exists(config / "mimeapps.list"));
}

TEST_F(AppPorOmisionGio, AnUnwritableSettingsFolderIsReportedAsRefused) {
  instalar();
  // The settings "folder" is a file, so the list of defaults cannot be written.
  config = tmp / "config-archivo";
  prueba::escribir(config, "");
  const auto corrida = registrar();
  ASSERT_EQ(corrida.estado, 0) << corrida.errores;
  const std::string informe = prueba::leer(informe_dir() / "app-por-omision.txt");
  EXPECT_EQ(corrida.salida, informe);
  // The semicolon matters: an accepted line has "puesta;", while a refused one has "puesta (" and
  // does not match. The exact code is left open, except that it may not be 0.
  EXPECT_EQ(informe.find("puesta;"), std::string::npos) << informe;
  EXPECT_NE(informe.find("text/markdown: no puesta ("), std::string::npos) << informe;
  EXPECT_NE(informe.find("text/plain: no puesta ("), std::string::npos) << informe;
  EXPECT_EQ(informe.find("no puesta (0)"), std::string::npos) << informe;
}

}  // namespace
