// Local dictation: the five editor_voice_* commands. One recording and one loaded speech
// engine at most, each behind its own lock; the engine lock is held while a model loads and
// a transcription runs, so transcriptions happen one at a time.
#include "voice.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "rutas.h"
#include "stt/whisper_local.h"
#include "unicode_text.h"
#include "voice_config.h"
#include "voice_dependencias.h"

namespace voice {

namespace core = tarvo_voice_core;
using core::audio::capture::Recorder;

namespace {

constexpr const char* kEnCurso = "Ya hay un dictado en curso.";
#ifdef __APPLE__
constexpr const char* kSinMicrofono =
    "No se pudo usar el micrófono. Revisá el permiso de Tarvo Kelmot en Privacidad y seguridad.";
#else
// A desktop without the Mac's privacy pane: the microphone is usually unplugged or muted.
constexpr const char* kSinMicrofono =
    "No se pudo usar el micrófono. Revisá que esté conectado y activado en la configuración de sonido.";
#endif
// A level poll that fails with this in front of its sentence tells the panel that the start failed.
constexpr const char* kMarcaMicrofono = "microfono|";
constexpr const char* kIdiomaDesconocido =
    "El idioma del ajuste «language» de Tarvo Voice no se reconoce. Desde ahora el dictado detecta el "
    "idioma solo: volvé a dictar.";
constexpr const char* kSinDictado = "No hay un dictado en curso.";
constexpr const char* kAudioFallido = "No se pudo procesar el audio del micrófono.";
constexpr const char* kModeloFallido = "No se pudo abrir el modelo local de Tarvo Voice.";
constexpr const char* kNoReconocido = "No se pudo reconocer el dictado.";
constexpr const char* kFalloLocal = "Falló el dictado local.";

struct LoadedEngine {
  std::unique_ptr<core::stt::SttEngine> engine;
  std::string model_id;
};

core::Result<std::unique_ptr<core::stt::SttEngine>> cargar_whisper(const std::filesystem::path& path,
                                                                   const std::string& name) {
  auto w = core::stt::WhisperLocal::load(path, name);
  if (!w) return w.error();
  return std::unique_ptr<core::stt::SttEngine>(
      std::make_unique<core::stt::WhisperLocal>(std::move(w.value())));
}

// The one thread that opens microphones. Opening the audio host takes from a tenth of a second to
// most of a second (PortAudio probes every ALSA device) and loads ALSA's plugins, about 10 MiB
// that stay: a window must not wait for it, and an app that never dictates never pays it, so the
// host opens with the first recording, here.
class HiloDeAudio {
 public:
  static HiloDeAudio& del_proceso() {
    static auto* hilo = new HiloDeAudio;  // never destroyed: work may still run at exit
    return *hilo;
  }

  void encargar(std::function<void()> trabajo) {
    {
      std::lock_guard lock(m_);
      cola_.push_back(std::move(trabajo));
    }
    cv_.notify_one();
  }

 private:
  HiloDeAudio() {
    std::thread([this] { correr(); }).detach();
  }

  void correr() {
    for (;;) {
      std::function<void()> trabajo;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return !cola_.empty(); });
        trabajo = std::move(cola_.front());
        cola_.pop_front();
      }
      try {
        trabajo();
      } catch (...) {
        // A failure stays with its recording (see Grabacion).
      }
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
};

// One recording, from its start to its stop or cancel. Its microphone opens on the audio thread;
// until that has finished the recording has no recorder and its level is 0.
struct Grabacion {
  std::mutex m;
  std::condition_variable cv;
  bool abierta = false;  // the opening has finished, well or not
  bool tirada = false;   // cancelled or stopped: what opens late is closed at once
  std::optional<Recorder> recorder;

  // Stores the opened recorder unless the recording was let go meanwhile.
  void terminar_apertura(std::optional<Recorder> r) {
    std::optional<Recorder> sobrante;
    {
      std::lock_guard lock(m);
      if (tirada)
        sobrante.swap(r);
      else
        recorder.swap(r);
      abierta = true;
    }
    cv.notify_all();
  }
  bool fallida() {
    std::lock_guard lock(m);
    return abierta && !recorder;
  }
  // Lets the recording go and hands over its recorder, if it opened.
  std::optional<Recorder> soltar() {
    std::lock_guard lock(m);
    tirada = true;
    std::optional<Recorder> r;
    r.swap(recorder);
    return r;
  }
};

// How long a stop waits for a microphone that is still opening.
constexpr auto kEsperaApertura = std::chrono::seconds(10);

}  // namespace

struct VoiceState::Impl {
  Dependencias deps;

  std::mutex recorder_mutex;
  std::shared_ptr<Grabacion> grabacion;
  // The unknown language the user was last told about (under recorder_mutex): told once, then
  // dictation detects the language.
  std::optional<std::string> idioma_avisado;

  std::mutex engine_mutex;
  std::optional<LoadedEngine> engine;

  std::variant<core::config::VoiceConfig, std::string> config() const {
    auto carpeta = deps.carpeta_voice ? deps.carpeta_voice() : rutas::datos_voice();
    if (deps.memoria) return core::config::resolve(carpeta, deps.memoria);
    return core::config::resolve(carpeta);
  }
};

VoiceState::VoiceState() : VoiceState(Dependencias{}) {}
VoiceState::VoiceState(Dependencias dependencias) : impl_(std::make_unique<Impl>()) {
  impl_->deps = std::move(dependencias);
  if (!impl_->deps.cargar) impl_->deps.cargar = cargar_whisper;
  if (!impl_->deps.en_hilo_de_audio) {
    impl_->deps.en_hilo_de_audio = [](std::function<void()> t) {
      HiloDeAudio::del_proceso().encargar(std::move(t));
    };
  }
}
VoiceState::~VoiceState() = default;

