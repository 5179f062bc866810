#pragma once
// One mirror engine per mirror state across every running copy of the app: the page asks for the
// state's key and this process takes an advisory lock (flock) on a file of its own in the app's
// data folder. The kernel lets go of it when the process ends in any way, so a copy that crashed
// never keeps it. Windows of one process share its locks; the page's own lock keeps those apart.
// Each lock belongs to the window that took it and goes with that window; a process holds at
// most kMaximo at once, so a page asking for ever new keys cannot use up its open files.

#include <filesystem>
#include <string>

namespace cerrojo_espejo {

inline constexpr const char* kCarpeta = "espejo-cerrojos";
// A key longer than this is refused (a state key is an account, an institution and a folder).
inline constexpr std::size_t kLargoMaximo = 16384;
// Locks held at once by this process: a window mirrors one state at a time.
inline constexpr std::size_t kMaximo = 64;

enum class Toma { Tomado, Ocupado, Fallo };

// Takes the lock of `clave` for `ventana` without waiting. Tomado when this process holds it now
// (also when it already did), Ocupado when another process holds it, Fallo when the file cannot
// be had or kMaximo locks are held already.
Toma tomar(const std::filesystem::path& carpeta_datos, const std::string& clave,
           const std::string& ventana = "main");

// Lets go of the lock of `clave` when this process holds it.
void soltar(const std::string& clave);

// Lets go of every lock `ventana` took (the window is gone).
void soltar_de_ventana(const std::string& ventana);

// The number of locks this process holds.
std::size_t tomados_ahora();

// The lock file's name: the key's SHA-256 in hex, so any key makes one plain file name.
std::string nombre_de_archivo(const std::string& clave);

}  // namespace cerrojo_espejo
