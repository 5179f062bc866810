// Linux side of the hand-over: the parent is recognised through /proc (same user, same executable
// file) and signalled only through a pidfd, so a recycled process id can never be hit.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

// This glibc's header lacks C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "una_sola_app.h"

namespace una_sola_app {
namespace {

// The file a process runs. A file replaced by an update shows as "<path> (deleted)" for the copy
// that still runs it: that copy is still ours.
std::optional<std::string> ejecutable_de(const std::string& proc) {
  std::error_code ec;
  std::string ruta = std::filesystem::read_symlink(proc + "/exe", ec).string();
  if (ec || ruta.empty()) return std::nullopt;
  constexpr std::string_view borrado = " (deleted)";
  if (ruta.size() > borrado.size() && std::string_view(ruta).substr(ruta.size() - borrado.size()) == borrado)
    ruta.resize(ruta.size() - borrado.size());
  return ruta;
}

// Same real and effective user as this process. Read from the status file: the owner of the /proc
// folder is root for a process that changed users, which would fool a check run as root.
bool mismo_usuario(const std::string& proc) {
  std::ifstream status(proc + "/status");
  std::string linea;
  while (std::getline(status, linea)) {
    if (linea.rfind("Uid:", 0) != 0) continue;
    std::istringstream campos(linea.substr(4));
    long real = -1;
    long efectivo = -1;
    campos >> real >> efectivo;
    return campos && real == static_cast<long>(getuid()) && efectivo == static_cast<long>(geteuid());
  }
  return false;
}

}  // namespace

bool mismo_programa(const std::string& suyo, const std::string& propio) {
  if (suyo == propio) return true;
  // An update swaps the program folder with the new one, so the copy that launched this one runs
  // from what is now ".<folder>-<random>" beside this copy's folder.
  const std::filesystem::path a(suyo);
  const std::filesystem::path b(propio);
  if (a.filename() != b.filename() || a.parent_path().parent_path() != b.parent_path().parent_path())
    return false;
  const std::string carpeta = a.parent_path().filename().string();
  const std::string prefijo = "." + b.parent_path().filename().string() + "-";
  return carpeta.size() > prefijo.size() && carpeta.compare(0, prefijo.size(), prefijo) == 0;
}

namespace {

class SistemaLinux final : public Sistema {
 public:
  SistemaLinux(pid_t padre, int pidfd, std::string ejecutable)
      : propio_(getpid()), padre_(padre), pidfd_(pidfd), ejecutable_(std::move(ejecutable)) {}
  ~SistemaLinux() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  SistemaLinux(const SistemaLinux&) = delete;
  SistemaLinux& operator=(const SistemaLinux&) = delete;

  pid_t propio() const override { return propio_; }
  pid_t padre() const override { return padre_; }

  bool sigue(pid_t pid) override {
    if (pid != padre_ || pid == propio_ || !vive()) return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (!mismo_usuario(proc)) return false;
    const auto suyo = ejecutable_de(proc);
    // Alive again after the look-up: what /proc showed was that same process, not a newcomer.
    return suyo && mismo_programa(*suyo, ejecutable_) && vive();
  }

  void pedir_cierre(pid_t pid) override {
    if (sigue(pid)) (void)pidfd_send_signal(pidfd_, SIGTERM, nullptr, 0);
  }

  bool matar(pid_t pid) override {
    return pid == padre_ && pidfd_ >= 0 && pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0) == 0;
  }

  void dormir(Milisegundos tiempo) override { std::this_thread::sleep_for(tiempo); }

 private:
  bool vive() const { return pidfd_ >= 0 && pidfd_send_signal(pidfd_, 0, nullptr, 0) == 0; }

  pid_t propio_;
  pid_t padre_;
  int pidfd_;
  std::string ejecutable_;
};

}  // namespace

std::unique_ptr<Sistema> abrir_linux(pid_t padre) {
  auto propio = ejecutable_de("/proc/self");
  if (!propio) return nullptr;
  int pidfd = -1;
  if (padre >= 2) {
    pidfd = pidfd_open(padre, 0);
    if (pidfd < 0 && errno != ESRCH) return nullptr;
    // Still our parent after the open: the pidfd is that process and not one that took its id.
    if (pidfd >= 0 && getppid() != padre) {
      ::close(pidfd);
      pidfd = -1;
    }
  }
  return std::make_unique<SistemaLinux>(padre, pidfd, std::move(*propio));
}

void al_arrancar(const std::optional<std::filesystem::path>& carpeta_datos) {
  const pid_t padre = getppid();
  try {
    std::thread([carpeta_datos, padre] {
      pthread_setname_np(pthread_self(), "una-sola-app");
      if (auto sistema = abrir_linux(padre)) hacer(*sistema, carpeta_datos, Tiempos{});
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no hand-over: start-up goes on.
  }
}

}  // namespace una_sola_app
