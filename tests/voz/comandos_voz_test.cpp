// The five dictation commands over fakes of the microphone and the speech engine, and once
// over the real whisper engine with a generated model.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "audio_falso.h"
#include "carpeta_temporal.h"
#include "modelo_prueba.h"
#include "voice.h"
#include "voice_dependencias.h"

using namespace voz_pruebas;
namespace core = tarvo_voice_core;
using core::stt::SttEngine;
using core::stt::Transcript;

namespace {

// Start and stop both give this sentence when no model file is found, and the tests compare it
// whole, so a change of wording in the commands has to be made here too.
constexpr const char* kSinModelo =
    "Tarvo Voice no tiene un modelo local descargado. Abrilo una vez para instalarlo.";
#ifdef __APPLE__
// Expected both when there is no input device and when the stream opens but will not play. The
// level poll's failure text is this same sentence after "microfono|".
constexpr const char* kSinMicrofono =
    "No se pudo usar el micrófono. Revisá el permiso de Tarvo Kelmot en Privacidad y seguridad.";
#else
// A desktop without the Mac's privacy pane: the microphone is usually unplugged or muted.
constexpr const char* kSinMicrofono =
    "No se pudo usar el micrófono. Revisá que esté conectado y activado en la configuración de sonido.";
#endif

// A gate that a fake transcription waits at until the test opens it.
struct Compuerta {
  // Guards both fields below. One condition variable serves two different waits, for the gate to
  // open and for someone to arrive, so the notifications go to all waiters: waking a single one
  // could pick a thread whose condition still does not hold.
  std::mutex m;
  std::condition_variable cv;
  // Starts open, so a test that does not care about timing passes straight through.
  bool abierta = true;
  int esperando = 0;
  void cerrar() {
    std::lock_guard l(m);
    abierta = false;
  }
  void abrir() {
    std::lock_guard l(m);
    abierta = true;
    cv.notify_all();
  }
  // Counts itself and notifies before waiting, which is what lets esperar_a_alguien return while
  // the gate is still closed. With the gate open the wait returns at once without releasing the
  // lock, so the count goes up and down unseen by other threads.
  void pasar() {
    std::unique_lock l(m);
    ++esperando;
    cv.notify_all();
    cv.wait(l, [&] { return abierta; });
    --esperando;
  }
  // Has no timeout, and an arrival shows only while the gate is closed: call cerrar first, and
  // have the transcription running on another thread, or this blocks for good.
  void esperar_a_alguien() {
    std::unique_lock l(m);
    cv.wait(l, [&] { return esperando > 0; });
  }
};

// The settings and the record shared by the test and the fake engines it loads. The engines hold a
// reference to it, so it has to outlive the voice state that owns them.
struct Motores {
  std::vector<std::string> cargas;  // names loaded, in order
  std::set<std::string> fallan;     // model ids whose load fails
  // The blanks at both ends are deliberate: the commands must return the text trimmed, as "hola
  // desde el motor".
  std::string texto = "  hola desde el motor ";
  bool falla_transcribir = false;
  bool lanza = false;
  Compuerta compuerta;
  // Atomic because a test reads it while transcriptions are still running on other threads.
  std::atomic<int> transcripciones{0};
  // Samples per clip, in the order in which the engine received them; with idiomas it shows which
  // recording was transcribed when.
  std::vector<size_t> muestras;
  std::vector<std::optional<std::string>> idiomas;
  // Taken by the fakes when they write cargas, muestras and idiomas. The tests read those lists
  // without it, once the stops that fill them have returned.
  std::mutex m;
};

// A speech engine that recognises nothing: it notes what it was given and then answers, fails or
// throws as Motores says at that moment, so a test can change the outcome of an engine that is
// already loaded.
class MotorFalso final : public SttEngine {
 public:
  MotorFalso(Motores& m, std::string id) : m_(m), id_(std::move(id)) {}
  core::Result<Transcript> transcribe(const core::AudioClip& clip,
                                      const std::optional<std::string>& idioma) const override {
    // The gate comes before the count, so a transcription held here does not yet show in
    // transcripciones, muestras or idiomas.
    m_.compuerta.pasar();
    ++m_.transcripciones;
    {
      std::lock_guard l(m_.m);
      m_.muestras.push_back(clip.samples.size());
      m_.idiomas.push_back(idioma);
    }
    // Checked before falla_transcribir, so the exception wins if both are set. The two lead to
    // different sentences at stop.
    if (m_.lanza) throw std::runtime_error("roto");
    if (m_.falla_transcribir) return core::CoreError::transcription("falló la transcripción: x");
    Transcript t;
    t.text = m_.texto;
    t.engine_name = "whisper-local/" + id_;
    return t;
  }

