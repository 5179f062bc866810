#pragma once
// Speech to text: the engine interface and its result.

#include <cstdint>
#include <optional>
#include <string>

#include "audio/clip.h"
#include "error.h"

namespace tarvo_voice_core::stt {

struct Transcript {
  std::string text;
  std::string engine_name;
  uint64_t elapsed_ms = 0;
  float audio_seconds = 0.0f;
};

class SttEngine {
 public:
  virtual ~SttEngine() = default;
  // `language` none means automatic detection.
  virtual Result<Transcript> transcribe(const AudioClip& clip,
                                        const std::optional<std::string>& language) const = 0;
};

}  // namespace tarvo_voice_core::stt
