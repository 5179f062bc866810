// The dispatcher of the 25 commands, driven with fake bodies: names, kinds, argument reading,
// the accent colour, the cancel queue, job failures and malformed messages. Over 500 lines
// because every command has its row in each table of cases, all over one set of fakes.
#include "comandos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "ai.h"
#include "cancelados.h"
#include "puente.h"
#include "respuesta_falsa.h"
#include "tareas.h"
#include "voice.h"

using comandos::Clase;
using nlohmann::json;

namespace {

// One sentence for several chat failures: a refused request id, and a chat or chat_ready job that
// fails.
const char* const kIa = "La IA no pudo responder. Volvé a intentarlo; tus notas no cambiaron.";

// Fake services: every call is logged as "name(args)"; tasks run on a thread of their own.
struct Falso {
  // Guards llamadas and al_principal: bodies may log from a detached thread while the test reads.
  std::mutex m;
  std::vector<std::string> llamadas;
  // Nothing here runs these closures. A test calls them by hand, and so can check what was
  // answered before they ran.
  std::vector<std::function<void()>> al_principal;  // closures handed to the main thread
  bool principal_accesible = true;
  // Makes the job bodies throw "detalle interno", a text that must not reach the answer.
  bool trabajo_explota = false;
  bool trabajo_no_arranca = false;
  bool trabajo_tomado_y_perdido = false;  // with trabajo_no_arranca: the pool takes the job and drops it
  // Most of the functions stored here capture this, so the object has to stay where it was built.
  // The mutex member already rules out copying and moving it.
  comandos::Servicios s;

  void anotar(std::string t) {
    std::lock_guard l(m);
    llamadas.push_back(std::move(t));
  }

  // The fake body of one command.
  void poner(std::string_view comando, comandos::Cuerpo cuerpo) { s.cuerpos[comando] = std::move(cuerpo); }

  // The bodies are wired first and then replaced by name, so the order matters: wiring last would
  // put them back over the fakes.
  Falso() {
    comandos::conectar_cuerpos(s);
    using P = const comandos::Pedido&;
    // The comma operator logs the call first and then yields the result, which keeps most of these
    // bodies to one statement.
    poner("editor_opened_files",
          [this](P p) { return anotar("opened_files(" + p.ventana + ")"), Resultado::ok(json{"/a.md"}); });
    poner("editor_ventana_tomar", [this](P p) {
      return anotar("tomar(" + p.ventana + "," + p.texto("ruta") + ")"), Resultado::ok(false);
    });
    poner("editor_ventana_reclamar", [this](P p) {
      return anotar("reclamar(" + p.ventana + "," + p.texto("ruta") + ")"), Resultado::ok("otra");
    });
    // Logs how many paths came and answers the paths themselves, so a test sees both that the list
    // was read and what was in it.
    poner("editor_ventana_abiertas", [this](P p) {
      auto r = p.textos("rutas");
      return anotar("abiertas(" + p.ventana + "," + std::to_string(r.size()) + ")"), Resultado::ok(json(r));
    });
    poner("editor_ventana_ajenas",
          [this](P p) { return anotar("ajenas(" + p.ventana + ")"), Resultado::ok(json::array()); });
    poner("editor_ventana_otras",
          [this](P p) { return anotar("otras(" + p.ventana + ")"), Resultado::ok(2L); });
    poner("editor_ventana_cerrar_otras",
          [this](P p) { return anotar("cerrar_otras(" + p.ventana + ")"), Resultado::ok(); });
    // An absent carpeta and a null one both reach the body as no value, and are logged as "null".
    poner("editor_ventana_principal", [this](P p) {
      auto c = p.texto_o_nulo("carpeta");
      return anotar("principal(" + p.ventana + "," + (c ? *c : "null") + ")"), Resultado::ok();
    });
    // This fake fails on purpose: the routing test checks that a body's own error sentence reaches
    // the caller unchanged.
    poner("editor_notes_folder_allow", [this](P p) {
      return anotar("allow(" + p.ventana + "," + p.texto("path") + ")"),
             Resultado::falla("No encuentro la carpeta de notas.");
    });
    poner("editor_trash_entry", [this](P p) {
      anotar("trash(" + p.ventana + "," + p.texto("path") + "," + p.texto("root") + ")");
      if (trabajo_explota) throw std::runtime_error("detalle interno");
      return Resultado::ok();
    });
    poner("editor_reveal_in_finder", [this](P p) {
      return anotar("reveal(" + p.ventana + "," + p.texto("path") + ")"), Resultado::falla("missing");
    });
    // No fake body is set for editor_native_accent. Its tests watch this function and
    // en_hilo_principal instead. Four decimals make the logged colour a stable text to compare.
    s.aplicar_acento = [this](double r, double g, double b) {
      char t[64];
      std::snprintf(t, sizeof t, "acento(%.4f,%.4f,%.4f)", r, g, b);
      anotar(t);
    };
    poner("editor_voice_start", [this](P p) {
      auto d = p.texto_o_nulo("deviceName");
      return anotar("voice_start(" + (d ? *d : "null") + ")"), Resultado::ok();
    });
    // 0.1f has no exact double: widened as it is, it would print as 0.10000000149011612. The
    // routing test expects "0.1".
    poner("editor_voice_level",
          [this](P) { return anotar("voice_level"), Resultado::ok(comandos::numero_simple(0.1f)); });
    poner("editor_voice_cancel", [this](P) { return anotar("voice_cancel"), Resultado::ok(); });
    poner("editor_voice_status", [this](P) {
      return anotar("voice_status"),
             Resultado::ok(nlohmann::ordered_json{{"ready", false}, {"modelName", nullptr}});
    });
    poner("editor_voice_stop", [this](P) {
      anotar("voice_stop");
      if (trabajo_explota) throw std::runtime_error("detalle interno");
      return Resultado::ok("hola");
    });
    poner("editor_ai_status", [this](P p) {
      anotar("ai_status(" + p.texto("provider") + ")");
      if (trabajo_explota) throw std::runtime_error("detalle interno");
      return Resultado::ok(json{{"provider", p.texto("provider")}});
    });
    poner("editor_ai_login_start",
          [this](P p) { return anotar("login_start(" + p.texto("provider") + ")"), Resultado::ok(); });
    poner("editor_ai_login_state", [this](P) {
      return anotar("login_state"), Resultado::ok(json{{"active", false}});
    });
    poner("editor_ai_login_code",
          [this](P p) { return anotar("login_code(" + p.texto("code") + ")"), Resultado::ok(); });
    poner("editor_ai_open_login_url", [this](P p) {
      return anotar("open_login_url(" + p.texto("url") + ")"),
             Resultado::falla("La dirección de acceso no es válida");
    });
    // The lists are logged by size only. args is const here, and indexing a const json needs the
    // key to exist, so items and history must have been checked before the body runs.
    poner("editor_kelmot_chat", [this](P p) {
      auto modelo = p.texto_o_nulo("model");
      anotar("chat(" + p.texto("request") + "," + p.texto("provider") + "," +
             std::to_string(p.args["items"].size()) + "," + std::to_string(p.args["history"].size()) + "," +
             p.texto("question") + "," + (modelo ? *modelo : "null") + ")");
      if (trabajo_explota) throw std::runtime_error("detalle interno");
      return Resultado::ok("respuesta");
    });
    poner("editor_kelmot_chat_ready", [this](P p) {
      anotar("chat_ready(" + p.texto("provider") + ")");
      if (trabajo_explota) throw std::runtime_error("detalle interno");
      return Resultado::ok();
    });
    poner("editor_kelmot_chat_cancel",
          [this](P p) { return anotar("cancelar(" + p.texto("request") + ")"), Resultado::ok(); });
    // Keeps the closure without running it, or returns false and drops it when the main thread
    // counts as out of reach.
    s.en_hilo_principal = [this](std::function<void()> f) {
      if (!principal_accesible) return false;
      std::lock_guard l(m);
      al_principal.push_back(std::move(f));
      return true;
    };
    // Nothing joins this thread. A test learns the outcome from the answer it waits for.
    s.tarea = [](std::function<void()> t) {
      std::thread(std::move(t)).detach();
      return true;
    };
    s.bloqueante = [this](std::function<void()> job) {
      if (trabajo_no_arranca) return !trabajo_tomado_y_perdido;  // dropped unrun, or refused
      std::thread(std::move(job)).detach();
      return true;
    };
  }