 private:
  Motores& m_;
  std::string id_;
};

// Builds a voice state over a fake microphone, a fake engine loader and a temporary folder, anew
// for each test. Tests write settings and model files, deliver samples by hand and compare the
// commands' results. Members are destroyed in reverse order, so estado goes first, while the
// microphone, Motores and the folder it uses still exist.
class ComandosDeVoz : public ::testing::Test {
 protected:
  CarpetaTemporal tmp;
  std::filesystem::path app = tmp / "com.dembo.tarvoVoice";
  std::shared_ptr<HostFalso> host = std::make_shared<HostFalso>();
  // Mono at 16 kHz, so nothing is mixed or resampled and the counts match: 8000 samples delivered
  // are 8000 samples at the engine.
  std::shared_ptr<DispositivoFalso> mic =
      std::make_shared<DispositivoFalso>("Interno", cap::InputConfig{16000, 1});
  Motores motores;
  // Goes up each time the commands ask for the folder, which lets a test prove that a stop
  // finished without looking at the configuration.
  std::atomic<int> lecturas_de_config{0};
  std::unique_ptr<voice::VoiceState> estado;

  void SetUp() override {
    host->dispositivos = {mic};
    host->por_omision = mic;
    voice::Dependencias d;
    d.host = host;
    // The opening job runs inside start, so in these tests a microphone failure is already the
    // result of start. The deferred case builds its own state.
    d.en_hilo_de_audio = voz_pruebas::en_el_acto;
    d.cargar = [this](const std::filesystem::path& ruta,
                      const std::string& nombre) -> core::Result<std::unique_ptr<SttEngine>> {
      std::lock_guard l(motores.m);
      // Noted before the failure check, so a failed load counts too. An entry is the id and the
      // file name, as in "small-q8_0@ggml-small-q8_0.bin".
      motores.cargas.push_back(nombre + "@" + ruta.filename().string());
      if (motores.fallan.count(nombre)) return core::CoreError::model("no se pudo cargar el modelo: x");
      return std::unique_ptr<SttEngine>(std::make_unique<MotorFalso>(motores, nombre));
    };
    d.carpeta_voice = [this]() -> std::optional<std::filesystem::path> {
      ++lecturas_de_config;
      return app;
    };
    // A fixed 8 × 2^30 = 8,589,934,592, whatever machine runs the test.
    d.memoria = [] { return std::optional<uint64_t>(8ull << 30); };
    estado = std::make_unique<voice::VoiceState>(std::move(d));
  }

  // One byte is enough, because the loader is fake and does not open the file; what matters is
  // that a file with this name exists.
  void modelo(const std::string& id) {
    CarpetaTemporal::escribir(app / "models" / ("ggml-" + id + ".bin"), "x");
  }
  // Replaces the whole file, so a test can change the settings between a start and its stop.
  void ajustes(const std::string& texto) { CarpetaTemporal::escribir(app / "settings.json", texto); }
  // Fails the test if no stream is open. A failed ASSERT leaves this helper, not the test that
  // called it.
  void hablar(size_t muestras, float valor = 0.2f) {
    ASSERT_TRUE(mic->canal->entregar(std::vector<float>(muestras, valor)));
  }

