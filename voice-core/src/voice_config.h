#pragma once
// Which model, language and microphone dictation uses, read anew from the dictation app's
// folder at every call. Only reads: never writes the settings, creates a folder or downloads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace tarvo_voice_core::config {

inline constexpr const char* kNoFolder = "No se encontró el directorio de Tarvo Voice.";
inline constexpr const char* kNoModel =
    "Tarvo Voice no tiene un modelo local descargado. Abrilo una vez para instalarlo.";

struct VoiceConfig {
  std::string model_id;
  std::string model_label;
  std::filesystem::path model_path;
  std::optional<std::string> language;    // none: automatic detection ("", "auto" in any case)
  std::optional<std::string> mic_device;  // none: the default input
};

// `app_folder` is the dictation app's folder (none when the home folder is unknown). The
// result is the configuration or one of the two sentences above.
std::variant<VoiceConfig, std::string> resolve(const std::optional<std::filesystem::path>& app_folder);
std::variant<VoiceConfig, std::string> resolve(const std::optional<std::filesystem::path>& app_folder,
                                               const std::function<std::optional<uint64_t>()>& memory_bytes);

}  // namespace tarvo_voice_core::config