  // Dispatches and waits for the answer.
  std::shared_ptr<RespuestaFalsa> llamar(const std::string& cmd, json args,
                                         const std::string& ventana = "main") {
    // A true from despachar only says that the command name is known: calls with bad arguments get
    // it too. The outcome comes in the answer, possibly from another thread, hence the wait.
    auto r = std::make_shared<RespuestaFalsa>();
    marco::Llamada ll{cmd, std::move(args), ventana, r};
    EXPECT_TRUE(comandos::despachar(s, ll)) << cmd;
    EXPECT_TRUE(r->esperar()) << cmd << " no respondió";
    return r;
  }
  // Returns a copy taken under the lock, so the caller can compare it while bodies go on logging.
  std::vector<std::string> log() {
    std::lock_guard l(m);
    return llamadas;
  }
};

// Folds an answer into one text to compare. A value is written as JSON, so a string keeps its
// quotes (ok:"hola"), while an error is its bare sentence. The reply must already be answered:
// without a value, texto is dereferenced.
std::string respuesta(const std::shared_ptr<RespuestaFalsa>& r) {
  return r->valor ? "ok:" + r->texto_del_valor() : "error:" + *r->texto;
}

// ---------------------------------------------------------------- names and kinds

TEST(ComandosNombres, LosVeinticincoConSuClase) {
  const std::map<std::string, Clase> esperado = {
      {"editor_opened_files", Clase::Sync},         {"editor_ventana_tomar", Clase::Sync},
      {"editor_ventana_reclamar", Clase::Tarea},    {"editor_ventana_abiertas", Clase::Sync},
      {"editor_ventana_ajenas", Clase::Sync},       {"editor_ventana_otras", Clase::Sync},
      {"editor_ventana_cerrar_otras", Clase::Sync}, {"editor_ventana_principal", Clase::Sync},
      {"editor_notes_folder_allow", Clase::Sync},   {"editor_trash_entry", Clase::Trabajo},
      {"editor_reveal_in_finder", Clase::Tarea},    {"editor_native_accent", Clase::Sync},
      {"editor_voice_start", Clase::Sync},          {"editor_voice_level", Clase::Sync},
      {"editor_voice_cancel", Clase::Sync},         {"editor_voice_status", Clase::Sync},
      {"editor_voice_stop", Clase::Trabajo},        {"editor_ai_status", Clase::Trabajo},
      {"editor_ai_login_start", Clase::Sync},       {"editor_ai_login_state", Clase::Sync},
      {"editor_ai_login_code", Clase::Sync},        {"editor_ai_open_login_url", Clase::Sync},
      {"editor_kelmot_chat", Clase::Trabajo},       {"editor_kelmot_chat_ready", Clase::Trabajo},
      {"editor_kelmot_chat_cancel", Clase::Sync},
  };
  // The map holds 25 different names too, so the size check together with the lookups below means
  // that the table has no command beyond these.
  ASSERT_EQ(comandos::tabla().size(), 25u);
  for (const auto& [nombre, clase] : esperado) {
    const comandos::Comando* c = comandos::buscar(nombre);
    ASSERT_NE(c, nullptr) << nombre;
    EXPECT_EQ(c->clase, clase) << nombre;
    // The lengths run from 16 (editor_ai_status) to 27 (editor_ventana_cerrar_otras), with none of
    // 22 or 26. A new command with a length outside this pattern has to change these checks.
    EXPECT_GE(nombre.size(), 16u);
    EXPECT_LE(nombre.size(), 27u);
    EXPECT_NE(nombre.size(), 22u);
    EXPECT_NE(nombre.size(), 26u);
  }
}

// Names match exactly: case counts, spaces aren't trimmed, and a prefix or a longer name is not
// enough. For an unknown name despachar returns false and leaves the reply unanswered.
TEST(ComandosNombres, CasiIgualesNoSeManejanYNadaCorre) {
  Falso f;
  for (std::string n : {"editor_ai_statuss", "Editor_ai_status", "editor_ai_status ", "editor_ai_statu", "",
                        "editor_AI_status", "plugin:fs|read_file", "editor_", "editor_kelmot_chat_cancel_",
                        "xeditor_voice_level"}) {
    EXPECT_EQ(comandos::buscar(n), nullptr) << n;
    auto r = std::make_shared<RespuestaFalsa>();
    marco::Llamada ll{n, json::object(), "main", r};
    EXPECT_FALSE(comandos::despachar(f.s, ll)) << n;
    EXPECT_FALSE(r->respondida()) << n;
  }
  // A name with an embedded NUL after a real name is not that name either.
  std::string con_nulo("editor_voice_level\0", 19);
  // The explicit length of 19 covers the 18 letters and the NUL. Built from the literal alone, the
  // string would end before the NUL and be the real name.
  EXPECT_EQ(comandos::buscar(con_nulo), nullptr);
  EXPECT_TRUE(f.log().empty());
}

// ---------------------------------------------------------------- routing and answers

TEST(ComandosDespacho, CadaComandoLlegaASuServicioConLaVentanaQueLlama) {
  // llamada is the one log line expected from the fake body, and respuesta the answer as the
  // function respuesta writes it.
  struct Caso {
    std::string cmd;
    json args;
    std::string llamada;
    std::string respuesta;
  };
  // Commands with an optional argument have rows for a value, for null and for a missing key. The
  // last two must reach the body in the same way.
  const std::vector<Caso> casos = {
      {"editor_opened_files", json::object(), "opened_files(carpeta-3)", "ok:[\"/a.md\"]"},
      {"editor_ventana_tomar", {{"ruta", "/n/a.md"}}, "tomar(carpeta-3,/n/a.md)", "ok:false"},
      {"editor_ventana_reclamar", {{"ruta", "/n/a.md"}}, "reclamar(carpeta-3,/n/a.md)", "ok:\"otra\""},
      {"editor_ventana_abiertas", {{"rutas", {"/x", "/y"}}}, "abiertas(carpeta-3,2)", "ok:[\"/x\",\"/y\"]"},
      {"editor_ventana_ajenas", json::object(), "ajenas(carpeta-3)", "ok:[]"},
      {"editor_ventana_otras", json::object(), "otras(carpeta-3)", "ok:2"},
      {"editor_ventana_cerrar_otras", json::object(), "cerrar_otras(carpeta-3)", "ok:null"},
      {"editor_ventana_principal", {{"carpeta", "/h/Notas"}}, "principal(carpeta-3,/h/Notas)", "ok:null"},
      {"editor_ventana_principal", {{"carpeta", nullptr}}, "principal(carpeta-3,null)", "ok:null"},
      {"editor_ventana_principal", json::object(), "principal(carpeta-3,null)", "ok:null"},
      {"editor_notes_folder_allow",
       {{"path", "/h/N"}},
       "allow(carpeta-3,/h/N)",
       "error:No encuentro la carpeta de notas."},
      {"editor_trash_entry",
       {{"path", "/h/N/a.md"}, {"root", "/h/N"}},
       "trash(carpeta-3,/h/N/a.md,/h/N)",
       "ok:null"},
      {"editor_reveal_in_finder", {{"path", "/h/N/a.md"}}, "reveal(carpeta-3,/h/N/a.md)", "error:missing"},
      {"editor_voice_start", {{"deviceName", "USB"}}, "voice_start(USB)", "ok:null"},
      {"editor_voice_start", {{"deviceName", nullptr}}, "voice_start(null)", "ok:null"},
      {"editor_voice_start", json::object(), "voice_start(null)", "ok:null"},
      {"editor_voice_level", json::object(), "voice_level", "ok:0.1"},
      {"editor_voice_cancel", json::object(), "voice_cancel", "ok:null"},
      {"editor_voice_status", json::object(), "voice_status", "ok:{\"ready\":false,\"modelName\":null}"},
      {"editor_voice_stop", json::object(), "voice_stop", "ok:\"hola\""},
      {"editor_ai_status", {{"provider", "codex"}}, "ai_status(codex)", "ok:{\"provider\":\"codex\"}"},
      {"editor_ai_login_start", {{"provider", "claude"}}, "login_start(claude)", "ok:null"},
      {"editor_ai_login_state", json::object(), "login_state", "ok:{\"active\":false}"},
      {"editor_ai_login_code", {{"code", "AB-12"}}, "login_code(AB-12)", "ok:null"},
      {"editor_ai_open_login_url",
       {{"url", "x"}},
       "open_login_url(x)",
       "error:La dirección de acceso no es válida"},
      {"editor_kelmot_chat",
       {{"request", "pregunta-1"},
        {"provider", "codex"},
        {"items", {{{"kind", "note"}}}},
        {"history", json::array()},
        {"question", "¿Qué?"},
        {"model", nullptr},
        {"extra", 1}},
       "chat(pregunta-1,codex,1,0,¿Qué?,null)",
       "ok:\"respuesta\""},
      {"editor_kelmot_chat_ready", {{"provider", "codex"}}, "chat_ready(codex)", "ok:null"},
      {"editor_kelmot_chat_cancel", {{"request", "pregunta-1"}}, "cancelar(pregunta-1)", "ok:null"},
  };
  for (const auto& c : casos) {
    Falso f;
    json args = c.args;
    // An extra key goes into each call: unknown arguments must be ignored and not refused.
    args["clave_de_mas"] = "se ignora";
    // A window other than llamar's default "main", so that a body given a fixed name would be
    // noticed.
    auto r = f.llamar(c.cmd, args, "carpeta-3");
    EXPECT_EQ(respuesta(r), c.respuesta) << c.cmd;
    EXPECT_EQ(f.log(), std::vector<std::string>{c.llamada}) << c.cmd;
    // The count catches a command that answers twice, which comparing the answer alone would miss.
    EXPECT_EQ(r->veces, 1) << c.cmd;
  }
}

// Objects go out with their keys in the order the command set them, not sorted.
TEST(ComandosDespacho, LosObjetosSalenConSusClavesEnElOrdenDelComando) {
  char plantilla[] = "/tmp/tarvo-orden-XXXXXX";
  std::filesystem::path datos = mkdtemp(plantilla);
  const char* antes = std::getenv("XDG_DATA_HOME");
  // Copies the value before setenv runs, because the pointer from getenv may stop being valid once
  // the environment changes.
  std::optional<std::string> guardado = antes ? std::optional<std::string>(antes) : std::nullopt;
  setenv("XDG_DATA_HOME", datos.c_str(), 1);  // no dictation model there

  Falso f;
  // A second set of services supplies the bodies that conectar_cuerpos wires, since the
  // constructor of f has put fakes over its own. Only the two under test are copied back.
  comandos::Servicios reales;
  comandos::conectar_cuerpos(reales);
  for (const char* c : {"editor_ai_login_state", "editor_voice_status"}) f.poner(c, reales.cuerpos.at(c));
  // The order tells the types apart: a plain json sorts its keys, so codeRejected would come
  // second in the first text and modelName before ready in the other.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"editor_ai_login_state",
       R"({"active":false,"provider":"","needsCode":false,"loginUrl":"","codeRejected":false})"},
      {"editor_voice_status", R"({"ready":false,"modelName":null})"},
  };
  for (const auto& [cmd, texto] : casos)
    EXPECT_EQ(f.llamar(cmd, json::object())->texto_del_valor(), texto) << cmd;

  // The same through a job: the answer keeps the order the blocking work built.
  f.poner("editor_ai_status", [](const comandos::Pedido& p) {
    // Sorted keys would start with "authenticated". Starting with "provider" shows that the order
    // also survives the trip through a job's thread.
    nlohmann::ordered_json j;
    j["provider"] = p.texto("provider");
    j["installed"] = false;
    j["authenticated"] = false;
    j["version"] = "";
    j["message"] = "No está instalado";
    return Resultado::ok(std::move(j));
  });
  EXPECT_EQ(
      f.llamar("editor_ai_status", {{"provider", "claude"}})->texto_del_valor(),
      R"({"provider":"claude","installed":false,"authenticated":false,"version":"","message":"No está instalado"})");

  // The environment belongs to the whole process, so the old value goes back, or the variable is
  // removed if there was none.
  if (guardado)
    setenv("XDG_DATA_HOME", guardado->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(datos);
}

