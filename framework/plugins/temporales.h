#pragma once
// The app's own hidden temporary files: a write takes one beside the file it makes or replaces
// (".{name}.tarvo-{16 hex digits}.tmp") and renames it into place. A process killed during a
// write leaves it behind; the next start sweeps the notes folder for them.
#include <cstdint>
#include <string>
#include <string_view>

namespace plugins::temporales {

// The temporary name for a file called `nombre` (cut to its first 200 bytes).
std::string nombre_para(const std::string& nombre, std::uint64_t sufijo);

// True only for a name of exactly that form.
bool es_propio(std::string_view nombre);

// A leftover younger than this may still be in the hands of a write (of this or another copy of
// the app) that has not locked it yet or has just let go of it before its rename.
inline constexpr int kSegundosDeGracia = 10;

// Removes our leftovers in the folder and its subfolders (attachment folders too, hidden folders
// not, at most 12 levels and 200,000 entries), never following a link: every folder is entered
// with O_NOFOLLOW and only a regular file of the exact name form is removed, when it is older
// than the grace time and no write holds its lock. Answers how many went.
int barrer(const std::string& carpeta);

// The same once per folder per process, on a task worker.
void barrer_una_vez(const std::string& carpeta);

}  // namespace plugins::temporales
