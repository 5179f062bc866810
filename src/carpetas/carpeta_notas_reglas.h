#pragma once
// Giving the calling window file access to the notes folder the user chose.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "resultado.h"

namespace carpeta_notas {

inline constexpr const char* kDentroDeHome =
    "La carpeta de notas tiene que estar dentro de tu carpeta personal.";
inline constexpr const char* kNoEncuentro = "No encuentro la carpeta de notas.";

// The run-time grant of a folder to the calling window, under the text the caller sent; false
// when it could not be added. Made once per window and folder text by the window registry.
using PermitirCarpeta = std::function<bool(const std::string& carpeta)>;

// The body of editor_notes_folder_allow.
Resultado notes_folder_allow(const std::string& path, const std::optional<std::filesystem::path>& home,
                             const PermitirCarpeta& permitir);

// What a folder window may name in editor_notes_folder_allow: its own folder (`propia`), as an
// absolute path without "..", the same folder once links are resolved.
bool es_la_carpeta_propia(const std::string& path, const std::optional<std::string>& propia);

}  // namespace carpeta_notas
