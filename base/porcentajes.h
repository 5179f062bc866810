#pragma once
// The "%XX" escapes of an address (file addresses from the desktop: a drag's list, the command
// line), decoded into the bytes of a path.
#include <optional>
#include <string>
#include <string_view>

namespace base::porcentajes {

// The text with each "%XX" turned into its byte; nothing when an escape is broken ("%", "%4",
// "%G1") or a byte is NUL, since such an address names no file. The bytes are not checked as
// UTF-8: callers that need it check the result.
std::optional<std::string> decodificar(std::string_view texto);

// True when `texto` begins with `prefijo` in any letter case (`prefijo` in lower case, ASCII).
bool empieza_sin_caso(std::string_view texto, std::string_view prefijo);

}  // namespace base::porcentajes
