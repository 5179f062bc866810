/*
 * Parses hexadecimal colour text into channel fractions, giving up at the first character digito
 * answers with -1.
 */
#include "acento_nativo.h"

namespace acento_nativo {
namespace {

int digito(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Color> leer(std::string_view t) {
  // Length is tested first, so t[0] exists and six digits fit d.
  if ((t.size() != 4 && t.size() != 7) || t[0] != '#') return std::nullopt;
  int d[6];
  for (size_t i = 1; i < t.size(); ++i)
    if ((d[i - 1] = digito(t[i])) < 0) return std::nullopt;
  int canal[3];
  // Times 17 repeats a digit: "a" gives 10 * 17 = 170, as "aa" does.
  for (int i = 0; i < 3; ++i) canal[i] = t.size() == 4 ? d[i] * 17 : d[2 * i] * 16 + d[2 * i + 1];
  return Color{canal[0] / 255.0, canal[1] / 255.0, canal[2] / 255.0};
}

}  // namespace acento_nativo
