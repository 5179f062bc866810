#pragma once
// A structural check of a whisper model file, done before whisper.cpp sees it: some damaged
// or foreign files make whisper.cpp abort the process instead of failing. It reads only the
// headers and seeks past the tensor data.

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo_voice_core::stt {

// None when the file has the shape of a model whisper.cpp can run; otherwise why not.
std::optional<std::string> check_model(const std::filesystem::path& path);

}  // namespace tarvo_voice_core::stt
