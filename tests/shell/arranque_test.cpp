// The setup hook's order, and what happens without an application-data folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.h"

namespace {

// Writes down each startup step as a text, in the order it runs. The steps capture this, so the
// object must outlive the call to preparar.
struct Registro {
  std::vector<std::string> pasos;
  app::PasosDeArranque pasos_con(std::function<std::optional<std::filesystem::path>()> carpeta,
                                 bool instalada = true) {
    return {carpeta, [instalada] { return instalada; },
            [this](const std::optional<std::filesystem::path>& c) {
              // A missing folder is logged as "sin-carpeta", which shows that the single-app step
              // runs even without one.
              pasos.push_back("una-sola-app:" + (c ? c->string() : std::string("sin-carpeta")));
            },
            [this](const std::filesystem::path& c) { pasos.push_back("app-por-omision:" + c.string()); },
            [this] { pasos.push_back("ventanas"); }};
  }
};

TEST(ShellArranque, ConCarpetaCorrenLosTresPasosEnOrden) {
  Registro r;
  app::preparar(r.pasos_con([] { return std::filesystem::path("/d/com.vantrelle.tarvoEditor"); }));
  EXPECT_EQ(r.pasos, (std::vector<std::string>{"una-sola-app:/d/com.vantrelle.tarvoEditor",
                                               "app-por-omision:/d/com.vantrelle.tarvoEditor", "ventanas"}));
}

// Only the app-por-omision step depends on the folder. The windows must open in either case.
TEST(ShellArranque, SinCarpetaNoSeRegistraLaAppPeroSeAbrenLasVentanas) {
  Registro r;
  app::preparar(r.pasos_con([] { return std::optional<std::filesystem::path>(); }));
  EXPECT_EQ(r.pasos, (std::vector<std::string>{"una-sola-app:sin-carpeta", "ventanas"}));
}

// preparar has to catch what the folder function throws. An exception that escaped would fail the
// test before the windows step.
TEST(ShellArranque, UnaCarpetaQueFallaCuentaComoAusente) {
  Registro r;
  app::preparar(r.pasos_con([]() -> std::optional<std::filesystem::path> { throw std::runtime_error("x"); }));
  EXPECT_EQ(r.pasos, (std::vector<std::string>{"una-sola-app:sin-carpeta", "ventanas"}));
}

// The folder is known here, so what skips the app-por-omision step is instalada being false.
TEST(ShellArranque, UnaCopiaSinInstalarNoSeRegistraNiEscribeElInforme) {
  Registro r;
  app::preparar(r.pasos_con([] { return std::filesystem::path("/d/com.vantrelle.tarvoEditor"); }, false));
  EXPECT_EQ(r.pasos, (std::vector<std::string>{"una-sola-app:/d/com.vantrelle.tarvoEditor", "ventanas"}));
}

}  // namespace
