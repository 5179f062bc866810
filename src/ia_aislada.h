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

// The sandbox profile text for one codex run (eight lines). Reads the file system, never fails.
std::string seatbelt_profile(const std::string& scratch, const std::string& home, const std::string& codex_home,
                             const std::string& tool);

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
};

// The launch plan of one run. For codex it writes "perfil.sb" into the scratch folder and goes
// through the sandbox program when that program is present; else the launch is plain.
Plan plan(bool codex, const std::string& tool, const std::string& scratch, const std::string& home,
          const std::string& codex_home, const std::optional<std::string>& model,
          const std::vector<std::string>& extra);

// The sandbox program ("/usr/bin/sandbox-exec"). A setting, so a test can supply a stand-in.
std::string programa_sandbox();
void fijar_programa_sandbox(std::string ruta);

}  // namespace ia_aislada