// The level's body answers numero_simple of what dictation measured.
TEST(ComandosDespacho, ElNivelNoFinitoSaleComoNull) {
  // JSON has no way to write NaN or infinity, so both become null. 0.3f must print as "0.3" and
  // not with the extra digits it has as a double.
  EXPECT_EQ(comandos::numero_simple(std::nanf("")).dump(), "null");
  EXPECT_EQ(comandos::numero_simple(static_cast<float>(1.0 / 0.0)).dump(), "null");
  EXPECT_EQ(comandos::numero_simple(0.3f).dump(), "0.3");
  EXPECT_EQ(comandos::numero(std::nan("")).dump(), "null");
}

// ---------------------------------------------------------------- argument errors

TEST(ComandosArgumentos, UnaClaveQueFaltaOEsDeOtroTipoNoCorreElComando) {
  // clave is the argument that the error must name.
  struct Caso {
    std::string cmd;
    json args;
    std::string clave;
  };
  // A valid chat call. sin and con each change one key in a copy, so whatever is refused is due to
  // that key.
  json chat_ok = {{"request", "r"},           {"provider", "codex"}, {"items", json::array()},
                  {"history", json::array()}, {"question", "q"},     {"model", "m"}};
  auto sin = [&](const char* k) {
    json j = chat_ok;
    j.erase(k);
    return j;
  };
  auto con = [&](const char* k, json v) {
    json j = chat_ok;
    j[k] = v;
    return j;
  };
  // Required texts refuse a missing key, null and other types. carpeta, deviceName and model may
  // be missing or null, but not of another type. Lists are checked inside too: a number among the
  // paths, or an item without kind, is reported under the name of the list.
  const std::vector<Caso> casos = {
      {"editor_ventana_tomar", json::object(), "ruta"},
      {"editor_ventana_tomar", {{"ruta", 5}}, "ruta"},
      {"editor_ventana_tomar", {{"ruta", nullptr}}, "ruta"},
      {"editor_ventana_reclamar", {{"ruta", true}}, "ruta"},
      {"editor_ventana_abiertas", {{"rutas", "/a"}}, "rutas"},
      {"editor_ventana_abiertas", {{"rutas", {"/a", 1}}}, "rutas"},
      {"editor_ventana_principal", {{"carpeta", 3}}, "carpeta"},
      {"editor_notes_folder_allow", json::object(), "path"},
      {"editor_trash_entry", {{"path", "/a"}}, "root"},
      {"editor_trash_entry", {{"root", "/a"}}, "path"},
      {"editor_reveal_in_finder", {{"path", json::array()}}, "path"},
      {"editor_native_accent", json::object(), "accent"},
      {"editor_native_accent", {{"accent", 0xabc}}, "accent"},
      {"editor_voice_start", {{"deviceName", 1}}, "deviceName"},
      {"editor_ai_status", json::object(), "provider"},
      {"editor_ai_login_start", {{"provider", nullptr}}, "provider"},
      {"editor_ai_login_code", json::object(), "code"},
      {"editor_ai_open_login_url", {{"url", 1}}, "url"},
      {"editor_kelmot_chat", sin("request"), "request"},
      {"editor_kelmot_chat", sin("question"), "question"},
      {"editor_kelmot_chat", con("items", nullptr), "items"},
      {"editor_kelmot_chat", con("items", json::array({json{{"content", "sin kind"}}})), "items"},
      {"editor_kelmot_chat", con("history", json::object()), "history"},
      {"editor_kelmot_chat", con("model", 5), "model"},
      // An argument error wins over the request id check.
      {"editor_kelmot_chat",
       [&] {
         // Two things are wrong at once: the empty request would earn the fixed chat sentence, and
         // the null items an argument error. The second must be the answer.
         json j = con("request", "");
         j["items"] = nullptr;
         return j;
       }(),
       "items"},
      {"editor_kelmot_chat_ready", json::object(), "provider"},
      {"editor_kelmot_chat_cancel", {{"request", 7}}, "request"},
  };
  for (const auto& c : casos) {
    Falso f;
    auto r = f.llamar(c.cmd, c.args);
    ASSERT_TRUE(r->texto) << c.cmd << " " << c.args.dump();
    // rfind from position 0 tests for a prefix. With an empty detail, error_argumento gives the
    // part that these errors share, and the specific reason follows it.
    EXPECT_EQ(r->texto->rfind(marco::error_argumento(c.clave, c.cmd, ""), 0), 0u) << *r->texto;
    EXPECT_NE(r->texto->find("«" + c.clave + "»"), std::string::npos) << *r->texto;
    EXPECT_NE(r->texto->find("«" + c.cmd + "»"), std::string::npos) << *r->texto;
    // An empty log proves that the arguments were checked before the body, not inside it after it
    // had begun.
    EXPECT_TRUE(f.log().empty()) << c.cmd << " corrió con argumentos malos";
  }
}