Resultado editor_voice_start(VoiceState& estado, const std::optional<std::string>& device_name) {
  auto& s = estado.impl();
  auto config = s.config();
  if (auto* frase = std::get_if<std::string>(&config)) return Resultado::falla(*frase);
  const auto& c = std::get<core::config::VoiceConfig>(config);

  // A recording whose microphone failed to open is over; it blocks no new one.
  std::lock_guard lock(s.recorder_mutex);
  if (s.grabacion && !s.grabacion->fallida()) return Resultado::falla(kEnCurso);
  if (c.language && !core::stt::idioma_conocido(*c.language) && s.idioma_avisado != c.language) {
    s.idioma_avisado = c.language;
    return Resultado::falla(kIdiomaDesconocido);
  }

  // A name of only blanks means "no choice"; a real name goes on exactly as it came.
  std::optional<std::string> nombre = c.mic_device;
  if (device_name && !core::text::trim(*device_name).empty()) nombre = device_name;

  auto host = s.deps.host ? s.deps.host : core::audio::capture::default_host();
  auto g = std::make_shared<Grabacion>();
  s.grabacion = g;
  s.deps.en_hilo_de_audio([g, host, nombre] {
    auto r = Recorder::start_with_device(*host, nombre, false);
    g->terminar_apertura(r ? std::optional<Recorder>(std::move(r.value())) : std::nullopt);
  });
  // Where the opening ran in place its failure is known now; otherwise the next level poll (or a
  // stop) reports it.
  if (g->fallida()) {
    s.grabacion.reset();
    return Resultado::falla(kSinMicrofono);
  }
  return Resultado::ok();
}

std::optional<double> editor_voice_level(VoiceState& estado) {
  auto& s = estado.impl();
  std::lock_guard lock(s.recorder_mutex);
  if (!s.grabacion) return 0.0;
  if (s.grabacion->fallida()) {
    s.grabacion.reset();
    return std::nullopt;
  }
  std::lock_guard lg(s.grabacion->m);
  return s.grabacion->recorder ? static_cast<double>(s.grabacion->recorder->level()) : 0.0;
}

std::string fallo_de_microfono() { return std::string(kMarcaMicrofono) + kSinMicrofono; }

void editor_voice_cancel(VoiceState& estado) {
  auto& s = estado.impl();
  std::shared_ptr<Grabacion> g;
  {
    std::lock_guard lock(s.recorder_mutex);
    g.swap(s.grabacion);
  }
  if (!g) return;
  // A microphone still opening is closed as it opens. An open one is closed on the audio thread,
  // which takes a few milliseconds the window need not wait for; the audio is discarded.
  auto r = std::make_shared<std::optional<Recorder>>(g->soltar());
  if (*r) s.deps.en_hilo_de_audio([r] { r->reset(); });
}

nlohmann::ordered_json editor_voice_status() {
  auto config = core::config::resolve(rutas::datos_voice());
  nlohmann::ordered_json r;
  if (auto* c = std::get_if<core::config::VoiceConfig>(&config)) {
    r["ready"] = true;
    r["modelName"] = c->model_label;
  } else {
    r["ready"] = false;
    r["modelName"] = nullptr;
  }
  return r;
}

namespace {

Resultado stop_and_transcribe(VoiceState::Impl& s) {
  std::shared_ptr<Grabacion> g;
  {
    std::lock_guard lock(s.recorder_mutex);
    g.swap(s.grabacion);
  }
  if (!g) return Resultado::falla(kSinDictado);
  {
    std::unique_lock lock(g->m);
    g->cv.wait_for(lock, kEsperaApertura, [&] { return g->abierta; });
  }
  std::optional<Recorder> recorder = g->soltar();
  if (!recorder) return Resultado::falla(kSinMicrofono);

  auto clip = std::move(*recorder).stop();
  recorder.reset();
  if (!clip) return Resultado::falla(kAudioFallido);

  const float segundos = static_cast<float>(clip->samples.size()) / static_cast<float>(clip->sample_rate);
  if (clip->sample_rate == 0 || segundos < 0.4f) return Resultado::ok("");

  auto config = s.config();
  if (auto* frase = std::get_if<std::string>(&config)) return Resultado::falla(*frase);
  const auto& c = std::get<core::config::VoiceConfig>(config);

  std::lock_guard lock(s.engine_mutex);
  if (!s.engine || s.engine->model_id != c.model_id) {
    auto cargado = s.deps.cargar(c.model_path, c.model_id);
    if (!cargado) return Resultado::falla(kModeloFallido);
    // The earlier engine goes only now that the new one has loaded.
    s.engine = LoadedEngine{std::move(cargado.value()), c.model_id};
  }
  // A language whisper.cpp does not know would be decoded with a wrong prompt: detect instead.
  std::optional<std::string> idioma = c.language;
  if (idioma && !core::stt::idioma_conocido(*idioma)) idioma.reset();
  auto t = s.engine->engine->transcribe(clip.value(), idioma);
  if (!t) return Resultado::falla(kNoReconocido);
  return Resultado::ok(core::text::trim(t->text));
}

}  // namespace

Resultado editor_voice_stop(VoiceState& estado) {
  try {
    return stop_and_transcribe(estado.impl());
  } catch (...) {
    return Resultado::falla(kFalloLocal);
  }
}

}  // namespace voice
