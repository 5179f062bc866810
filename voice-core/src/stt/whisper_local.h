#pragma once
// Local speech recognition with whisper.cpp: a model loaded once, one decoding state per
// transcription.

#include <filesystem>
#include <memory>
#include <string>

#include "stt/stt.h"

struct whisper_context;

namespace tarvo_voice_core::stt {

// Clips shorter than this are never handed to whisper.cpp (it misbehaves on them).
inline constexpr size_t kMinSamples = kTargetRate / 10;

// Threads for decoding: the processors available to the process, at most 8; 4 when unknown.
int hilos_para(std::optional<unsigned> disponibles);
int hilos_de_decodificacion();

// Whether whisper.cpp knows a language code ("es") or name ("spanish").
bool idioma_conocido(const std::string& idioma);

class WhisperLocal final : public SttEngine {
 public:
  static Result<WhisperLocal> load(const std::filesystem::path& model_path, const std::string& name);

  Result<Transcript> transcribe(const AudioClip& clip,
                                const std::optional<std::string>& language) const override;
  const std::string& name() const { return name_; }

 private:
  WhisperLocal(std::string name, std::shared_ptr<whisper_context> context)
      : name_(std::move(name)), context_(std::move(context)) {}

  std::string name_;
  std::shared_ptr<whisper_context> context_;
};

}  // namespace tarvo_voice_core::stt