TEST(ComandosArgumentos, UnaRutaConUnByteNuloSeRechazaAntesDeTodo) {
  // The system calls end a text at its NUL: "/a/..\0" would be "/a/..", the folder above.
  using namespace std::string_literals;
  // The s suffix keeps the length of the literal, so the NUL stays in the string. The cases put it
  // alone, after "..", inside a name, after a whole path and before one.
  const std::vector<std::string> nulas = {"\0"s, "/home/u/Notas/..\0"s, "/home/u/Notas/\0x"s,
                                          "/home/u/Notas/a.md\0"s, "\0/home/u/Notas"s};
  // Each entry spoils one path argument and leaves the others valid, so the error can only come
  // from clave. editor_trash_entry therefore has two entries.
  struct Entrada {
    std::string cmd, clave;
    std::function<json(const std::string&)> args;
  };
  auto una = [](const char* k) { return [k](const std::string& r) { return json{{k, r}}; }; };
  const std::vector<Entrada> entradas = {
      {"editor_ventana_tomar", "ruta", una("ruta")},
      {"editor_ventana_reclamar", "ruta", una("ruta")},
      {"editor_ventana_abiertas", "rutas",
       [](const std::string& r) {
         // The bad path comes second, after a good one, so a check of the first element alone
         // would not be enough.
         return json{{"rutas", {"/a.md", r}}};
       }},
      {"editor_ventana_principal", "carpeta", una("carpeta")},
      {"editor_notes_folder_allow", "path", una("path")},
      {"editor_trash_entry", "path",
       [](const std::string& r) {
         return json{{"path", r}, {"root", "/home/u/Notas"}};
       }},
      {"editor_trash_entry", "root",
       [](const std::string& r) {
         return json{{"path", "/home/u/Notas/a.md"}, {"root", r}};
       }},
      {"editor_reveal_in_finder", "path", una("path")},
  };
  for (const auto& e : entradas)
    for (const auto& ruta : nulas) {
      Falso f;
      auto r = f.llamar(e.cmd, e.args(ruta));
      ASSERT_TRUE(r->texto) << e.cmd << " aceptó " << json(ruta).dump();
      // The whole text is compared here, since the reason for a NUL is the same for each command
      // that takes a path.
      EXPECT_EQ(*r->texto, marco::error_argumento(e.clave, e.cmd, "una ruta no puede tener un byte nulo"));
      EXPECT_TRUE(f.log().empty()) << e.cmd << " corrió con " << json(ruta).dump();
    }
}

