#pragma once
// How an AI tool is started for the chat: its search path, the sandbox profile written for codex,
// and the launch plan (program, arguments, complete environment, working folder, answer file).

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ia_aislada {

// The PATH a tool runs with: its own folder, the user's tool folders, then the system folders.
// Empty when a folder holds ":".
std::string child_path(const std::string& tool, const std::string& home);

// --- Paths, compared by components (no link or ".." resolved) ----------------------------------

bool igual(const std::string& a, const std::string& b);
// `a` starts with `b`: b's components are a prefix of a's (every path starts with the empty one).
bool empieza(const std::string& a, const std::string& b);
// `b` appended to `a` with one "/" between; an absolute `b` stands alone.
std::string unir(const std::string& a, const std::string& b);
// The path without its last component; none for "/" and the empty path.
std::optional<std::string> carpeta(const std::string& p);
// Every link, "." and ".." resolved; none when the path does not exist.
std::optional<std::string> canonica(const std::string& p);

// --- What a codex run may see -------------------------------------------------------------------

// The five lists a codex run's confinement is made of. Each keeps its order.
struct Listas {
  std::vector<std::string> formas;       // the scratch folder as passed in, then its canonical form
  std::vector<std::string> homes_codex;  // the codex home folders, each once
  std::vector<std::string> raices;       // the tool's installation folders
  std::vector<std::string> ejecutables;  // the tool and the programs that start it
  std::vector<std::string> protegidas;   // .codex, .claude and .ssh of the home, each with its canonical form
};

// The lists for one run. Reads the file system (canonical forms, the tool's "#!" line), never
// fails. With `como_texto` the scratch and codex-home forms are texts (bytes that are not UTF-8
// replaced), as the sandbox profile names them; else they keep the bytes the system calls see.
Listas listas(const std::string& scratch, const std::string& home, const std::string& codex_home,
              const std::string& tool, bool como_texto);

// What a run may read inside each codex home, and whether each is a folder.
struct EntradaCodex {
  const char* nombre;
  bool carpeta;
};
inline constexpr EntradaCodex kEntradasCodex[] = {{"auth.json", false},    {"installation_id", false},
                                                  {"version.json", false}, {"models_cache.json", false},
                                                  {"cache", true},         {"tmp", true},
                                                  {".tmp", true}};

// The sandbox profile text for one codex run (eight lines). Reads the file system, never fails.
std::string seatbelt_profile(const std::string& scratch, const std::string& home,
                             const std::string& codex_home, const std::string& tool);

// Whether an install-root candidate is kept in the profile, given the home folder as passed in,
// its canonical form and the protected folders (.codex, .claude, .ssh and their canonical forms).
bool installation_of(const std::string& candidato, const std::string& home, const std::string& home_canonico,
                     const std::vector<std::string>& protegidas);

struct Plan {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // the complete environment
  std::string cwd;
  std::optional<std::string> output_file;
  // Linux: the network helper that gives a confined run its own network (ia_aislada_bwrap.h);
  // none when the run has none of its own.
  std::optional<std::string> red;
};

// The launch plan of one run. For codex it writes "perfil.sb" into the scratch folder and goes
// through the sandbox program when that program is present; else through bubblewrap when it works
// here (ia_aislada_bwrap.h); else the launch is plain. Claude's launch is always plain.
Plan plan(bool codex, const std::string& tool, const std::string& scratch, const std::string& home,
          const std::string& codex_home, const std::optional<std::string>& model,
          const std::vector<std::string>& extra);

// The sandbox program ("/usr/bin/sandbox-exec"). A setting, so a test can supply a stand-in.
std::string programa_sandbox();
void fijar_programa_sandbox(std::string ruta);

}  // namespace ia_aislada
