#pragma once
// The installed program folder: `make install` (tools/instalar) puts the program in a folder of its
// own with `programa.json` beside it, which gives its version and marks the copy as installed. A
// copy run from the build folder has no such file: it is not an installation, so it neither
// registers itself with the desktop nor updates itself.
//
// Updates unpack the new folder beside the installed one under ".<folder name>-<random>" and swap
// the two; whatever is left there under that prefix belongs to an earlier update.

#include <filesystem>
#include <optional>
#include <string>

namespace plugins::instalacion {

inline constexpr const char* kMarca = "programa.json";
inline constexpr const char* kPrograma = "tarvo-editor";

// The version that the folder's programa.json gives, when the folder holds the program and that
// file as regular files (links are not followed) and the file is a JSON object with a non-empty
// string "version".
std::optional<std::string> version_de(const std::filesystem::path& carpeta);

// The program folder of the executable at that path, when it is an installed one.
std::optional<std::filesystem::path> carpeta_de(const std::filesystem::path& ejecutable);

// The program folder of this process, when it runs from an installation.
std::optional<std::filesystem::path> carpeta_propia();

// The prefix of the entries beside the program folder that an update makes (".tarvo-kelmot-").
std::string prefijo_de_restos(const std::filesystem::path& carpeta);

// Removes what earlier updates left beside the program folder: the folder of the copy that was
// replaced, a half-unpacked folder or a partial download. Links are removed, never followed.
void quitar_restos(const std::filesystem::path& carpeta);

}  // namespace plugins::instalacion
