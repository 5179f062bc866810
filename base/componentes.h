#pragma once
// Paths as the native side compares them, and literal text inside path patterns.
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The components of a path: the root counts as a component of its own ("/"), so "/a" and "a"
// differ; empty components and "." are left out; ".." stays (nothing is resolved here).
std::vector<std::string_view> componentes(std::string_view ruta);

// The text as a path pattern that matches only itself: "*", "?", "[" and "]" each inside a class.
std::string escapar_patron(std::string_view texto);

}  // namespace base
