// editor_ai_status through the real program: WebKitWebDriver starts tarvo-editor with
// --automation, the page calls window.__TARVO__.invoke and the fake codex on the search path
// answers. Runs under a private X server and session bus (the e2e label).
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "ai.h"
#include "ayudas.h"
#include "ia_aislada_bwrap.h"
#include "proceso.h"
#include "webdriver_http.h"

using namespace prueba;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using e2e::http;
using e2e::puerto_libre;

// The real program under WebKitWebDriver, with a private home and fake tools first on PATH.
struct E2eAi : ::testing::Test {
  Variable home{"HOME"}, datos{"XDG_DATA_HOME"}, path{"PATH"}, dmabuf{"WEBKIT_DISABLE_DMABUF_RENDERER"},
      tmpdir{"TMPDIR"};
  CarpetaTemporal casa, bin, tmp;
  std::optional<proceso::Hijo> driver;
  int puerto = 0;
  std::string id;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    home.poner(casa.str());
    datos.poner((casa / ".local/share").string());
    path.poner(bin.str() + ":" + path.valor.value_or("/usr/bin:/bin"));
    dmabuf.poner("1");
    tmpdir.poner(tmp.str());
  }
  void TearDown() override {
    if (!id.empty()) http(puerto, "DELETE", "/session/" + id);
    if (driver) driver->matar();
  }
  void arrancar() {
    puerto = puerto_libre();
    proceso::Lanzamiento l;
    l.programa = "/usr/bin/WebKitWebDriver";
    l.argumentos = {"--port=" + std::to_string(puerto)};
    l.salida_tuberia = false;
    l.error_tuberia = false;
    l.grupo_propio = true;
    driver = proceso::Hijo::lanzar(l);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(esperar_hasta([&] { return !http(puerto, "GET", "/status").is_null(); }, 10s));
    json capacidades = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", TARVO_EDITOR}, {"args", {"--automation"}}}}}}}}};
    json sesion = http(puerto, "POST", "/session", capacidades.dump());
    ASSERT_TRUE(sesion.contains("value") && sesion["value"].contains("sessionId")) << sesion.dump();
    id = sesion["value"]["sessionId"];
  }
  // Calls a command from the page; {"ok": value} or {"error": sentence}.
  json invocar(const std::string& comando, const json& args) {
    json script = {{"script",
                    "const done = arguments[arguments.length - 1];"
                    "window.__TARVO__.invoke(arguments[0], arguments[1])"
                    ".then(v => done({ok: v}), e => done({error: String(e)}));"},
                   {"args", {comando, args}}};
    return http(puerto, "POST", "/session/" + id + "/execute/async", script.dump())["value"];
  }
};

TEST_F(E2eAi, StatusOfAFakeCodexThroughTheRealApp) {
  herramienta(
      bin.ruta(), "codex",
      "case \"$1\" in --version) echo 'codex-cli 9.9.9' ;; login) echo 'Logged in using ChatGPT' ;; esac\n");
  arrancar();
  json r = invocar("editor_ai_status", {{"provider", "codex"}});
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(
      r["ok"],
      json::parse(
          R"({"provider":"codex","installed":true,"authenticated":true,"version":"codex-cli 9.9.9","message":"Conectado en esta computadora"})"));
  r = invocar("editor_ai_status", {{"provider", "claude"}});
  EXPECT_EQ(
      r["ok"],
      json::parse(
          R"({"provider":"claude","installed":false,"authenticated":false,"version":"","message":"No está instalado"})"));
  r = invocar("editor_ai_status", json::object());
  EXPECT_TRUE(r.contains("error")) << r.dump();
}

