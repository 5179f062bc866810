#pragma once

#include <cstdint>
#include <vector>

namespace tarvo_voice_core {

inline constexpr uint32_t kTargetRate = 16000;

// Mono audio: samples in time order and their rate. Recognition accepts only 16 kHz clips.
struct AudioClip {
  std::vector<float> samples;
  uint32_t sample_rate = kTargetRate;
};

}  // namespace tarvo_voice_core
