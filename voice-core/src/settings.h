#pragma once
// The dictation app's settings record ("settings.json"), its strict reader and its defaults.
// This program only reads the file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "insert.h"

namespace tarvo_voice_core::settings {

enum class SttMode { Local, Cloud };

struct CoreSettings {
  std::string model_id;
  std::string language = "es";
  insert::InsertMode insert_mode = insert::InsertMode::Paste;
  bool history_enabled = true;
  SttMode stt_mode = SttMode::Local;
  std::string cloud_stt_provider = "openai";
  bool enhance_enabled = false;
  std::string enhance_provider = "openai";
  bool launch_at_login = false;
  std::optional<std::string> mic_device;
  std::string hotkey = "Alt+Space";

  // The default record; the model follows the computer's memory.
  static CoreSettings defaults();
  static CoreSettings defaults(const std::function<std::optional<uint64_t>()>& memory_bytes);

  bool operator==(const CoreSettings&) const = default;
};

std::string default_hotkey();

// The default model for a memory size in bytes (none when it could not be read).
std::string default_model_for(std::optional<uint64_t> memory_bytes);

// Physical memory of this computer, or none.
std::optional<uint64_t> physical_memory();

// A read error, with the reader's message and position.
struct ReadError {
  std::string message;
  size_t line = 0;
  size_t column = 0;
};

// Reads the record from JSON text: an object or an array, with every rule of the file format
// (duplicate keys, depth, trailing text, exact enum names). Never a partial record.
std::variant<CoreSettings, ReadError> from_json(std::string_view text);
std::variant<CoreSettings, ReadError> from_json(std::string_view text,
                                                const std::function<std::optional<uint64_t>()>& memory_bytes);

}  // namespace tarvo_voice_core::settings
