#pragma once
// The catalog of whisper models that the dictation app installs.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo_voice_core::models {

struct ModelEntry {
  std::string_view id;
  std::string_view label;
  std::string_view file;
  std::string_view sha256;
  uint32_t size_mb;
  uint32_t ram_gb;
};

// In this order: the configuration tries them in it.
extern const std::array<ModelEntry, 3> MODELS;

// The entry whose id has exactly these bytes, or none.
std::optional<ModelEntry> find(std::string_view id);

}  // namespace tarvo_voice_core::models
