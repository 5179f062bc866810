#pragma once
// Trimming of Unicode white space (strict UTF-8 and its replacement form are in base/utf8.h).

#include <string>
#include <string_view>

namespace tarvo_voice_core::text {

// Trims the Unicode White_Space code points at both ends (valid UTF-8 expected).
std::string trim(std::string_view s);

}  // namespace tarvo_voice_core::text