TEST(ComandosArgumentos, ArgumentosQueNoSonUnObjeto) {
  // Arguments that are not an object count as having no keys: the error names the key the command
  // needed, and a command that needs none runs as usual.
  for (json args : {json::array({1, 2}), json("texto"), json(3), json(nullptr)}) {
    Falso f;
    auto r = f.llamar("editor_ventana_tomar", args);
    ASSERT_TRUE(r->texto);
    EXPECT_NE(r->texto->find("«ruta»"), std::string::npos);
    // Commands without keys do not care.
    EXPECT_EQ(respuesta(f.llamar("editor_voice_cancel", args)), "ok:null");
  }
}

// A command whose body was never set is still a known name, so despachar accepts the call and
// answers an error.
TEST(ComandosArgumentos, SinElEstadoAdministradoSeRechaza) {
  Falso f;
  f.s.cuerpos.erase("editor_voice_start");
  f.s.cuerpos.erase("editor_ventana_tomar");
  auto r = f.llamar("editor_voice_start", json::object());
  ASSERT_TRUE(r->texto);
  EXPECT_NE(r->texto->find("editor_voice_start"), std::string::npos);
  // The ruta is valid, so the error comes from the absent body and not from the argument.
  r = f.llamar("editor_ventana_tomar", {{"ruta", "/a"}});
  ASSERT_TRUE(r->texto);
}

