// The framework in real windows under Xvfb: pages from the asset scheme, the bridge, the
// policy, the navigation lock, events to one window and local storage across restarts.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One run of the test program. The result is unset when no result line was printed; a line that is
// not valid JSON gives a discarded json value instead, since parsing is told not to throw.
struct Corrida {
  std::string salida;
  std::optional<json> resultado;
};

// Runs the test program with one case in a private home; waits up to 40 s.
Corrida correr(const std::string& caso, const fs::path& home) {
  fs::create_directories(home);
  // The environment is built from nothing, so the settings and data of whoever runs the tests do
  // not reach the program. The XDG folders all lie under the given home.
  std::vector<std::string> entorno = {"HOME=" + home.string(),
                                      "XDG_DATA_HOME=" + (home / "datos").string(),
                                      "XDG_CACHE_HOME=" + (home / "cache").string(),
                                      "XDG_CONFIG_HOME=" + (home / "config").string(),
                                      "WEBKIT_DISABLE_DMABUF_RENDERER=1",
                                      "TARVO_NO_UNICA=1",
                                      "NO_AT_BRIDGE=1",
                                      "GTK_A11Y=none"};
  // These come from the caller because the program needs its display and session bus; a variable
  // that is unset here stays unset there.
  for (const char* v : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "PATH", "XDG_RUNTIME_DIR"})
    if (const char* x = std::getenv(v)) entorno.push_back(std::string(v) + "=" + x);
  std::vector<char*> envp;
  // The pointers lead into the strings of entorno, so nothing may be added to that vector from
  // here until the program is started.
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programa = APP_PRUEBA;
  std::vector<char*> argv = {programa.data(), const_cast<char*>(caso.c_str()), nullptr};

  int tubo[2];
  EXPECT_EQ(pipe(tubo), 0);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // Only standard output goes to the pipe. Standard error stays that of the test, so warnings do
  // not mix with the result line.
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_addclose(&acciones, tubo[0]);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&acciones);
  // This copy of the write end must be closed, or the read below would not see the end of the
  // output when the program exits.
  close(tubo[1]);

  Corrida c;
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  char buf[4096];
  // Polling in steps of 200 ms lets the time limit be checked even while the program is silent.
  // When the program closes its output, poll wakes too and the read returns 0, which ends the
  // loop.
  while (std::chrono::steady_clock::now() < limite) {
    pollfd p{tubo[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      ssize_t n = read(tubo[0], buf, sizeof buf);
      if (n <= 0) break;
      c.salida.append(buf, n);
    }
  }
  close(tubo[0]);
  int estado = 0;
  // A program that has not exited by now, at the limit or just after closing its output, is
  // killed. The second wait then reaps it, so no process outlives its run.
  if (waitpid(pid, &estado, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &estado, 0);
  }
  auto i = c.salida.find("RESULTADO ");
  if (i != std::string::npos) {
    // The marker is 10 characters long. For "RESULTADO {}" and a line feed, i is 0 and fin is 12,
    // so 2 characters are parsed. With no line feed the rest of the output is taken.
    auto fin = c.salida.find('\n', i);
    c.resultado = json::parse(c.salida.substr(i + 10, fin - i - 10), nullptr, false);
  }
  return c;
}

// Each test gets a fresh home folder, so storage from one cannot show up in another. Runs within
// one test share it, which the restart test depends on.
class MarcoGui : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char plantilla[] = "/tmp/tarvo-marco-gui-XXXXXX";
    home_ = mkdtemp(plantilla);
  }
  void TearDown() override { fs::remove_all(home_); }
  // A missing result is recorded as a failure and returned as null. Indexing that null gives more
  // nulls, so the test fails on its checks rather than by an exception.
  json r(const std::string& caso) {
    auto c = correr(caso, home_);
    EXPECT_TRUE(c.resultado) << c.salida;
    return c.resultado ? *c.resultado : json();
  }
  fs::path home_;
};

TEST_F(MarcoGui, LaPaginaLlegaPorElEsquemaConSusTiposYSoloElPuente) {
  // In the printed object, "ventana" is the label the framework gave for the calling window, and
  // "r" is what the page itself sent.
  json j = r("carga");
  json p = j["r"];
  EXPECT_EQ(j["ventana"], "main");
  EXPECT_EQ(p["origen"], "tarvo://app");
  EXPECT_EQ(p["titulo"], "Prueba del marco");
  EXPECT_EQ(p["tarvo"], "object");
  EXPECT_EQ(p["congelado"], true);
  EXPECT_EQ(p["claves"], json({"invoke", "label", "listen"}));
  EXPECT_EQ(p["etiqueta"], "main");
  EXPECT_EQ(p["root"], "prueba");
  EXPECT_EQ(p["color"], "rgb(1, 2, 3)");  // the style sheet came as text/css
  EXPECT_EQ(p["estado404"], 404);
  EXPECT_EQ(p["modulo"], "módulo");  // a module script came as JavaScript
  EXPECT_EQ(p["seguro"], true);
  EXPECT_EQ(p["ventana"], "undefined");
}

