#pragma once
// Local dictation: the five editor_voice_* commands over the managed VoiceState.

#include <memory>
#include <optional>
#include <string>

#include "resultado.h"

namespace voice {

struct Dependencias;  // voice_dependencias.h

// Managed state of local dictation: the current recording and the loaded speech engine,
// each behind its own lock. Created empty by the application builder.
class VoiceState {
 public:
  VoiceState();
  explicit VoiceState(Dependencias dependencias);  // tests: fake microphone, engine, folders
  ~VoiceState();
  VoiceState(const VoiceState&) = delete;
  VoiceState& operator=(const VoiceState&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

Resultado editor_voice_start(VoiceState& estado, const std::optional<std::string>& device_name);
// The level of the running recording (0 when none runs), or none when its microphone could not
// open: that recording is then over, and this poll is where the panel learns it.
std::optional<double> editor_voice_level(VoiceState& estado);
// What the level poll answers for a microphone that could not open: the marker the panel knows a
// failed start by, then the sentence it shows.
std::string fallo_de_microfono();
void editor_voice_cancel(VoiceState& estado);
// {ready, modelName}, in that order.
nlohmann::ordered_json editor_voice_status();
// Blocking: stops capture, resamples and transcribes. Runs on the blocking pool.
Resultado editor_voice_stop(VoiceState& estado);

}  // namespace voice
