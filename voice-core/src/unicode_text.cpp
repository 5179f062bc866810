/*
 * Strips white space from both ends of a UTF-8 string by decoding one code point at a time,
 * forwards from the start and then backwards from the end. An invalid sequence counts as text, so
 * trimming stops there and leaves it in place.
 */
#include "unicode_text.h"

#include <cstdint>

namespace tarvo_voice_core::text {

namespace {

// Decodes one scalar value at s[i]; returns its length in bytes, or 0 when the sequence is invalid
// (overlong forms, surrogates and values past U+10FFFF included).
size_t decodificar(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // min is the smallest value that needs n bytes. C0 A0 decodes to 0x20, below 0x80, so this
  // disguised space is rejected.
  size_t n;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must precede the loop, which would otherwise read past the end.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool es_blanco(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string trim(std::string_view s) {
  size_t inicio = 0, fin = s.size();
  char32_t cp;
  while (inicio < fin) {
    const size_t n = decodificar(s, inicio, cp);
    if (n == 0 || !es_blanco(cp)) break;
    inicio += n;
  }
  while (fin > inicio) {
    // Steps back over continuation bytes to the lead byte. For E2 80 83 it moves two bytes,
    // decodes U+2003 and drops all three.
    size_t k = fin - 1;
    while (k > inicio && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80) --k;
    const size_t n = decodificar(s, k, cp);
    if (n == 0 || k + n != fin || !es_blanco(cp)) break;
    fin = k;
  }
  return std::string(s.substr(inicio, fin - inicio));
}

}  // namespace tarvo_voice_core::text