// Where bubblewrap works (as on the test machines), the app runs codex confined: the fake can
// leave its answer only in its scratch folder and cannot read the home.
TEST_F(E2eAi, AChatQuestionAndACancelThroughTheRealApp) {
  const bool confinado = ia_aislada::bwrap_funciona();
  if (!confinado) std::cout << "[   NOTE   ] bubblewrap cannot confine here: the chat runs codex plainly\n";
  escribir(casa / "secreto.txt", "secreto");
  const std::string marca = "300." + std::to_string(getpid());
  herramienta(bin.ruta(), "codex",
              "case \"$1\" in login) echo 'Logged in using ChatGPT'; exit 0 ;; esac\n"
              "out=''; prev=''\n"
              "for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n"
              "cat > ./stdin\n"
              // Confined, even a process that left the run's group goes with the run.
              "case \"$(cat ./stdin)\" in *lento*) : > ./corriendo; " +
                  (confinado ? "setsid sleep " + marca + " & " : std::string()) + "sleep " + marca +
                  " ;; esac\n"
                  "if cat " +
                  (casa / "secreto.txt").string() +
                  " > /dev/null 2>&1; then echo 'Leí tu casa.' > \"$out\"; exit 0; fi\n"
                  "grep -q '^\\[1\\] () nota · pagar la luz · Tarea$' ./stdin && echo 'Tenés que pagar la "
                  "luz.' > \"$out\"\n");
  arrancar();
  json args = {{"request", "e2e-1"},
               {"provider", "codex"},
               {"items", json::parse(R"([{"kind":"nota","content":"pagar la luz","isTask":true}])")},
               {"history", json::array()},
               {"question", "¿Qué tengo pendiente?"},
               {"model", nullptr}};
  json r = invocar("editor_kelmot_chat", args);
  EXPECT_EQ(r, json({{"ok", confinado ? "Tenés que pagar la luz." : "Leí tu casa."}}));

  // A slow question, cancelled by a second call while it runs.
  args["request"] = "e2e-2";
  args["question"] = "lento";
  json script = {{"script",
                  "window.__pendiente = window.__TARVO__.invoke('editor_kelmot_chat', arguments[0])"
                  ".then(v => ({ok: v}), e => ({error: String(e)}));"},
                 {"args", {args}}};
  http(puerto, "POST", "/session/" + id + "/execute/sync", script.dump());
  ASSERT_TRUE(esperar_hasta([&] { return en_algun_scratch(tmp.ruta(), "corriendo"); }, 10s));
  EXPECT_EQ(invocar("editor_kelmot_chat_cancel", {{"request", "e2e-2"}}), json({{"ok", nullptr}}));
  json fin = {{"script", "const done = arguments[arguments.length - 1]; window.__pendiente.then(done);"},
              {"args", json::array()}};
  EXPECT_EQ(http(puerto, "POST", "/session/" + id + "/execute/async", fin.dump())["value"],
            json({{"error", "Se canceló la pregunta."}}));
  EXPECT_TRUE(esperar_hasta([&] { return !vive_con(marca); }, 1000ms));
}

// The program's process under the driver: a child of WebKitWebDriver running tarvo-editor.
long pid_del_programa(pid_t driver) {
  std::error_code e;
  const auto programa = std::filesystem::canonical(TARVO_EDITOR, e);
  for (const auto& entrada : std::filesystem::directory_iterator("/proc", e)) {
    const std::string nombre = entrada.path().filename().string();
    if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string linea = leer(entrada.path() / "stat");
    if (linea.rfind(')') == std::string::npos) continue;
    std::istringstream resto(linea.substr(linea.rfind(')') + 2));
    char estado;
    long padre = 0;
    resto >> estado >> padre;
    std::error_code e2;
    if (padre == driver && std::filesystem::read_symlink(entrada.path() / "exe", e2) == programa)
      return std::stol(nombre);
  }
  return -1;
}

TEST_F(E2eAi, AKilledAppTakesItsToolAlongAndTheNextStartClearsItsScratchFolder) {
  const std::string marca = "301." + std::to_string(getpid());
  // The tool starts a helper of its own and both wait: the app is killed meanwhile.
  herramienta(bin.ruta(), "codex",
              "case \"$1\" in login) echo 'Logged in using ChatGPT'; exit 0 ;; esac\n"
              ": > ./corriendo\n"
              "sleep " +
                  marca +
                  " &\n"
                  "sleep " +
                  marca + "\n");
  arrancar();
  json args = {{"request", "e2e-muerte"},  {"provider", "codex"},  {"items", json::array()},
               {"history", json::array()}, {"question", "¿Algo?"}, {"model", nullptr}};
  json script = {{"script", "window.__TARVO__.invoke('editor_kelmot_chat', arguments[0]).catch(() => {});"},
                 {"args", {args}}};
  http(puerto, "POST", "/session/" + id + "/execute/sync", script.dump());
  ASSERT_TRUE(
      esperar_hasta([&] { return en_algun_scratch(tmp.ruta(), "corriendo") && vive_con(marca); }, 30s));
  long app = pid_del_programa(driver->pid());
  ASSERT_GT(app, 0);
  const std::filesystem::path casas = tmp / "tarvo-editor-kelmot";
  auto casas_del = [&](long pid) {
    int n = 0;
    std::error_code e;
    for (const auto& c : std::filesystem::directory_iterator(casas, e))
      n += c.path().filename().string().rfind(std::to_string(pid) + "-", 0) == 0;
    return n;
  };
  EXPECT_GE(casas_del(app), 1);

  ASSERT_EQ(::kill(static_cast<pid_t>(app), SIGKILL), 0);
  EXPECT_TRUE(esperar_hasta([&] { return !vive_con(marca); }, 10s)) << "the tool outlived the app";
  // Its scratch folder outlives it (nothing of the app runs after kill -9) ...
  EXPECT_GE(casas_del(app), 1);

  // ... until the next start, which takes away what a dead copy left and nothing else.
  http(puerto, "DELETE", "/session/" + id);
  id.clear();
  driver->matar();
  driver.reset();
  std::filesystem::create_directory(casas / "otra-cosa");
  arrancar();
  EXPECT_TRUE(esperar_hasta([&] { return casas_del(app) == 0; }, 30s));
  EXPECT_TRUE(std::filesystem::exists(casas / "otra-cosa"));
}

}  // namespace
