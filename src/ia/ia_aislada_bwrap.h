#pragma once
// The codex chat run's confinement on Linux: bubblewrap, given the same five lists as the sandbox
// profile. The whole system is seen read-only; the homes, the removable volumes, the temporary
// folders, the codex homes and the tools' private folders are hidden; then the scratch folder
// comes back writable, and the install roots, the programs that start the tool and the allowed
// codex-home entries come back read-only. The network stays; the run gets its own process
// namespace, no capabilities and no new privileges; the environment passes through unchanged.
//
// The argument vector is a pure function of the lists and of what the disk said of their paths
// (`Vista`), so that tables can test it; looking at the disk and probing bubblewrap live apart.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ia_aislada.h"

namespace ia_aislada {

// What the disk said of one path when the run was planned.
struct EnDisco {
  std::optional<std::string> canonica;  // none when the path does not exist
  bool carpeta = false;                 // the path leads to a folder
};
using Vista = std::map<std::string, EnDisco>;

// Hidden from every run, whatever the lists say: every home, the removable volumes, and the shared
// and per-user temporary folders.
inline const std::vector<std::string> kOcultasSiempre = {"/home",      "/root", "/media",   "/mnt",
                                                         "/run/media", "/tmp",  "/var/tmp", "/run/user"};

// The paths whose state `argumentos_bwrap` reads from the `Vista`.
std::vector<std::string> rutas_a_mirar(const Listas& l, const std::vector<std::string>& hogares);
// Looks at each path on the disk: its canonical form and whether it leads to a folder.
Vista mirar(const std::vector<std::string>& rutas);

// The arguments after bwrap's own name that run `tool` with `args` confined: `hogares` are the
// home folder's forms; a path missing from `disco` counts as absent. The first scratch form is the
// working folder. Every path keeps its bytes: bwrap sees what the system calls see.
std::vector<std::string> argumentos_bwrap(const Listas& l, const std::vector<std::string>& hogares,
                                          const Vista& disco, const std::string& tool,
                                          const std::vector<std::string>& args);

// The bubblewrap program ("/usr/bin/bwrap"). A setting, so that a test can turn the confinement
// off or supply a stand-in.
std::string programa_bwrap();
void fijar_programa_bwrap(std::string ruta);

// Whether bubblewrap is there and can build the confinement on this machine (it may lack user
// namespaces, for one). Each program is probed once, on the first ask, by a confined /bin/true.
bool bwrap_funciona();

struct Encierro {
  std::string programa;
  std::vector<std::string> args;
};
// The confined launch of codex with its plain arguments, or none when bubblewrap is absent or
// does not work here, or the scratch folder is gone (then the launch is plain).
std::optional<Encierro> encierro_bwrap(const std::string& scratch, const std::string& home,
                                       const std::string& codex_home, const std::string& tool,
                                       const std::vector<std::string>& args);

}  // namespace ia_aislada