  Resultado empezar(std::optional<std::string> nombre = std::nullopt) {
    return voice::editor_voice_start(*estado, nombre);
  }
  Resultado parar() { return voice::editor_voice_stop(*estado); }
};

Resultado texto(const std::string& t) { return Resultado::ok(t); }

}  // namespace

TEST_F(ComandosDeVoz, SinNadaGrabando) {
  // An idle level is 0.0, not an empty value: the empty one is kept for a microphone that failed
  // to open.
  EXPECT_EQ(voice::editor_voice_level(*estado), 0.0);
  voice::editor_voice_cancel(*estado);
  EXPECT_EQ(parar(), Resultado::falla("No hay un dictado en curso."));
  EXPECT_TRUE(motores.cargas.empty());
}

TEST_F(ComandosDeVoz, SinModeloNoSeGraba) {
  EXPECT_EQ(empezar(), Resultado::falla(kSinModelo));
  // The model is checked before the device is touched, so a refused start does not open the
  // microphone.
  EXPECT_EQ(mic->aperturas, 0);
  EXPECT_EQ(parar(), Resultado::falla("No hay un dictado en curso."));
}

TEST_F(ComandosDeVoz, DictadoCompleto) {
  modelo("small-q8_0");
  ajustes(R"({"model_id":"small-q8_0","language":" es "})");
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000, 0.5f);
  // The level is the root mean square of the last buffer, so a constant 0.5 reads as exactly 0.5.
  EXPECT_FLOAT_EQ(static_cast<float>(*voice::editor_voice_level(*estado)), 0.5f);
  EXPECT_EQ(parar(), texto("hola desde el motor"));
  EXPECT_EQ(motores.cargas, std::vector<std::string>{"small-q8_0@ggml-small-q8_0.bin"});
  EXPECT_EQ(motores.muestras, std::vector<size_t>{8000});
  EXPECT_EQ(motores.idiomas, std::vector<std::optional<std::string>>{"es"});
  EXPECT_EQ(voice::editor_voice_level(*estado), 0.0);
  EXPECT_EQ(mic->canal->vivo, false);

  // The engine stays loaded for the next dictation with the same model.
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(7000);
  // U+3000 is the ideographic space, so trimming has to go beyond ASCII blanks. A text made only
  // of blanks is an empty success, not a failure.
  motores.texto = " \t\u3000";
  EXPECT_EQ(parar(), texto(""));
  EXPECT_EQ(motores.cargas.size(), 1u);
}

// "auto" in any letter case detects the language; a known code goes to the engine as it is; a
// code the engine does not know refuses one start with a sentence that names the setting, and
// then dictation detects the language.
TEST_F(ComandosDeVoz, IdiomaDeLosAjustes) {
  modelo("small-q8_0");
  const std::string desconocido =
      "El idioma del ajuste «language» de Tarvo Voice no se reconoce. Desde ahora el dictado detecta el "
      "idioma solo: volvé a dictar.";
  struct Caso {
    std::string idioma;
    bool avisa;
    std::optional<std::string> al_motor;
  };
  // Blanks around the value are dropped and "auto" matches in any case, but codes keep their case:
  // "es" is known and "ES" is not. The last three follow one another on the same state, so a
  // different unknown value must be told again.
  const std::vector<Caso> casos = {
      {"auto", false, std::nullopt}, {"Auto", false, std::nullopt},   {" AUTO ", false, std::nullopt},
      {"", false, std::nullopt},     {" es ", false, "es"},           {"spanish", false, "spanish"},
      {"xx", true, std::nullopt},    {"Español", true, std::nullopt}, {"ES", true, std::nullopt},
  };
  for (const auto& caso : casos) {
    motores.idiomas.clear();
    ajustes(R"({"model_id":"small-q8_0","language":")" + caso.idioma + R"("})");
    if (caso.avisa) {
      mic->aperturas = 0;
      EXPECT_EQ(empezar(), Resultado::falla(desconocido)) << caso.idioma;
      // The refusal comes before the device is opened, so no audio is lost to it.
      EXPECT_EQ(mic->aperturas, 0) << caso.idioma;
    }
    for (int vez = 0; vez < 2; ++vez) {  // told once, never on every dictation
      mic->aperturas = 0;
      ASSERT_EQ(empezar(), Resultado::ok()) << caso.idioma;
      hablar(8000);
      EXPECT_EQ(parar(), texto("hola desde el motor")) << caso.idioma;
    }
    // Two entries, one per accepted dictation; the refused start did not reach the engine.
    EXPECT_EQ(motores.idiomas, (std::vector<std::optional<std::string>>{caso.al_motor, caso.al_motor}))
        << caso.idioma;
  }
}

