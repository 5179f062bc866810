// UTF-8 helpers shared by the AI tools and the chat.
#include "ai.h"

namespace ai::texto {
namespace {

// Length and bounds of the sequence a lead byte starts; 0 for a byte that starts none.
std::size_t largo_de(unsigned char b, unsigned char& min2, unsigned char& max2) {
  // These bounds suit an ordinary second byte; the special lead bytes below narrow one end. Bytes
  // three and four use 0x80 to 0xBF whatever the lead.
  min2 = 0x80;
  max2 = 0xBF;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  // After E0, a second byte below A0 would spell a value under 0x800 in too many bytes; F0 has the
  // same limit for values under 0x10000. The cap after ED keeps out the surrogates D800 to DFFF,
  // and the one after F4 stops at 10FFFF.
  if (b == 0xE0) return min2 = 0xA0, 3;
  if (b >= 0xE1 && b <= 0xEC) return 3;
  if (b == 0xED) return max2 = 0x9F, 3;
  if (b >= 0xEE && b <= 0xEF) return 3;
  if (b == 0xF0) return min2 = 0x90, 4;
  if (b >= 0xF1 && b <= 0xF3) return 4;
  if (b == 0xF4) return max2 = 0x8F, 4;
  return 0;
}

}  // namespace

std::u32string decodificar(std::string_view s) {
  std::u32string r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    unsigned char min2, max2;
    std::size_t largo = largo_de(b, min2, max2);
    if (largo == 1) {
      r.push_back(b);
      ++i;
      continue;
    }
    if (largo == 0) {
      r.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    // The maximal valid part of a sequence becomes one replacement character.
    std::size_t k = 1;
    // Keeps the payload bits of the lead byte; each continuation byte adds six more. C3 A9 gives
    // 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    char32_t c = b & (largo == 2 ? 0x1F : largo == 3 ? 0x0F : 0x07);
    for (; k < largo && i + k < s.size(); ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      unsigned char lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
      if (d < lo || d > hi) break;
      c = (c << 6) | (d & 0x3F);
    }
    if (k == largo)
      r.push_back(c);
    else
      r.push_back(U'\uFFFD');
    // Advances by the bytes accepted, not by `largo`, so the byte that broke a sequence is read
    // again as a lead. E2 82 41 gives U+FFFD and then "A".
    i += k;
  }
  return r;
}

// Expects code points such as decodificar yields, and does not check them itself. U+20AC falls in
// the three-byte range and becomes E2 82 AC.
std::string codificar(std::u32string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char32_t c : s) {
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (c >> 12)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (c >> 18)));
      r.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

// Valid UTF-8 comes back unchanged. The result can be longer than the input, since one stray byte
// becomes the three bytes of U+FFFD.
std::string a_texto(std::string_view s) { return codificar(decodificar(s)); }

bool es_blanco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims whole code points, so multi-byte blanks such as U+3000 go too. Text made of blanks alone
// gives an empty string.
std::string recortar(std::string_view s) {
  std::u32string u = decodificar(s);
  std::size_t a = 0, b = u.size();
  while (a < b && es_blanco(u[a])) ++a;
  while (b > a && es_blanco(u[b - 1])) --b;
  return codificar(std::u32string_view(u).substr(a, b - a));
}

std::string minusculas_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The size test makes s[n] a valid read. With C3 A9 and a limit of 1, s[1] is a continuation byte,
// so n drops to 0 and the result is empty rather than half a character.
std::string cortar_bytes(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return std::string(s);
  std::size_t n = bytes;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

}  // namespace ai::texto
