#pragma once
// The codex chat run's confinement on Linux: bubblewrap, given the same five lists as the sandbox
// profile. The whole system is seen read-only; the homes, the removable volumes, every temporary
// folder (the usual ones and those the environment names), /run, the codex homes and the tools'
// private folders are hidden; then the scratch folder and the allowed codex-home entries come
// back writable, the install roots and the programs that start the tool read-only, and of /run
// only what name resolution needs. The run gets a network namespace of its own (inside a user
// namespace of its own for a user other than root), whose only way out is a user-mode network
// helper (slirp4netns) that keeps the host's loopback out of reach; the host's abstract sockets
// (an X server's) stay behind in the host's namespace. Where no helper works the run keeps the
// host's network. It also gets its own process namespace, no
// capabilities and no new privileges; the environment is the plan's own.
//
// The argument vector is a pure function of the lists and of what the disk said of their paths
// (`Vista`), so that tables can test it; looking at the disk and probing bubblewrap live apart.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ia_aislada.h"
#include "proceso.h"

namespace ia_aislada {

// What the disk said of one path when the run was planned.
struct EnDisco {
  std::optional<std::string> canonica;  // none when the path does not exist
  bool carpeta = false;                 // the path leads to a folder
};
using Vista = std::map<std::string, EnDisco>;

// Hidden from every run, whatever the lists say: every home, the removable volumes, the shared and
// per-user temporary folders, and /run with the local services' sockets (a read-only folder does
// not stop a connect).
inline const std::vector<std::string> kOcultasSiempre = {"/home", "/root",    "/media", "/mnt",
                                                         "/tmp",  "/var/tmp", "/run",   "/var/run"};

// The environment's variables that name a temporary folder.
inline const char* const kVariablesTemporales[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};

// The file that tells a program where names are resolved, and the server the helper offers.
inline constexpr const char* kResolv = "/etc/resolv.conf";
inline constexpr const char* kResolvPropio = "nameserver 10.0.2.3\n";

// What a run gets beside the lists.
struct Opciones {
  std::vector<std::string> temporales;  // the temporary folders the environment names, hidden
  bool red_propia = false;              // a network namespace of its own, set up by the helper
  // The name-resolution file the run reads (its source) and where it goes (the canonical form of
  // /etc/resolv.conf); none when the system's own stays visible.
  std::optional<std::pair<std::string, std::string>> resolv;
};

// The paths whose state `argumentos_bwrap` reads from the `Vista`.
std::vector<std::string> rutas_a_mirar(const Listas& l, const std::vector<std::string>& hogares,
                                       const Opciones& o = {});
// Looks at each path on the disk: its canonical form and whether it leads to a folder.
Vista mirar(const std::vector<std::string>& rutas);

// The arguments after bwrap's own name that run `tool` with `args` confined: `hogares` are the
// home folder's forms; a path missing from `disco` counts as absent. The first scratch form is the
// working folder. Every path keeps its bytes: bwrap sees what the system calls see. With its own
// network, bwrap runs in the namespace `Conexion` made and waits on descriptor 4 until it is up.
std::vector<std::string> argumentos_bwrap(const Listas& l, const std::vector<std::string>& hogares,
                                          const Vista& disco, const std::string& tool,
                                          const std::vector<std::string>& args, const Opciones& o = {});

// The bubblewrap program ("/usr/bin/bwrap"). A setting, so that a test can turn the confinement
// off or supply a stand-in.
std::string programa_bwrap();
void fijar_programa_bwrap(std::string ruta);

// The network helper ("/usr/bin/slirp4netns"). A setting, so that a test can take it away.
std::string programa_red();
void fijar_programa_red(std::string ruta);

// How codex runs here, as the last probe found.
enum class Aislamiento {
  ninguno,         // bubblewrap is missing or cannot confine here: the launch is plain
  red_del_equipo,  // confined, but on the host's network (no helper works)
  completo,        // confined, with a network of its own through the helper
};
// Probes bubblewrap (and the helper under it) unless a probe of this program and helper already
// worked: a failure is tried again at the next ask. A program that is gone counts as missing.
Aislamiento aislamiento();
bool bwrap_funciona();
// Forgets that the notices were said, as at the session's start (for tests, each of which checks
// its own).
void olvidar_avisos();

// The network of one confined run. Its namespace is made before bubblewrap starts, held by a
// process of the app's (proceso::Espacios), so that the helper starts on it at once, while
// bubblewrap sets the run up; bubblewrap runs inside it and, before it starts the tool, waits on
// descriptor 4 until the helper has the network up.
class Conexion {
 public:
  // Makes the namespace, starts `ayudante` on it, and turns `l` (bubblewrap's launch) into one that
  // enters it first (through nsenter) and gets the waiting pipe.
  static std::optional<Conexion> preparar(const std::string& ayudante, proceso::Lanzamiento& l);
  Conexion(Conexion&& o) noexcept;
  Conexion& operator=(Conexion&&) = delete;
  // Stops the helper and the namespace's holder.
  ~Conexion();
  // Once bubblewrap runs: waits until the network is up and lets the run go on. False when the
  // helper fails or takes longer than `plazo`.
  bool conectar(std::chrono::milliseconds plazo);

 private:
  Conexion() = default;
  std::optional<proceso::Espacios> espacios_;
  std::optional<proceso::Hijo> ayudante_;
  int listo_ = -1;            // the helper writes here once the network is up
  int salida_ayudante_ = -1;  // the helper ends when this closes
  int bloqueo_ = -1;          // the app's end of the pipe bubblewrap waits on
  int bloqueo_hijo_ = -1;     // bubblewrap's end, closed once it runs
};

// The program that puts bubblewrap into the run's namespaces.
inline constexpr const char* kNsenter = "/usr/bin/nsenter";

struct Encierro {
  std::string programa;
  std::vector<std::string> args;
  std::optional<std::string> red;  // the helper that sets up the run's network
};
// The confined launch of codex with its plain arguments, or none when bubblewrap is absent or
// does not work here, or the scratch folder is gone (then the launch is plain). With its own
// network it writes the name-resolution file into the scratch folder.
std::optional<Encierro> encierro_bwrap(const std::string& scratch, const std::string& home,
                                       const std::string& codex_home, const std::string& tool,
                                       const std::vector<std::string>& args);

}  // namespace ia_aislada
