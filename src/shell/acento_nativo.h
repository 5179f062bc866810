#pragma once
// The accent colour of native panels (file dialogs, message dialogs, menus).

#include <optional>
#include <string_view>

namespace acento_nativo {

struct Color {
  double r, g, b;  // 0 to 1
  bool operator==(const Color&) const = default;
};

// "#" followed by 3 or 6 hexadecimal digits ("#abc" counts as "#aabbcc"); nothing otherwise.
std::optional<Color> leer(std::string_view texto);

// Applies the colour to the native panels. Main thread only.
void aplicar(const Color& c);

}  // namespace acento_nativo
