#pragma once
// UTF-8 helpers: validation, lossy decoding and trimming of Unicode white space.

#include <string>
#include <string_view>

namespace tarvo_voice_core::texto {

bool es_utf8(std::string_view s);
// Replaces each invalid byte sequence with U+FFFD.
std::string utf8_con_reemplazo(std::string_view s);
// Trims the Unicode White_Space code points at both ends (valid UTF-8 expected).
std::string recortar(std::string_view s);

}  // namespace tarvo_voice_core::texto
