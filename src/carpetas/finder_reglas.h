#pragma once
// Revealing an entry of the calling window's notes folder in the file manager. Failures answer
// one of two codes, which the web interface words itself.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "resultado.h"

namespace finder {

inline constexpr const char* kMissing = "missing";
inline constexpr const char* kUnavailable = "unavailable";

// "missing" for a missing entry or a component that is not a folder, "unavailable" otherwise.
std::string io_error(const std::error_code& error);

// The canonical entry when `path` lies strictly inside `root` (as the registry holds it) and,
// canonically, strictly inside `canonical_root`; otherwise a code.
std::variant<std::filesystem::path, std::string> entry_in_folder(const std::string& path,
                                                                 const std::filesystem::path& root,
                                                                 const std::filesystem::path& canonical_root);

// What the platform's reveal answers: nothing when the file manager showed the entry, an I/O
// error, or "unavailable" for anything else.
struct Mostrado {
  bool ok = false;
  std::error_code error_io;  // set for an input/output failure
};
using Mostrar = std::function<Mostrado(const std::filesystem::path& canonical_entry)>;

// The platform's reveal: canonicalises once more and asks the session's file manager
// (org.freedesktop.FileManager1.ShowItems) to show the entry selected in its folder.
Mostrado mostrar_en_carpeta(const std::filesystem::path& entry);

struct Llamada {
  // The folder the calling window's sidebar shows (the main folder for "main").
  std::optional<std::filesystem::path> root;
  bool es_principal = false;
  std::optional<std::filesystem::path> home;
  // Whether the application's file-system scope allows a path (asked only for the main window).
  std::function<bool(const std::filesystem::path&)> alcance_app;
};

// The body of editor_reveal_in_finder.
Resultado reveal_in_finder(const std::string& path, const Llamada& llamada, const Mostrar& mostrar);

}  // namespace finder