// ---------------------------------------------------------------- accent colour

TEST(ComandosAcento, FormasValidasDanElMismoColor) {
  // A short form doubles each digit: #abc is #aabbcc, that is 170, 187 and 204, which divided by
  // 255 give 0.6667, 0.7333 and 0.8000. Case makes no difference.
  for (const char* a : {"#ABC", "#abc", "#aabbcc", "#AaBbCc"}) {
    Falso f;
    EXPECT_EQ(respuesta(f.llamar("editor_native_accent", {{"accent", a}})), "ok:null") << a;
    // Answered before the closure ran on the main thread.
    EXPECT_TRUE(f.log().empty());
    ASSERT_EQ(f.al_principal.size(), 1u);
    f.al_principal[0]();
    EXPECT_EQ(f.log(), std::vector<std::string>{"acento(0.6667,0.7333,0.8000)"}) << a;
  }
  Falso f;
  // Covers both ends of the range, 0 and 255, and a value in between: 7f is 127, and 127 / 255 is
  // 0.4980.
  f.llamar("editor_native_accent", {{"accent", "#00ff7f"}});
  f.al_principal.at(0)();
  EXPECT_EQ(f.log(), std::vector<std::string>{"acento(0.0000,1.0000,0.4980)"});
}

// Accepted forms have "#" and then three or six hex digits, with no trimming. "#-12" has the right
// length but holds a sign, which a lenient number parser would let through.
TEST(ComandosAcento, FormasInvalidasSeRechazan) {
  for (const char* a :
       {"#abcd", "abc", "#ggg", "#", "", "#abcde", "#aabbccd", " #abc", "#abc ", "aabbcc", "#-12"}) {
    Falso f;
    EXPECT_EQ(respuesta(f.llamar("editor_native_accent", {{"accent", a}})), "error:El acento no es un color.")
        << a;
    // A refused colour must not leave a closure waiting for the main thread.
    EXPECT_TRUE(f.al_principal.empty());
  }
}

// When the closure can't be handed over, the command has to answer an error itself, since no
// closure will run later to do it.
TEST(ComandosAcento, SinHiloPrincipalRespondeElTextoDelMarco) {
  Falso f;
  f.principal_accesible = false;
  EXPECT_EQ(respuesta(f.llamar("editor_native_accent", {{"accent", "#abc"}})),
            std::string("error:") + marco::kErrorHiloPrincipal);
}

// ---------------------------------------------------------------- cancel queue

TEST(ComandosCancelar, ColaRealDeSesentaYCuatro) {
  Falso f;
  comandos::conectar_cuerpos(f.s);  // the real queue
  // One character over the limit of 80. The page still gets ok, but the id is not stored. An empty
  // id is answered in the same way.
  std::string largo(81, 'x');
  EXPECT_EQ(respuesta(f.llamar("editor_kelmot_chat_cancel", {{"request", largo}})), "ok:null");
  EXPECT_EQ(respuesta(f.llamar("editor_kelmot_chat_cancel", {{"request", ""}})), "ok:null");
  EXPECT_FALSE(cancelled_ids().contiene(largo));
  // Sixty-five ids go into a queue of 64, so the oldest, c-0, falls out and c-1 becomes the front.
  // They also push out whatever the queue held before.
  for (int i = 0; i < 65; ++i) f.llamar("editor_kelmot_chat_cancel", {{"request", "c-" + std::to_string(i)}});
  auto cola = cancelled_ids().copia();
  ASSERT_EQ(cola.size(), 64u);
  EXPECT_EQ(cola.front(), "c-1");
  EXPECT_EQ(cola.back(), "c-64");
  // Exactly 80 characters is still accepted.
  std::string justo(80, 'y');
  f.llamar("editor_kelmot_chat_cancel", {{"request", justo}});
  EXPECT_TRUE(cancelled_ids().contiene(justo));
}

// ---------------------------------------------------------------- chat request id

