// Local dictation: the five editor_voice_* commands. One recording and one loaded speech
// engine at most, each behind its own lock; the engine lock is held while a model loads and
// a transcription runs, so transcriptions happen one at a time.
#include "voice.h"

#include <mutex>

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
constexpr const char* kSinMicrofono =
    "No se pudo usar el micrófono. Revisá el permiso de Tarvo Kelmot en Privacidad y seguridad.";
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

}  // namespace

struct VoiceState::Impl {
  Dependencias deps;

  std::mutex recorder_mutex;
  std::optional<Recorder> recorder;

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
}
VoiceState::~VoiceState() = default;

Resultado editor_voice_start(VoiceState& estado, const std::optional<std::string>& device_name) {
  auto& s = estado.impl();
  auto config = s.config();
  if (auto* frase = std::get_if<std::string>(&config)) return Resultado::falla(*frase);
  const auto& c = std::get<core::config::VoiceConfig>(config);

  std::lock_guard lock(s.recorder_mutex);
  if (s.recorder) return Resultado::falla(kEnCurso);

  // A name of only blanks means "no choice"; a real name goes on exactly as it came.
  std::optional<std::string> nombre = c.mic_device;
  if (device_name && !core::text::trim(*device_name).empty()) nombre = device_name;

  auto host = s.deps.host ? s.deps.host : core::audio::capture::default_host();
  auto r = Recorder::start_with_device(*host, nombre, false);
  if (!r) return Resultado::falla(kSinMicrofono);
  s.recorder.emplace(std::move(r.value()));
  return Resultado::ok();
}

double editor_voice_level(VoiceState& estado) {
  auto& s = estado.impl();
  std::lock_guard lock(s.recorder_mutex);
  return s.recorder ? static_cast<double>(s.recorder->level()) : 0.0;
}

void editor_voice_cancel(VoiceState& estado) {
  auto& s = estado.impl();
  std::optional<Recorder> tirado;
  std::lock_guard lock(s.recorder_mutex);
  tirado.swap(s.recorder);
  tirado.reset();  // ends the capture; the audio is discarded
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
  std::optional<Recorder> recorder;
  {
    std::lock_guard lock(s.recorder_mutex);
    recorder.swap(s.recorder);
  }
  if (!recorder) return Resultado::falla(kSinDictado);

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
  auto t = s.engine->engine->transcribe(clip.value(), c.language);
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
