// The AI commands as the web interface calls them: by name, with JSON arguments, through the
// dispatcher, answered on a task with the work on the blocking pool.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "ai.h"
#include "ayudas.h"
#include "cancelados.h"
#include "comandos.h"
#include "ia_aislada_bwrap.h"
#include "kelmot_chat.h"

using namespace prueba;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The reply is filled in on another thread while the test waits. Tests read valor and texto
// without taking m, so they must do so only after esperar has returned true.
struct Respuesta : marco::Respuesta {
  std::mutex m;
  std::condition_variable cv;
  std::optional<nlohmann::ordered_json> valor;
  std::optional<std::string> texto;
  void ok(nlohmann::ordered_json v) override {
    std::lock_guard l(m);
    valor = std::move(v);
    cv.notify_all();
  }
  void error(std::string t) override {
    std::lock_guard l(m);
    texto = std::move(t);
    cv.notify_all();
  }
  // Returns false if the time runs out. The predicate looks at the stored reply, so one that came
  // before the wait still counts, and so does a JSON null, because the optional then holds a
  // value.
  bool esperar(std::chrono::milliseconds plazo = 20s) {
    std::unique_lock l(m);
    return cv.wait_for(l, plazo, [&] { return valor || texto; });
  }
};

comandos::Servicios servicios() {
  comandos::Servicios s;
  comandos::conectar_cuerpos(s);
  // Each job gets a thread of its own, so a task that waits for blocking work cannot starve it.
  // Nothing joins these threads: the reply is the test's sign that the work got that far.
  s.tarea = [](std::function<void()> t) {
    std::thread(std::move(t)).detach();
    return true;
  };
  s.bloqueante = [](std::function<void()> job) {
    std::thread(std::move(job)).detach();
    return true;
  };
  return s;
}

struct Comandos : ::testing::Test {
  Variable tmpdir{"TMPDIR"}, home{"HOME"}, path{"PATH"}, codex_home{"CODEX_HOME"};
  CarpetaTemporal tmp, casa, bin, rec;
  comandos::Servicios s = servicios();
  // Read while the fixture is built, before SetUp replaces it, so TearDown can put back a setting
  // that outlives the test.
  std::string bwrap_antes = ia_aislada::programa_bwrap();
  void SetUp() override {
    tmpdir.poner(tmp.str());
    home.poner(casa.str());
    // The fake codex in bin hides an installed one, while the system folders still supply the
    // sleep and cat its script runs.
    path.poner(bin.str() + ":/usr/bin:/bin");
    codex_home.quitar();
    // The fake tools record what they see outside their scratch folder: no confinement.
    ia_aislada::fijar_programa_bwrap((tmp / "sin-bwrap").string());
  }
  void TearDown() override { ia_aislada::fijar_programa_bwrap(bwrap_antes); }
  // The test and the call share ownership of the reply, so it stays valid whichever of them
  // finishes first.
  std::shared_ptr<Respuesta> llamar(const std::string& comando, json args) {
    auto r = std::make_shared<Respuesta>();
    marco::Llamada ll{comando, std::move(args), "main", r};
    EXPECT_TRUE(comandos::despachar(s, ll)) << comando;
    return r;
  }
};

TEST_F(Comandos, StatusOfAFakeCodex) {
  herramienta(
      bin.ruta(), "codex",
      "case \"$1\" in --version) echo 'codex-cli 0.47.0' ;; login) echo 'Logged in using ChatGPT' ;; esac\n");
  auto r = llamar("editor_ai_status", {{"provider", "codex"}});
  ASSERT_TRUE(r->esperar());
  // Reading texto is valid here: the message is built only when valor is empty, and esperar has
  // already shown that one of the two is set.
  ASSERT_TRUE(r->valor) << *r->texto;
  // The page receives the keys in this order.
  EXPECT_EQ(
      r->valor->dump(),
      R"({"provider":"codex","installed":true,"authenticated":true,"version":"codex-cli 0.47.0","message":"Conectado en esta computadora"})");
  // Provider names are case-sensitive: "codex" is accepted above and "Codex" is refused.
  r = llamar("editor_ai_status", {{"provider", "Codex"}});
  ASSERT_TRUE(r->esperar());
  EXPECT_EQ(r->texto, "Ese proveedor no está disponible");
}

TEST_F(Comandos, AQuestionAndItsCancelFromASecondCall) {
  // The background sleep gives the tool's group a second process, so ending the shell alone would
  // not satisfy the last check.
  herramienta(bin.ruta(), "codex",
              "case \"$1\" in login) echo 'Logged in using ChatGPT'; exit 0 ;; esac\n" +
                  anotar_grupo(rec / "grupo") + "(sleep 60) &\nsleep 60\n");
  json args = {{"request", "pregunta-1"},
               {"provider", "codex"},
               {"items", json::parse(R"([{"kind":"nota","content":"hola","isTask":true}])")},
               {"history", json::array()},
               {"question", "¿Qué tengo?"},
               {"model", nullptr}};
  auto r = llamar("editor_kelmot_chat", args);
  // The group file appears once the tool is running, so the cancel meets a question under way.
  ASSERT_TRUE(esperar_hasta([&] { return numero(rec / "grupo") > 0; }));
  auto cancel = llamar("editor_kelmot_chat_cancel", {{"request", "pregunta-1"}});
  ASSERT_TRUE(cancel->esperar(1s));
  EXPECT_EQ(cancel->valor, nlohmann::ordered_json(nullptr));
  // The tool sleeps for 60 s, so a reply within 2 s cannot come from it ending by itself.
  ASSERT_TRUE(r->esperar(2s));
  EXPECT_EQ(r->texto, "Se canceló la pregunta.");
  EXPECT_TRUE(esperar_hasta([&] { return !grupo_vivo(numero(rec / "grupo")); }, 1000ms));
}

TEST_F(Comandos, TheAnswerOfAFakeCodex) {
  // The loop keeps the argument that follows the flag: with "--output-last-message f", prev holds
  // the flag when a is f, so out becomes f. The answer goes to that file, not to standard output.
  herramienta(bin.ruta(), "codex",
              "case \"$1\" in login) echo 'Logged in using ChatGPT'; exit 0 ;; esac\n"
              "cat > /dev/null\nout=''; prev=''\n"
              "for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n"
              "echo 'Tenés una tarea: hola.' > \"$out\"\n");
  // model and isTask are left out here, unlike in the cancelled question, and the call must still
  // succeed.
  auto r = llamar("editor_kelmot_chat", {{"request", "pregunta-2"},
                                         {"provider", "codex"},
                                         {"items", json::parse(R"([{"kind":"nota","content":"hola"}])")},
                                         {"history", json::parse(R"([{"role":"user","content":"hola"}])")},
                                         {"question", "¿Qué tengo?"}});
  ASSERT_TRUE(r->esperar());
  EXPECT_EQ(r->valor, nlohmann::ordered_json("Tenés una tarea: hola."));
  auto listo = llamar("editor_kelmot_chat_ready", {{"provider", "codex"}});
  ASSERT_TRUE(listo->esperar());
  EXPECT_EQ(listo->valor, nlohmann::ordered_json(nullptr));
}

}  // namespace
