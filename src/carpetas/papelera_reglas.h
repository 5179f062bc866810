#pragma once
// Moving one entry of a notes folder to the Trash: which entries may go, and the command body.
// The move itself is the platform's (papelera_linux.cpp); nothing here ever deletes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "resultado.h"

namespace papelera {

inline constexpr const char* kNoSeBorro = "No se pudo mandar a la Papelera. No se borró nada.";

// A note file: its extension is md, markdown or txt, in any letter case.
bool is_note(const std::filesystem::path& ruta);

// The entry to trash when `path` is a note file or a folder strictly inside `root`, with `root`
// strictly inside `home` when a home is given. The last component is not resolved: a link goes
// to the Trash as the link.
std::optional<std::filesystem::path> checked_target(const std::string& path, const std::string& root,
                                                    const std::optional<std::filesystem::path>& home);

// The rules for a folder window: `root` must be the window's own folder, which need not lie
// inside the home folder but may not be the home folder itself.
std::optional<std::filesystem::path> checked_in_folder_window(
    const std::string& path, const std::string& root, const std::filesystem::path& folder,
    const std::optional<std::filesystem::path>& home);

// Moves one checked entry to the Trash; false when it did not go.
using MoverAPapelera = std::function<bool(const std::filesystem::path&)>;

// The platform's move (freedesktop Trash through GIO). Refuses a last component of "", "." or
// ".." and any "."/".." inside the path, and a path holding a NUL byte, before GIO sees it;
// never deletes as a fallback.
bool move_to_trash(const std::filesystem::path& target);

// The body of editor_trash_entry, run on the blocking pool. `carpeta` is the calling window's
// own folder (none for the main window); `home` the user's home folder when it was found.
Resultado trash_entry(const std::string& path, const std::string& root,
                      const std::optional<std::filesystem::path>& carpeta,
                      const std::optional<std::filesystem::path>& home, const MoverAPapelera& mover);

}  // namespace papelera
