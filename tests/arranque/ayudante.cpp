// Stand-in program for the start-up chores' process tests.
//
//   tarvo-editor ARGS...            (a copy under that name) runs the bundle-name fix-up, then prints
//                                   its executable and arguments as JSON.
//   ayudante viejo DIR CONDUCTA [HIJO [MODO]]
//                                   an earlier copy: starts HIJO (default: its own file) as "MODO DIR"
//                                   (default "nuevo")
//                                   and then behaves as CONDUCTA says (ignora, sale, se_va, actualiza,
//                                   otro_usuario).
//   ayudante nuevo DIR              the new copy: hands over from its parent and writes the outcome
//                                   to DIR/desenlace.txt, the report into DIR/datos.
//   ayudante hilos DIR              starts both start-up threads for real and lists the threads seen
//                                   into DIR/hilos.txt.
//   ayudante por-omision CARPETA ID runs the default-app registration over GIO and prints the report.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "app_por_omision.h"
#include "nombre_de_app.h"
#include "una_sola_app.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uid_t kNadie = 65534;

// Tells the earlier copy that the new one has looked at it once, so that "leaves by itself" is
// sure to happen inside the wait and not before the first look.
class ConAviso final : public una_sola_app::Sistema {
 public:
  ConAviso(std::unique_ptr<una_sola_app::Sistema> real, fs::path aviso)
      : real_(std::move(real)), aviso_(std::move(aviso)) {}
  pid_t propio() const override { return real_->propio(); }
  pid_t padre() const override { return real_->padre(); }
  bool sigue(pid_t pid) override {
    const bool si = real_->sigue(pid);
    if (!avisado_) {
      std::ofstream(aviso_) << "listo";
      avisado_ = true;
    }
    return si;
  }
  void pedir_cierre(pid_t pid) override { real_->pedir_cierre(pid); }
  bool matar(pid_t pid) override { return real_->matar(pid); }
  void dormir(una_sola_app::Milisegundos t) override { real_->dormir(t); }

 private:
  std::unique_ptr<una_sola_app::Sistema> real_;
  fs::path aviso_;
  bool avisado_ = false;
};

int como_tarvo_editor(int argc, char** argv) {
  nombre_de_app::al_arrancar(argc, argv);
  nlohmann::json salida;
  salida["exe"] = fs::read_symlink("/proc/self/exe").string();
  salida["args"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) salida["args"].push_back(argv[i]);
  std::cout << salida.dump() << std::endl;
  return 0;
}

// Replaces the file at `ruta` the way an updater does: a new file renamed over the old one.
void actualizar(const fs::path& ruta) {
  const fs::path nuevo = ruta.string() + ".nuevo";
  fs::copy_file(ruta, nuevo, fs::copy_options::overwrite_existing);
  fs::rename(nuevo, ruta);
}

int viejo(const fs::path& dir, const std::string& conducta, const std::string& hijo_dado,
          const std::string& modo_hijo) {
  const std::string hijo = hijo_dado.empty() ? fs::read_symlink("/proc/self/exe").string() : hijo_dado;
  if (conducta == "ignora" || conducta == "actualiza") signal(SIGTERM, SIG_IGN);
  if (conducta == "actualiza") actualizar(hijo);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    signal(SIGTERM, SIG_DFL);
    if (conducta == "otro_usuario") {
      // Start looking only once the earlier copy belongs to someone else.
      const std::string proc = "/proc/" + std::to_string(getppid());
      struct stat st {};
      while (::stat(proc.c_str(), &st) == 0 && st.st_uid != kNadie) std::this_thread::sleep_for(5ms);
    }
    execl(hijo.c_str(), hijo.c_str(), modo_hijo.c_str(), dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (conducta == "otro_usuario" && (setgid(kNadie) != 0 || setuid(kNadie) != 0)) return 3;
  if (conducta == "se_va") {
    while (!fs::exists(dir / "listo")) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    return 0;
  }
  for (;;) pause();
}

int nuevo(const fs::path& dir) {
  const pid_t padre = getppid();
  auto real = una_sola_app::abrir_linux(padre);
  std::string texto = "sin-sistema";
  if (real) {
    ConAviso sistema(std::move(real), dir / "listo");
    const una_sola_app::Tiempos tiempos{.espera = 600ms, .gracia = 300ms, .paso = 50ms};
    const auto d = una_sola_app::hacer(sistema, dir / "datos", tiempos);
    texto = std::to_string(static_cast<int>(d.tipo)) + " " + std::to_string(d.padre) + " " +
            std::to_string(getpid());
  }
  std::ofstream(dir / "desenlace.tmp") << texto;
  fs::rename(dir / "desenlace.tmp", dir / "desenlace.txt");
  return 0;
}

// The real start-up entry points on their threads: notes the threads seen while the hand-over
// waits and the registration finishes, then leaves without waiting for them.
int hilos(const fs::path& dir) {
  una_sola_app::al_arrancar(dir / "datos");
  app_por_omision::al_arrancar(dir / "datos", "com.vantrelle.tarvoEditor");
  std::set<std::string> vistos;
  const auto fin = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < fin) {
    for (const auto& tarea : fs::directory_iterator("/proc/self/task")) {
      std::string nombre;
      std::getline(std::ifstream(tarea.path() / "comm"), nombre);
      vistos.insert(nombre);
    }
    // The report exists from the start of the registration; its text comes at the end.
    std::error_code ec;
    const auto tam = fs::file_size(dir / "datos" / "app-por-omision.txt", ec);
    if (vistos.count("una-sola-app") && !ec && tam > 0) break;
    std::this_thread::sleep_for(2ms);
  }
  {
    std::ofstream salida(dir / "hilos.tmp");
    for (const auto& n : vistos) salida << n << "\n";
  }
  fs::rename(dir / "hilos.tmp", dir / "hilos.txt");
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (fs::path(argv[0]).filename() == nombre_de_app::kEjecutable) return como_tarvo_editor(argc, argv);
  const std::string modo = argc > 1 ? argv[1] : "";
  if (modo == "viejo" && argc >= 4)
    return viejo(argv[2], argv[3], argc >= 5 ? argv[4] : "", argc >= 6 ? argv[5] : "nuevo");
  if (modo == "hilos" && argc >= 3) return hilos(argv[2]);
  if (modo == "nuevo" && argc >= 3) return nuevo(argv[2]);
  if (modo == "por-omision" && argc >= 4) {
    const auto texto = app_por_omision::una_vez(argv[2], argv[3], app_por_omision::abrir_gio);
    std::cout << (texto ? *texto : "(nada)") << std::flush;
    return 0;
  }
  std::fprintf(stderr, "uso: ayudante viejo|nuevo|por-omision ...\n");
  return 2;
}
