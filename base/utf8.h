#pragma once
// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) and its replacement
// form, for every part of the native side that takes bytes from outside: file names, process
// output, settings files, transcripts.
#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

// True when the bytes are strict UTF-8.
bool valido(std::string_view texto);

// Length of the longest prefix that is whole characters. `invalido` tells whether it stops at an
// invalid sequence (false: it reached the end, or a sequence the end cut short that more bytes
// may complete).
std::size_t prefijo_valido(std::string_view texto, bool& invalido);

// The text with each invalid sequence replaced by U+FFFD: one replacement per maximal part of a
// sequence that could have begun a character, as decoders do by the Unicode recommendation.
std::string con_reemplazo(std::string_view texto);

}  // namespace base::utf8