TEST_F(ComandosDeVoz, UnSegundoInicioNoTocaLaGrabacion) {
  modelo("small-q8_0");
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(4000);
  EXPECT_EQ(empezar(), Resultado::falla("Ya hay un dictado en curso."));
  EXPECT_EQ(mic->aperturas, 1);
  hablar(4000);
  EXPECT_EQ(parar(), texto("hola desde el motor"));
  // 4000 samples from before the refused start and 4000 from after it: one recording, opened once.
  EXPECT_EQ(motores.muestras, std::vector<size_t>{8000});
}

TEST_F(ComandosDeVoz, LaConfiguracionVaAntesQueElDictadoEnCurso) {
  modelo("small-q8_0");
  ASSERT_EQ(empezar(), Resultado::ok());
  std::filesystem::remove_all(app / "models");
  // A dictation is running here, yet the missing model is what gets reported: start checks the
  // configuration first.
  EXPECT_EQ(empezar(), Resultado::falla(kSinModelo));
  hablar(8000);
  // At stop the configuration is read again: with no model the audio is thrown away.
  EXPECT_EQ(parar(), Resultado::falla(kSinModelo));
  // The failed stop has already consumed the recording, so it cannot be tried again.
  EXPECT_EQ(parar(), Resultado::falla("No hay un dictado en curso."));
  EXPECT_TRUE(motores.cargas.empty());
}

TEST_F(ComandosDeVoz, SinMicrofono) {
  modelo("small-q8_0");
  host->por_omision = nullptr;
  host->dispositivos.clear();
  EXPECT_EQ(empezar(), Resultado::falla(kSinMicrofono));
  EXPECT_EQ(parar(), Resultado::falla("No hay un dictado en curso."));
  host->por_omision = mic;
  // Now the device is found and its stream is built, but play fails. The sentence is the same, and
  // the level afterwards is 0.0 because start has already told the failure.
  mic->error_play = "sin permiso";
  EXPECT_EQ(empezar(), Resultado::falla(kSinMicrofono));
  EXPECT_EQ(voice::editor_voice_level(*estado), 0.0);
}

TEST_F(ComandosDeVoz, NombreDelMicrofono) {
  modelo("small-q8_0");
  ajustes(R"({"mic_device":"De ajustes"})");
  auto de_ajustes = std::make_shared<DispositivoFalso>("De ajustes", cap::InputConfig{16000, 1});
  auto con_blancos = std::make_shared<DispositivoFalso>(" USB ", cap::InputConfig{16000, 1});
  auto usb = std::make_shared<DispositivoFalso>("USB", cap::InputConfig{16000, 1});
  host->dispositivos = {mic, de_ajustes, con_blancos, usb};
  // No name, an empty one or only blanks fall back to the settings' device. Any other name is
  // compared exactly, blanks included, so " USB " and "USB" are two devices. "Otro" matches
  // nothing and goes to the system default, not to the settings' device.
  const std::vector<std::pair<std::optional<std::string>, DispositivoFalso*>> casos = {
      {std::nullopt, de_ajustes.get()}, {"", de_ajustes.get()}, {"  \t ", de_ajustes.get()},
      {" USB ", con_blancos.get()},     {"USB", usb.get()},     {"Otro", mic.get()},
  };
  for (const auto& [nombre, elegido] : casos) {
    for (auto& d : host->dispositivos) d->aperturas = 0;
    ASSERT_EQ(empezar(nombre), Resultado::ok());
    EXPECT_EQ(elegido->aperturas, 1) << nombre.value_or("(null)");
    // Ends the recording so that the next round's start is not refused.
    voice::editor_voice_cancel(*estado);
  }
}