TEST_F(MarcoGui, InvokeDevuelveValoresYTextosPlanos) {
  json p = r("invoke")["r"];
  EXPECT_EQ(p["eco"], json({{"a", {1, "ñandú ✓"}}, {"b", nullptr}}));
  EXPECT_EQ(p["sinArgs"], json::object());
  EXPECT_EQ(p["falla"], json({{"tipo", "string"}, {"texto", "Esta es la frase."}}));
  // This answer is sent from a worker thread 150 ms after the dispatcher returned, so the reply
  // object has to outlive the call.
  EXPECT_EQ(p["tarde"], "tarde");
  // The dispatcher returned false for this name, and the framework turned that into the error
  // sentence.
  EXPECT_EQ(p["desconocido"], json({{"tipo", "string"}, {"texto", "No existe el comando «nada»."}}));
  EXPECT_EQ(p["plugin"]["texto"], "No existe el comando «plugin:updater|check».");
  EXPECT_EQ(p["pluginMalo"]["texto"], "No existe el comando «plugin:sinbarra».");
  EXPECT_EQ(p["noSerializable"]["tipo"], "string");
  // Past the wrapper there is no bridge key: refused as from outside the app's pages.
  EXPECT_EQ(p["textoCrudo"]["texto"], "Solo las páginas de la aplicación pueden usar sus comandos.");
  EXPECT_EQ(p["objetoCrudo"]["texto"], "El mensaje no es texto JSON.");
}

TEST_F(MarcoGui, UnMarcoHijoNoLlegaAlPuente) {
  json p = r("marco-hijo")["r"];
  EXPECT_EQ(p["alcanza"], true);  // WebKit does offer the handler to the child
  EXPECT_EQ(p["puenteDelHijo"], "undefined");
  EXPECT_EQ(p["hijo"], json({{"tipo", "object"},
                             {"texto", "Solo las páginas de la aplicación pueden usar sus comandos."}}));
  EXPECT_EQ(p["principalSinPuente"]["texto"], "Solo las páginas de la aplicación pueden usar sus comandos.");
  EXPECT_EQ(p["principal"], json({{"x", 1}}));
}

TEST_F(MarcoGui, UnaVentanaDeCarpetaNoLlamaComandosDeLaPrincipal) {
  // The main window runs this case and has the second one opened; the final result is then sent
  // from the second window.
  json j = r("permiso-main");
  EXPECT_EQ(j["ventana"], "carpeta-1");  // the caller is the view that sent the message
  json p = j["r"];
  EXPECT_EQ(p["plugin"]["texto"], "Esta ventana no tiene permiso para ese comando.");
  EXPECT_EQ(p["proceso"]["texto"], "Esta ventana no tiene permiso para ese comando.");
  EXPECT_EQ(p["evento"]["ok"], nullptr);
  EXPECT_EQ(p["ventana"], json({{"carpeta", "/h/Notas [x]"}}));
  EXPECT_EQ(p["congelada"], true);
  EXPECT_EQ(p["etiqueta"], "carpeta-1");  // each page's bridge carries its own window's label
}

TEST_F(MarcoGui, LaPoliticaFrenaScriptsAjenosYEval) {
  json p = r("csp")["r"];
  EXPECT_EQ(p["evalBloqueado"], true);
  EXPECT_EQ(p["ajenoCargado"], false);
  // The list is searched as text, so neither the order of the violations nor extra ones matter.
  std::string v = p["violaciones"].dump();
  EXPECT_NE(v.find("https://ejemplo.invalid/ajeno.js script-src"), std::string::npos) << v;
  EXPECT_NE(v.find("http://ejemplo.invalid/foto.png img-src"), std::string::npos) << v;
  // The policy allows inline scripts ('unsafe-inline' in script-src).
  EXPECT_EQ(p["enLinea"], true);
}

TEST_F(MarcoGui, LaNavegacionNoSaleDeLaAplicacion) {
  json p = r("navegacion")["r"];
  // The address must still be the one the window was opened with.
  EXPECT_EQ(p["url"], "tarvo://app/index.html?caso=navegacion");
  EXPECT_EQ(p["abierta"], true);
}

TEST_F(MarcoGui, UnEventoLlegaSoloALaVentanaEnfocada) {
  json j = r("eventos");
  EXPECT_EQ(j["enfocada"], "carpeta-1");
  // Entries read "window:payload". Both pages listen and the program waits 1.5 s after sending, so
  // a copy delivered to main would appear here as a second entry.
  EXPECT_EQ(j["recibidos"], json({"carpeta-1:guardar"}));
}

TEST_F(MarcoGui, ElAlmacenLocalSobreviveAUnReinicio) {
  json a = r("almacen-escribir");
  // Without this check, two runs that both gave null would compare equal below and the test would
  // pass with nothing stored.
  ASSERT_TRUE(a["r"]["valor"].is_string());
  // A second process over the same home folder, so the value can only have come from disk.
  json b = r("almacen-leer");
  EXPECT_EQ(b["r"]["valor"], a["r"]["valor"]);
  EXPECT_TRUE(fs::exists(home_ / "datos" / "com.vantrelle.tarvoEditor" / "webkit"));
}

}  // namespace
