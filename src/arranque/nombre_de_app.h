#pragma once
// Bundle-name fix-up: a program still installed under an older name moves to the current one
// and runs again from there.
//
// On Linux the "installed program folder" is the folder that directly holds the executable
// `tarvo-editor` (for example "/opt/Tarvo Editor/tarvo-editor"); it carries the product's name.
// The older names are "Tarvo Editor" and "Tarvo Lorquenda", the current one "Tarvo Kelmot",
// compared byte for byte (letter case matters). An installation that `make install` made holds
// the name as its folder under <prefix>/lib: "tarvo-editor" and "tarvo-lorquenda" are older,
// "tarvo-kelmot" current; such a folder moves only when it is installed (it holds programa.json),
// and its launcher and desktop entry move with it. A program run from any other place, such as
// /usr/bin or the build folder, is left alone.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace nombre_de_app {

inline constexpr const char* kEjecutable = "tarvo-editor";
inline constexpr const char* kNombreActual = "Tarvo Kelmot";
inline constexpr const char* kNombresViejos[] = {"Tarvo Editor", "Tarvo Lorquenda"};
inline constexpr const char* kCarpetaActual = "tarvo-kelmot";
inline constexpr const char* kCarpetasViejas[] = {"tarvo-editor", "tarvo-lorquenda"};

// May replace the process image (exec); returns when start-up goes on in this process.
void al_arrancar(int argc, char** argv);

// The move that a running executable calls for: the program folder under an older name and the
// same folder under the current name.
struct Mudanza {
  std::filesystem::path vieja;
  std::filesystem::path nueva;
  bool instalacion = false;  // an installed folder's name: it moves only when installed
  std::filesystem::path ejecutable_nuevo() const { return nueva / kEjecutable; }
};

// None when the executable does not sit directly in a folder with one of the older names.
std::optional<Mudanza> decidir(const std::filesystem::path& ejecutable);

// What the fix-up needs of the system.
class Sistema {
 public:
  virtual ~Sistema() = default;
  // The running executable's path, or none when the system cannot tell.
  virtual std::optional<std::filesystem::path> ejecutable() = 0;
  // Whether the folder is an installed one (it holds programa.json).
  virtual bool instalada(const std::filesystem::path& carpeta) = 0;
  // One move that never replaces an existing destination (for an installation, with its
  // launcher and desktop entry: mudar_instalacion).
  virtual std::error_code renombrar(const std::filesystem::path& desde,
                                    const std::filesystem::path& hasta) = 0;
  // Replaces the process image; returns only when that failed, with the cause.
  virtual std::error_code ejecutar(const std::filesystem::path& programa,
                                   const std::vector<std::string>& argumentos) = 0;
  // One line (without its line end) to standard error.
  virtual void avisar(const std::string& renglon) = 0;
};

// The fix-up over a system; `argumentos` are the command-line arguments without the program name.
void al_arrancar(Sistema& sistema, const std::vector<std::string>& argumentos);

// renameat2 with RENAME_NOREPLACE: fails with "file exists" rather than replace anything, and
// fails outright on a file system that cannot promise that.
std::error_code renombrar(const std::filesystem::path& desde, const std::filesystem::path& hasta);

// Moves an installed program folder <prefix>/lib/<desde> to its sibling <hasta>, with the launcher
// <prefix>/bin/tarvo-editor and the desktop entry of <prefix>/share/applications when they are
// ours (they start the program at the old place), so that at every moment, whatever stops it,
// the launcher and the entry start a whole program: first a link under the new name leads to the
// folder, then the launcher and the entry are rewritten (each replaced in one step), then the
// folder and the link swap places (renameat2 RENAME_EXCHANGE) and the link left under the old
// name goes. Resumes a move that stopped half way. Fails without changing anything when the new
// name is taken by something else.
std::error_code mudar_instalacion(const std::filesystem::path& desde, const std::filesystem::path& hasta);

// The program's path as a desktop entry's Exec (one quoted argument) and TryExec hold it.
std::string exec_de_entrada(const std::string& ruta);
std::string tryexec_de_entrada(const std::string& ruta);

}  // namespace nombre_de_app