TEST_F(ComandosDeVoz, CancelarTiraElAudio) {
  modelo("small-q8_0");
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000);
  voice::editor_voice_cancel(*estado);
  EXPECT_FALSE(mic->canal->vivo);
  EXPECT_EQ(parar(), Resultado::falla("No hay un dictado en curso."));
  EXPECT_EQ(voice::editor_voice_level(*estado), 0.0);
  EXPECT_TRUE(motores.cargas.empty());
}

TEST_F(ComandosDeVoz, AudioDemasiadoCorto) {
  modelo("small-q8_0");
  ASSERT_EQ(empezar(), Resultado::ok());
  // The shortest clip that is transcribed has 6400 samples, 0.4 s at 16 kHz. One fewer gives an
  // empty text, not an error.
  hablar(6399);
  // Taken after start, which reads the configuration itself; from here on only a read made by stop
  // would change the count.
  const int lecturas = lecturas_de_config;
  EXPECT_EQ(parar(), texto(""));
  EXPECT_EQ(lecturas_de_config, lecturas);  // the settings are not even read
  EXPECT_TRUE(motores.cargas.empty());

  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(6400);
  EXPECT_EQ(parar(), texto("hola desde el motor"));
  EXPECT_EQ(motores.muestras, std::vector<size_t>{6400});
}

TEST_F(ComandosDeVoz, CambioDeModeloEntreInicioYFin) {
  modelo("small-q8_0");
  modelo("large-v3-turbo-q5_0");
  ajustes(R"({"model_id":"small-q8_0"})");
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000);
  ASSERT_EQ(parar(), texto("hola desde el motor"));
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000);
  // Changed while recording: the model in use is the one the settings name at stop, not at start.
  ajustes(R"({"model_id":"large-v3-turbo-q5_0"})");
  ASSERT_EQ(parar(), texto("hola desde el motor"));
  EXPECT_EQ(motores.cargas, (std::vector<std::string>{"small-q8_0@ggml-small-q8_0.bin",
                                                      "large-v3-turbo-q5_0@ggml-large-v3-turbo-q5_0.bin"}));
}

TEST_F(ComandosDeVoz, FallaDeCargaConservaElMotorAnterior) {
  modelo("small-q8_0");
  modelo("large-v3-turbo-q5_0");
  ajustes(R"({"model_id":"small-q8_0"})");
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000);
  ASSERT_EQ(parar(), texto("hola desde el motor"));

  motores.fallan = {"large-v3-turbo-q5_0"};
  ajustes(R"({"model_id":"large-v3-turbo-q5_0"})");
  for (int i = 0; i < 2; ++i) {  // each stop tries again
    ASSERT_EQ(empezar(), Resultado::ok());
    hablar(8000);
    EXPECT_EQ(parar(), Resultado::falla("No se pudo abrir el modelo local de Tarvo Voice."));
  }
  // One good load and two failed ones. The count stays at 3 after going back to the first model,
  // because a failed load does not evict the engine already held.
  EXPECT_EQ(motores.cargas.size(), 3u);
  // Back to the first model: the engine loaded for it is still there.
  ajustes(R"({"model_id":"small-q8_0"})");
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000);
  EXPECT_EQ(parar(), texto("hola desde el motor"));
  EXPECT_EQ(motores.cargas.size(), 3u);
}

