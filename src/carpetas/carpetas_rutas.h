#pragma once
// Path tests shared by the Trash, reveal and notes-folder rules. All comparisons are on
// components: repeated separators, a trailing separator and interior "." do not count, ".." does.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace carpetas {

bool es_absoluta(std::string_view ruta);
bool tiene_punto_punto(std::string_view ruta);

// Same path: equal sequences of components (base::componentes).
bool mismo(const std::filesystem::path& a, const std::filesystem::path& b);

// p lies strictly inside f: not the same path, and p's components begin with all of f's.
bool dentro(const std::filesystem::path& p, const std::filesystem::path& f);

// f is p or p lies inside f.
bool dentro_o_igual(const std::filesystem::path& p, const std::filesystem::path& f);

// The canonical form (absolute, links resolved); the path must exist.
std::optional<std::filesystem::path> canonica(const std::filesystem::path& p, std::error_code& error);
std::optional<std::filesystem::path> canonica(const std::filesystem::path& p);

// The text after the last "/" (empty when the text ends in "/"). The Trash refuses "", "." and
// ".." here: GIO would normalise "<carpeta>/x/.." into the folder itself.
std::string_view ultimo_componente_textual(std::string_view ruta);

}  // namespace carpetas
