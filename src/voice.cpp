// Placeholder until local dictation lands: every command behaves as if no model were installed.
#include "voice.h"

namespace voice {

namespace {
constexpr const char* kSinModelo =
    "Tarvo Voice no tiene un modelo local descargado. Abrilo una vez para instalarlo.";
}

struct VoiceState::Impl {};

VoiceState::VoiceState() : impl_(std::make_unique<Impl>()) {}
VoiceState::~VoiceState() = default;

Resultado editor_voice_start(VoiceState&, const std::optional<std::string>&) {
  return Resultado::falla(kSinModelo);
}
double editor_voice_level(VoiceState&) { return 0.0; }
void editor_voice_cancel(VoiceState&) {}
nlohmann::json editor_voice_status() { return {{"ready", false}, {"modelName", nullptr}}; }
Resultado editor_voice_stop(VoiceState&) { return Resultado::falla("No hay un dictado en curso."); }

}  // namespace voice
