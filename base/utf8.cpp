/*
 * Walks text one sequence at a time through a shared checker. The prefix search stops at the first
 * sequence that fails, while the replacement skips the bytes that began it and goes on. That skip
 * is at least one byte, so the loop always advances.
 */
#include "utf8.h"

namespace base::utf8 {
namespace {

// Length of the valid sequence at s[i], or 0. On 0, `prefijo` is how many bytes began a valid
// sequence (at least 1) and `corto` whether the end of the text cut it short.
std::size_t secuencia(std::string_view s, std::size_t i, std::size_t& prefijo, bool& corto) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  prefijo = 1;
  corto = false;
  if (c < 0x80) return 1;
  std::size_t largo;
  unsigned char min2 = 0x80, max2 = 0xBF;
  // C0 and C1 are left out: they could only begin overlong forms.
  if (c >= 0xC2 && c <= 0xDF) {
    largo = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    largo = 3;
    // Only the second byte has narrower limits: E0 80 would be overlong, ED A0 a surrogate.
    if (c == 0xE0) min2 = 0xA0;
    if (c == 0xED) max2 = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    largo = 4;
    if (c == 0xF0) min2 = 0x90;
    if (c == 0xF4) max2 = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < largo; ++k) {
    if (i + k >= s.size()) {
      corto = true;
      return 0;
    }
    unsigned char d = b(i + k);
    unsigned char lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
    if (d < lo || d > hi) return 0;
    prefijo = k + 1;
  }
  return largo;
}

}  // namespace

std::size_t prefijo_valido(std::string_view texto, bool& invalido) {
  invalido = false;
  std::size_t i = 0, prefijo = 0;
  bool corto = false;
  while (i < texto.size()) {
    std::size_t n = secuencia(texto, i, prefijo, corto);
    if (n == 0) {
      // E2 82 at the end is merely cut short, so invalido stays false; E2 41 sets it.
      invalido = !corto;
      return i;
    }
    i += n;
  }
  return i;
}

bool valido(std::string_view texto) {
  bool invalido = false;
  return prefijo_valido(texto, invalido) == texto.size();
}

std::string con_reemplazo(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  std::size_t i = 0, prefijo = 0;
  bool corto = false;
  while (i < texto.size()) {
    std::size_t n = secuencia(texto, i, prefijo, corto);
    if (n == 0) {
      salida += "\xEF\xBF\xBD";
      // F0 9F 98 41 gives one U+FFFD, skips 3 bytes and keeps the 41.
      i += prefijo;
    } else {
      salida.append(texto.substr(i, n));
      i += n;
    }
  }
  return salida;
}

}  // namespace base::utf8
