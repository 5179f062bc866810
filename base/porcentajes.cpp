/*
 * Decodes escapes and compares prefixes byte by byte; decoding is one pass, so "%2541" becomes
 * "%41", not "A".
 */
#include "porcentajes.h"

#include <cctype>

namespace base::porcentajes {
namespace {

int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> decodificar(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char c = texto[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it.
      if (i + 2 >= texto.size()) return std::nullopt;
      int alto = valor_hex(texto[i + 1]), bajo = valor_hex(texto[i + 2]);
      if (alto < 0 || bajo < 0) return std::nullopt;
      c = static_cast<char>(alto * 16 + bajo);
      i += 2;
    }
    // Tested after decoding, so a raw NUL and "%00" are both refused.
    if (c == '\0') return std::nullopt;
    salida.push_back(c);
  }
  return salida;
}

bool empieza_sin_caso(std::string_view texto, std::string_view prefijo) {
  if (texto.size() < prefijo.size()) return false;
  // Only texto is lowered, so a capital in prefijo would not match.
  for (std::size_t i = 0; i < prefijo.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(texto[i])) != prefijo[i]) return false;
  return true;
}

}  // namespace base::porcentajes