TEST(ComandosChat, IdVacioOLargoSeRechazaSinBuscarHerramienta) {
  json base = {
      {"provider", "codex"}, {"items", json::array()}, {"history", json::array()}, {"question", "q"}};
  // The id must have 1 to 80 characters. The empty log shows that a bad one is refused before the
  // chat body runs.
  for (std::string id : {std::string(), std::string(81, 'r')}) {
    Falso f;
    json a = base;
    a["request"] = id;
    EXPECT_EQ(respuesta(f.llamar("editor_kelmot_chat", a)), std::string("error:") + kIa);
    EXPECT_TRUE(f.log().empty());
  }
  Falso f;
  json a = base;
  // The upper limit itself, 80, goes through to the body.
  a["request"] = std::string(80, 'r');
  EXPECT_EQ(respuesta(f.llamar("editor_kelmot_chat", a)), "ok:\"respuesta\"");
}

// ---------------------------------------------------------------- job failures

TEST(ComandosTrabajos, UnTrabajoQueFallaDaSuFraseFijaNuncaElDetalle) {
  // Valid chat arguments without model, so that only the job can fail.
  json chat = {{"request", "r"},
               {"provider", "codex"},
               {"items", json::array()},
               {"history", json::array()},
               {"question", "q"}};
  // The five commands of kind Trabajo, each with the fixed sentence it answers when its job fails.
  // A new command of that kind needs a row here.
  const std::vector<std::tuple<std::string, json, std::string>> casos = {
      {"editor_trash_entry",
       {{"path", "/h/a.md"}, {"root", "/h"}},
       "No se pudo mandar a la Papelera. No se borró nada."},
      {"editor_voice_stop", json::object(), "Falló el dictado local."},
      {"editor_ai_status", {{"provider", "codex"}}, "No se pudo revisar el proveedor"},
      {"editor_kelmot_chat", chat, kIa},
      {"editor_kelmot_chat_ready", {{"provider", "claude"}}, kIa},
  };
  enum Fallo { Explota, Rechazado, Perdido };
  // With Explota the body throws. In the other two cases the job never runs, and the caller must
  // still get an answer and not wait for ever.
  for (Fallo fallo : {Explota, Rechazado, Perdido}) {
    for (const auto& [cmd, args, frase] : casos) {
      Falso f;
      f.trabajo_explota = fallo == Explota;
      f.trabajo_no_arranca = fallo != Explota;
      f.trabajo_tomado_y_perdido = fallo == Perdido;
      auto r = f.llamar(cmd, args);
      EXPECT_EQ(respuesta(r), "error:" + frase) << cmd << " fallo " << fallo;
      // "detalle" comes from the text of the exception the fakes throw. Finding it would mean that
      // internal text had leaked into the answer.
      EXPECT_EQ(r->texto->find("detalle"), std::string::npos);
    }
  }
}

TEST(ComandosTrabajos, UnaTareaQueNoArrancaSeRespondeIgual) {
  Falso f;
  // Stands for a task that could not be started. The dispatcher must notice the false and answer
  // an error, as the body will never do so.
  f.s.tarea = [](std::function<void()>) { return false; };
  auto r = f.llamar("editor_reveal_in_finder", {{"path", "/a"}});
  EXPECT_TRUE(r->texto);
  EXPECT_TRUE(f.log().empty());
}

TEST(ComandosTrabajos, LasTareasRespondenDespuesDeQueElDespachadorVuelve) {
  Falso f;
  // Works as a gate: the test holds it while the body tries to lock it, so the body can't finish
  // before the unlock below.
  std::mutex puerta;
  puerta.lock();
  f.poner("editor_ventana_reclamar", [&](const comandos::Pedido&) {
    std::lock_guard l(puerta);
    return Resultado::ok("aqui");
  });
  auto r = std::make_shared<RespuestaFalsa>();
  marco::Llamada ll{"editor_ventana_reclamar", {{"ruta", "/a.md"}}, "main", r};
  ASSERT_TRUE(comandos::despachar(f.s, ll));
  // The body is still held at the gate, so reaching this line without an answer shows that
  // despachar didn't wait for it.
  EXPECT_FALSE(r->respondida());
  puerta.unlock();
  ASSERT_TRUE(r->esperar());
  EXPECT_EQ(respuesta(r), "ok:\"aqui\"");
}