TEST_F(ComandosDeVoz, FallasDeTranscripcion) {
  modelo("small-q8_0");
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000);
  motores.falla_transcribir = true;
  // An error returned by the engine and an exception thrown by it are told apart: this sentence
  // for the first, "Falló el dictado local." for the second.
  EXPECT_EQ(parar(), Resultado::falla("No se pudo reconocer el dictado."));

  motores.falla_transcribir = false;
  motores.lanza = true;
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000);
  EXPECT_EQ(parar(), Resultado::falla("Falló el dictado local."));

  // Everything works afterwards, with the same engine.
  motores.lanza = false;
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000, 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(*voice::editor_voice_level(*estado)), 0.25f);
  EXPECT_EQ(parar(), texto("hola desde el motor"));
  EXPECT_EQ(motores.cargas.size(), 1u);
}

TEST_F(ComandosDeVoz, GrabarMientrasSeTranscribe) {
  modelo("small-q8_0");
  ASSERT_EQ(empezar(), Resultado::ok());
  hablar(8000);
  // Closed before the stop is launched; otherwise the transcription could pass before the test
  // gets to wait for it.
  motores.compuerta.cerrar();
  // launch::async is needed: a deferred call would not run until get, and the wait on the next
  // line would not end.
  auto primero = std::async(std::launch::async, [&] { return parar(); });
  motores.compuerta.esperar_a_alguien();

  // The first stop took its recording out before transcribing, so the state is already idle and
  // free for a new start.
  EXPECT_EQ(parar(), Resultado::falla("No hay un dictado en curso."));
  ASSERT_EQ(empezar(), Resultado::ok());  // a new recording while the first is transcribed
  hablar(9000);
  auto segundo = std::async(std::launch::async, [&] { return parar(); });
  // The second stop has its audio but waits for the engine.
  EXPECT_EQ(segundo.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(motores.transcripciones, 0);
  motores.compuerta.abrir();
  EXPECT_EQ(primero.get(), texto("hola desde el motor"));
  EXPECT_EQ(segundo.get(), texto("hola desde el motor"));
  // The order shows that transcriptions go one at a time: 8000 from the first stop, then 9000 from
  // the second.
  EXPECT_EQ(motores.muestras, (std::vector<size_t>{8000, 9000}));
}

TEST_F(ComandosDeVoz, Estado) {
  // The status command takes no state and finds the folder through the environment. The fixture's
  // app folder sits directly under tmp, so this makes both look at the same place; it is unset at
  // the end so that later tests do not inherit it.
  setenv("XDG_DATA_HOME", tmp.ruta().c_str(), 1);
  EXPECT_EQ(voice::editor_voice_status().dump(), R"({"ready":false,"modelName":null})");
  modelo("large-v3-turbo-q8_0");
  EXPECT_EQ(voice::editor_voice_status().dump(), R"({"ready":true,"modelName":"Turbo — máxima calidad"})");
  unsetenv("XDG_DATA_HOME");
}

// The whole road with the real engine: a generated model that answers "hola mundo".
TEST(ComandosDeVozConWhisper, HolaMundo) {
  // Done before the engine starts its threads, since they inherit the processors allowed to the
  // thread that creates them.
  limitar_a_dos_procesadores();
  CarpetaTemporal tmp;
  const auto app = tmp / "com.dembo.tarvoVoice";
  CarpetaTemporal::escribir(app / "settings.json", R"({"model_id":"small-q8_0","language":"es"})");
  std::filesystem::create_directories(app / "models");
  tarvo_voz_pruebas::escribir_modelo(app / "models" / "ggml-small-q8_0.bin",
                                     tarvo_voz_pruebas::modelo_chico());
  CarpetaTemporal::escribir(app / "models" / "ggml-large-v3-turbo-q5_0.bin", "esto no es un modelo");

  auto host = std::make_shared<HostFalso>();
  // Stereo at 48 kHz, unlike the fixture's device, so this road also goes through mixing and
  // resampling.
  auto mic = std::make_shared<DispositivoFalso>("Interno", cap::InputConfig{48000, 2});
  host->por_omision = mic;
  // Without a cargar of its own, the state loads models with the real engine.
  voice::Dependencias d;
  d.host = host;
  d.en_hilo_de_audio = voz_pruebas::en_el_acto;
  d.carpeta_voice = [&] { return std::optional<std::filesystem::path>(app); };
  voice::VoiceState estado(std::move(d));

  ASSERT_EQ(voice::editor_voice_start(estado, std::nullopt), Resultado::ok());
  // One second: 48,000 frames of two samples, about 16,000 samples after resampling and well over
  // the 6400 minimum.
  std::vector<float> estereo(2 * 48000);
  // i / 2 gives both channels of a frame the same value, so mixing keeps the 0.3 amplitude. A step
  // of 0.05 radians per frame at 48 kHz is a tone of about 382 Hz.
  for (size_t i = 0; i < estereo.size(); ++i) estereo[i] = 0.3f * std::sin(0.05f * static_cast<float>(i / 2));
  ASSERT_TRUE(mic->canal->entregar(estereo));
  EXPECT_EQ(voice::editor_voice_stop(estado), Resultado::ok("hola mundo"));

  // A file that is not a model gives the model sentence, and the process goes on.
  CarpetaTemporal::escribir(app / "settings.json", R"({"model_id":"large-v3-turbo-q5_0","language":"es"})");
  ASSERT_EQ(voice::editor_voice_start(estado, std::nullopt), Resultado::ok());
  ASSERT_TRUE(mic->canal->entregar(estereo));
  EXPECT_EQ(voice::editor_voice_stop(estado),
            Resultado::falla("No se pudo abrir el modelo local de Tarvo Voice."));

  // "Auto", as the dictation app writes it, detects the language.
  CarpetaTemporal::escribir(app / "settings.json", R"({"model_id":"small-q8_0","language":"Auto"})");
  ASSERT_EQ(voice::editor_voice_start(estado, std::nullopt), Resultado::ok());
  ASSERT_TRUE(mic->canal->entregar(estereo));
  EXPECT_EQ(voice::editor_voice_stop(estado), Resultado::ok("hola mundo"));
  // An unknown code is refused once, never decoded with a wrong prompt; then the language is detected.
  CarpetaTemporal::escribir(app / "settings.json", R"({"model_id":"small-q8_0","language":"xx"})");
  EXPECT_FALSE(voice::editor_voice_start(estado, std::nullopt).es_ok());
  ASSERT_EQ(voice::editor_voice_start(estado, std::nullopt), Resultado::ok());
  ASSERT_TRUE(mic->canal->entregar(estereo));
  EXPECT_EQ(voice::editor_voice_stop(estado), Resultado::ok("hola mundo"));
}

// The microphone opens on the audio thread: start answers before it has opened, and stop,
// level and cancel each meet a recording whose microphone is still opening.
TEST_F(ComandosDeVoz, ElMicrofonoAbreDespuesDeResponder) {
  modelo("small-q8_0");
  // Holds the audio thread's jobs until the test runs them, which makes "still opening" a state
  // that lasts as long as the test wants. Declared before the voice state, whose callback refers
  // to it.
  std::vector<std::function<void()>> pendientes;
  voice::Dependencias d;
  d.host = host;
  d.en_hilo_de_audio = [&](std::function<void()> t) { pendientes.push_back(std::move(t)); };
  d.carpeta_voice = [this] { return std::optional<std::filesystem::path>(app); };
  d.cargar = [this](const std::filesystem::path&,
                    const std::string& n) -> core::Result<std::unique_ptr<SttEngine>> {
    return std::unique_ptr<SttEngine>(std::make_unique<MotorFalso>(motores, n));
  };
  voice::VoiceState diferido(std::move(d));
  // Empties the queue before running it, so a job that posts another one does not alter the list
  // being walked.
  auto correr = [&] {
    auto lista = std::move(pendientes);
    pendientes.clear();
    for (auto& t : lista) t();
  };

  // Answered at once; nothing opened yet, the level is 0 and a second start is refused.
  ASSERT_EQ(voice::editor_voice_start(diferido, std::nullopt), Resultado::ok());
  EXPECT_EQ(mic->aperturas, 0);
  EXPECT_EQ(voice::editor_voice_level(diferido), 0.0);
  EXPECT_EQ(voice::editor_voice_start(diferido, std::nullopt),
            Resultado::falla("Ya hay un dictado en curso."));
  correr();
  ASSERT_TRUE(mic->canal->entregar(std::vector<float>(8000, 0.5f)));
  EXPECT_FLOAT_EQ(static_cast<float>(*voice::editor_voice_level(diferido)), 0.5f);
  EXPECT_EQ(voice::editor_voice_stop(diferido), texto("hola desde el motor"));

  // Cancelled while opening: the stream that opens late is closed at once.
  ASSERT_EQ(voice::editor_voice_start(diferido, std::nullopt), Resultado::ok());
  voice::editor_voice_cancel(diferido);
  correr();
  // Cancelling does not remove the queued job: the microphone does open a second time, and what
  // matters is that it does not stay open.
  EXPECT_EQ(mic->aperturas, 2);
  EXPECT_FALSE(mic->canal->vivo);
  EXPECT_EQ(voice::editor_voice_stop(diferido), Resultado::falla("No hay un dictado en curso."));

  // A microphone that fails to open: the first level poll after the failure reports it and ends
  // the recording; a stop that comes first reports it too; a new start is not refused.
  mic->error_play = "sin permiso";
  ASSERT_EQ(voice::editor_voice_start(diferido, std::nullopt), Resultado::ok());
  EXPECT_EQ(voice::editor_voice_level(diferido), 0.0);  // still opening
  correr();
  // The empty value is given once and ends the recording; the poll two lines below reads 0.0
  // again.
  EXPECT_EQ(voice::editor_voice_level(diferido), std::nullopt);
  EXPECT_EQ(voice::fallo_de_microfono(), std::string("microfono|") + kSinMicrofono);
  EXPECT_EQ(voice::editor_voice_level(diferido), 0.0);
  EXPECT_EQ(voice::editor_voice_stop(diferido), Resultado::falla("No hay un dictado en curso."));
  // This one fails without a poll or a stop to report it, and the start that follows must still be
  // accepted.
  ASSERT_EQ(voice::editor_voice_start(diferido, std::nullopt), Resultado::ok());
  correr();
  ASSERT_EQ(voice::editor_voice_start(diferido, std::nullopt), Resultado::ok());
  correr();
  EXPECT_EQ(voice::editor_voice_stop(diferido), Resultado::falla(kSinMicrofono));
  EXPECT_EQ(voice::editor_voice_stop(diferido), Resultado::falla("No hay un dictado en curso."));

  // A stop that comes while the microphone is still opening waits for it.
  mic->error_play.reset();
  ASSERT_EQ(voice::editor_voice_start(diferido, std::nullopt), Resultado::ok());
  const auto t0 = std::chrono::steady_clock::now();
  std::thread abre([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    correr();
  });
  // Blocks here until the other thread runs the opening job; the recording then holds no samples,
  // which is under the minimum and gives an empty text.
  EXPECT_EQ(voice::editor_voice_stop(diferido), texto(""));  // opened, but nothing heard yet
  // Joined before the device's counters are read, since the other thread changes them.
  abre.join();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  // One normal dictation, one cancelled, three that failed at play and this last one. The failures
  // count because the stream had been built before play refused.
  EXPECT_EQ(mic->aperturas, 6);
  EXPECT_FALSE(mic->canal->vivo);
}
