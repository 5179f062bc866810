#pragma once
// Hand-over from the copy that launched this one (the earlier version, after an update).
//
// Only the process that started this one is ever looked at, and only while it is a copy of this
// same program: same user and same executable file (an updated file still counts, since the
// earlier copy then runs the replaced file, and so does the program of an installed folder that
// an update swapped aside, see mismo_programa). It is waited for, asked to quit (SIGTERM, which the
// application answers like its menu's quit) and at last killed. This is no single-instance lock.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace una_sola_app {

// Starts the thread "una-sola-app" and returns at once.
void al_arrancar(const std::optional<std::filesystem::path>& carpeta_datos);

using Milisegundos = std::chrono::milliseconds;

inline constexpr const char* kArchivo = "una-sola-app.txt";
// A report grown past this many bytes is emptied before the next line.
inline constexpr std::uintmax_t kTopeArchivo = 16384;

struct Tiempos {
  Milisegundos espera{10000};  // for the earlier copy to go by itself
  Milisegundos gracia{5000};   // after asking it to quit
  Milisegundos paso{250};      // between checks
};

// How the hand-over ended.
enum class Tipo {
  se_fue = 0,          // went away within the wait
  cerro_al_pedir = 1,  // went away after being asked to quit
  matada = 2,          // was killed
  no_se_pudo = 3,      // could not be killed
  nada = 4,            // no parent copy of this program
};

struct Desenlace {
  Tipo tipo;
  pid_t padre;
  bool operator==(const Desenlace&) const = default;
};

// What the hand-over needs of the system.
class Sistema {
 public:
  virtual ~Sistema() = default;
  virtual pid_t propio() const = 0;
  virtual pid_t padre() const = 0;
  // The process still runs and is a copy of this program.
  virtual bool sigue(pid_t pid) = 0;
  // Asks that copy to quit, only while it still is one.
  virtual void pedir_cierre(pid_t pid) = 0;
  // SIGKILL; true when the signal was delivered.
  virtual bool matar(pid_t pid) = 0;
  virtual void dormir(Milisegundos tiempo) = 0;
};

Desenlace cerrar_la_que_me_abrio(Sistema& sistema, Milisegundos espera, Milisegundos gracia,
                                 Milisegundos paso);

// The report line (with its line end) for an outcome that needed more than waiting, else none.
std::optional<std::string> renglon(std::uint64_t segundos, pid_t propio,
                                   const std::optional<Desenlace>& desenlace);

// Appends the line to the report file in the folder (created when missing); failures leave no trace.
void anotar(const std::filesystem::path& carpeta, const std::string& renglon);

// The thread's work: hand-over over the system, then the report line when the folder is known.
// Returns the outcome, for whoever wants to know it.
Desenlace hacer(Sistema& sistema, const std::optional<std::filesystem::path>& carpeta,
                const Tiempos& tiempos);

// The Linux system for the parent `padre`, or none when /proc or pidfds are not usable.
std::unique_ptr<Sistema> abrir_linux(pid_t padre);

// True when the parent's executable path `suyo` is this program `propio`: the same path, or the
// same file name in a folder ".<own folder>-<anything>" beside this program's folder (where an
// update puts the folder it replaced).
bool mismo_programa(const std::string& suyo, const std::string& propio);

}  // namespace una_sola_app