// Jobs wait on the blocking pool, not on the task workers: with more slow jobs in flight than
// there are workers, a quick command still answers at once.
TEST(ComandosTrabajos, TrabajosLentosNoRetienenALosTrabajadores) {
  Falso f;
  // Replaces the one-thread-per-call fakes with the real pools. With a new thread for each call no
  // worker could ever be held up, and the test would prove nothing.
  f.s.tarea = [](std::function<void()> t) { return marco::tareas().tarea(std::move(t)); };
  f.s.bloqueante = [](std::function<void()> job) { return marco::tareas().bloqueante(std::move(job)); };
  // Shared with the jobs, which outlive this test if it fails early; opened whatever happens.
  struct Puerta {
    // esperando counts the jobs that have reached the gate and abierta lets them go. One condition
    // variable signals both changes, so it wakes all waiters and each one checks its own
    // condition.
    std::mutex m;
    std::condition_variable cv;
    bool abierta = false;
    int esperando = 0;
    void abrir() {
      std::lock_guard l(m);
      abierta = true;
      cv.notify_all();
    }
  };
  auto puerta = std::make_shared<Puerta>();
  // Opens the gate on any way out of the test, including an ASSERT that returns early. Otherwise
  // the jobs already started would wait for ever.
  struct AlSalir {
    std::shared_ptr<Puerta> p;
    ~AlSalir() { p->abrir(); }
  } al_salir{puerta};
  // Holds the gate by shared pointer, so it exists for as long as a job may still touch it.
  f.poner("editor_ai_status", [puerta](const comandos::Pedido&) {
    std::unique_lock l(puerta->m);
    ++puerta->esperando;
    puerta->cv.notify_all();
    puerta->cv.wait(l, [&] { return puerta->abierta; });
    return Resultado::ok("listo");
  });
  f.poner("editor_reveal_in_finder", [](const comandos::Pedido&) { return Resultado::ok(); });

  constexpr int kLentos = 32;
  std::vector<std::shared_ptr<RespuestaFalsa>> lentos;
  for (int i = 0; i < kLentos; ++i) {
    lentos.push_back(std::make_shared<RespuestaFalsa>());
    // Dispatched directly, because llamar would wait for an answer that can't come until the gate
    // opens.
    marco::Llamada ll{"editor_ai_status", {{"provider", "codex"}}, "main", lentos.back()};
    ASSERT_TRUE(comandos::despachar(f.s, ll));
  }
  {
    std::unique_lock l(puerta->m);
    // Timing starts only once all 32 jobs are held inside their body. The limit of 20 seconds
    // turns a pool that can't run them together into a failure instead of a hang.
    ASSERT_TRUE(
        puerta->cv.wait_for(l, std::chrono::seconds(20), [&] { return puerta->esperando == kLentos; }))
        << puerta->esperando << " en curso";
  }
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    auto inicio = std::chrono::steady_clock::now();
    auto r = f.llamar("editor_reveal_in_finder", {{"path", "/a"}});
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count());
    EXPECT_EQ(respuesta(r), "ok:null");
  }
  // The median of five, at index 2 once sorted, so one or two slow samples don't fail the test.
  std::sort(ms.begin(), ms.end());
  // 50 ms on a quiet machine; the bound leaves room for a loaded one. A held worker pool makes
  // the quick command wait for the slow jobs (here: for ever).
  EXPECT_LE(ms[ms.size() / 2], 50.0);
  // Must come before the waits below, as no slow job can answer until then. The second opening on
  // leaving the test just sets the flag again.
  puerta->abrir();
  for (auto& r : lentos) {
    ASSERT_TRUE(r->esperar());
    EXPECT_EQ(respuesta(r), "ok:\"listo\"");
  }
}

// ---------------------------------------------------------------- malformed messages

TEST(ComandosMensajes, MalFormadosDanUnTextoDelMarco) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"no es json", "El mensaje no es JSON válido."},
      {"{\"cmd\": ", "El mensaje no es JSON válido."},
      {"", "El mensaje no es JSON válido."},
      {"[1,2]", "El mensaje no tiene la forma {cmd, args}."},
      {"\"editor_voice_level\"", "El mensaje no tiene la forma {cmd, args}."},
      {"{\"args\":{}}", "El mensaje no tiene la forma {cmd, args}."},
      {"{\"cmd\":5,\"args\":{}}", "El mensaje no tiene la forma {cmd, args}."},
      {"{\"cmd\":null}", "El mensaje no tiene la forma {cmd, args}."},
      {"{\"cmd\":\"x\",\"args\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "El mensaje está anidado demasiado hondo."},
      {"{\"cmd\":\"\\ud800\"}", "El mensaje no es JSON válido."},
  };
  for (const auto& [texto, error] : casos) {
    auto r = marco::leer_mensaje(texto);
    // leer_mensaje returns either a Mensaje or, on failure, the error sentence as a string. The
    // texts are cut to 40 characters to keep the deeply nested case out of the report.
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << texto.substr(0, 40);
    EXPECT_EQ(std::get<std::string>(r), error) << texto.substr(0, 40);
  }
}

TEST(ComandosMensajes, EnormeSeRechazaSinLeerlo) {
  // The code alone has kMensajeMaximo characters, so the JSON around it takes the message past the
  // limit.
  std::string enorme = "{\"cmd\":\"editor_ai_login_code\",\"args\":{\"code\":\"" +
                       std::string(marco::kMensajeMaximo, 'a') + "\"}}";
  auto r = marco::leer_mensaje(enorme);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "El mensaje es demasiado grande.");
}

TEST(ComandosMensajes, BienFormadoSinArgsLeeUnObjetoVacio) {
  auto r = marco::leer_mensaje("{\"cmd\":\"editor_voice_level\"}");
  ASSERT_TRUE(std::holds_alternative<marco::Mensaje>(r));
  EXPECT_EQ(std::get<marco::Mensaje>(r).comando, "editor_voice_level");
  // Missing args become an empty object and not null, so a command without arguments can be called
  // with just its name.
  EXPECT_EQ(std::get<marco::Mensaje>(r).args, json::object());
  // A large but allowed code reaches its command, which answers its own sentence.
  Falso f;
  // 1 << 20 is 1,048,576 characters, a size that must stay under the message limit. The null
  // answer is the one the fake login_code body gives.
  auto m = marco::leer_mensaje("{\"cmd\":\"editor_ai_login_code\",\"args\":{\"code\":\"" +
                               std::string(1 << 20, 'a') + "\"}}");
  ASSERT_TRUE(std::holds_alternative<marco::Mensaje>(m));
  auto& msg = std::get<marco::Mensaje>(m);
  auto resp = f.llamar(msg.comando, msg.args);
  EXPECT_EQ(respuesta(resp), "ok:null");
}

}  // namespace
