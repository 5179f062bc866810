// Dictation through the real program: WebKitWebDriver starts tarvo-editor with --automation,
// the page calls the voice commands through window.__TARVO__.invoke, a private PulseAudio
// server plays a tone as the default microphone, and the dictation app's folder holds a
// generated model that turns any audio into "hola mundo". Runs under xvfb-run (label e2e).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "carpeta_temporal.h"
#include "modelo_prueba.h"
#include "pulse_privado.h"
#include "webdriver_http.h"

using nlohmann::json;
using voz_pruebas::CarpetaTemporal;
using namespace std::chrono_literals;

namespace {

using e2e::http;
using e2e::puerto_libre;

// A child process in a group of its own, killed with its group when the test ends.
class Hijo {
 public:
  explicit Hijo(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, argv[0], nullptr, &attr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~Hijo() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(100ms);
    }
    kill(-pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
  }
  bool vivo() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class Variable {
 public:
  Variable(const char* nombre, const std::string& valor) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) antes_ = v;
    setenv(nombre, valor.c_str(), 1);
  }
  ~Variable() { antes_ ? setenv(nombre_.c_str(), antes_->c_str(), 1) : unsetenv(nombre_.c_str()); }

 private:
  std::string nombre_;
  std::optional<std::string> antes_;
};

template <class F>
bool esperar(F listo, std::chrono::milliseconds plazo) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  while (std::chrono::steady_clock::now() < fin) {
    if (listo()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return listo();
}

}  // namespace

TEST(E2eVoz, DictarConUnMicrofonoVirtual) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "hace falta una pantalla (xvfb-run)";
  if (access("/usr/bin/pulseaudio", X_OK) != 0) GTEST_SKIP() << "pulseaudio no está instalado";
  if (access("/usr/bin/WebKitWebDriver", X_OK) != 0) GTEST_SKIP() << "WebKitWebDriver no está instalado";

  // The virtual microphone: a private PulseAudio server whose default source is a tone.
  voz_pruebas::EntornoPrivado entorno;
  voz_pruebas::PulsePrivado pulse(entorno.carpeta().ruta());
  ASSERT_TRUE(pulse.listo()) << "pulseaudio no arrancó";

  CarpetaTemporal casa;
  const auto datos = casa / ".local/share";
  const auto app_voz = datos / "com.dembo.tarvoVoice";
  Variable home("HOME", casa.ruta().string()), xdg("XDG_DATA_HOME", datos.string()),
      dmabuf("WEBKIT_DISABLE_DMABUF_RENDERER", "1");

  const int puerto = puerto_libre();
  Hijo driver({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(puerto)});
  ASSERT_TRUE(driver.vivo());
  ASSERT_TRUE(esperar([&] { return !http(puerto, "GET", "/status").is_null(); }, 10s));
  // Transcription runs on one thread per processor the app may use; on a CI machine shared
  // with other builds two keep it quick (the app inherits this process's processors).
  voz_pruebas::limitar_a_dos_procesadores();
  const json capacidades = {
      {"capabilities",
       {{"alwaysMatch",
         {{"timeouts", {{"script", 180000}}},
          {"webkitgtk:browserOptions", {{"binary", TARVO_EDITOR}, {"args", {"--automation"}}}}}}}}};
  const json sesion = http(puerto, "POST", "/session", capacidades.dump());
  ASSERT_TRUE(sesion.contains("value") && sesion["value"].contains("sessionId")) << sesion.dump();
  const std::string id = sesion["value"]["sessionId"];
  struct Cerrar {
    int puerto;
    std::string id;
    ~Cerrar() { http(puerto, "DELETE", "/session/" + id); }
  } cerrar{puerto, id};

  auto invocar = [&](const std::string& comando, const json& args) {
    const json script = {
        {"script",
         "const done = arguments[arguments.length - 1];"
         "window.__TARVO__.invoke(arguments[0], arguments[1])"
         ".then(v => done({ok: v === undefined ? null : v}), e => done({error: String(e)}));"},
        {"args", {comando, args}}};
    return http(puerto, "POST", "/session/" + id + "/execute/async", script.dump())["value"];
  };

  // No model installed yet.
  json r = invocar("editor_voice_status", json::object());
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"], (json{{"ready", false}, {"modelName", nullptr}}));
  r = invocar("editor_voice_start", {{"deviceName", nullptr}});
  EXPECT_EQ(
      r,
      (json{{"error", "Tarvo Voice no tiene un modelo local descargado. Abrilo una vez para instalarlo."}}));

  // The dictation app's files, put in place while the app runs: read anew at every call.
  CarpetaTemporal::escribir(app_voz / "settings.json", R"({"model_id":"small-q8_0","language":"es"})");
  std::filesystem::create_directories(app_voz / "models");
  tarvo_voz_pruebas::escribir_modelo(app_voz / "models" / "ggml-small-q8_0.bin",
                                     tarvo_voz_pruebas::modelo_chico());
  r = invocar("editor_voice_status", json::object());
  EXPECT_EQ(r["ok"], (json{{"ready", true}, {"modelName", "Compacto (Macs con poca RAM)"}}));

  r = invocar("editor_voice_start", {{"deviceName", ""}});
  ASSERT_EQ(r, (json{{"ok", nullptr}}));
  double nivel = 0;
  ASSERT_TRUE(esperar(
      [&] {
        json n = invocar("editor_voice_level", json::object());
        nivel = n.value("ok", json(0.0)).is_number() ? n["ok"].get<double>() : 0.0;
        return nivel > 0.0;
      },
      10s))
      << "el nivel nunca pasó de 0";
  std::this_thread::sleep_for(1s);
  r = invocar("editor_voice_stop", json::object());
  EXPECT_EQ(r, (json{{"ok", "hola mundo"}}));
  r = invocar("editor_voice_stop", json::object());
  EXPECT_EQ(r, (json{{"error", "No hay un dictado en curso."}}));
}
