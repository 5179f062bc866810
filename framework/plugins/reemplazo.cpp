/*
 * Holds both ends of a one-way pipe between two processes. The earlier copy creates it, spawns the
 * new copy with the writing end and polls the reading end until a deadline. The new copy takes its
 * descriptor from the environment into g_aviso, then writes once and closes it when its window is
 * shown. Data means success; an end of file or silence until the deadline means failure, and the
 * new copy is killed.
 */
#include "reemplazo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace plugins::reemplazo {
namespace {

// Holds -1 when there is nobody to tell. The atomic exchange hands the descriptor to one caller
// only, so it is written and closed once.
std::atomic<int> g_aviso{-1};

// Ends a new copy that failed, with whatever it started, and reaps it.
void terminar(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // Without the retry, a signal arriving during the wait would leave a zombie behind.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string lanzar_y_esperar(const std::filesystem::path& programa, std::chrono::milliseconds plazo) {
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return "no pipe for the new copy's word";
  // The new copy finds the writing end at a fixed number; dup2 onto another number clears the
  // close-on-exec mark there, so nothing else this copy starts inherits the pipe.
  const int destino = tubo[1] == 3 ? 4 : 3;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // With a pipe of 3 for reading and 4 for writing, the child gets 4 copied onto 3; if the writing
  // end is already 3, the target is 4.
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], destino);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t vacio;
  sigemptyset(&vacio);
  sigset_t por_omision;
  sigemptyset(&por_omision);
  sigaddset(&por_omision, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &vacio);
  posix_spawnattr_setsigdefault(&attr, &por_omision);
  // The new session also makes the child the leader of its own process group, which is what lets
  // terminar kill the whole group by the negated pid.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string prefijo = std::string(kVariable) + "=";
  std::vector<std::string> variables;
  // An inherited value is dropped first, so that the new copy finds only the number added below.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, prefijo.c_str(), prefijo.size()) != 0) variables.emplace_back(*e);
  variables.push_back(prefijo + std::to_string(destino));
  std::vector<char*> env;
  // The pointers are taken once the list is complete, since growing it could move the strings.
  for (auto& v : variables) env.push_back(v.data());
  env.push_back(nullptr);

  std::string ruta = programa.string();
  std::string reemplazar = "--gapplication-replace";
  char* argv[] = {ruta.data(), reemplazar.data(), nullptr};
  pid_t pid = 0;
  const int r = ::posix_spawn(&pid, ruta.c_str(), &acciones, &attr, argv, env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&acciones);
  ::close(tubo[1]);
  if (r != 0) {
    ::close(tubo[0]);
    return std::string("the new copy cannot be started: ") + std::strerror(r);
  }

  const auto limite = std::chrono::steady_clock::now() + plazo;
  std::string error;
  for (;;) {
    // Worked out again on each turn, so interrupted polls do not stretch the deadline.
    const auto queda =
        std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now())
            .count();
    if (queda <= 0) {
      error = "the new copy did not show its window in time";
      break;
    }
    pollfd p{tubo[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(queda));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "the new copy's word cannot be awaited";
      break;
    }
    if (n == 0) continue;  // the time is checked at the top
    char palabra[16];
    const ssize_t leido = ::read(tubo[0], palabra, sizeof palabra);
    if (leido < 0 && errno == EINTR) continue;
    // An end of file can be trusted to mean this because the parent closed its own writing end
    // after the spawn. The text itself is not compared: one byte is enough.
    if (leido <= 0) error = "the new copy ended before showing its window";
    break;
  }
  ::close(tubo[0]);
  if (!error.empty()) terminar(pid);
  return error;
}

void tomar_aviso() {
  const char* valor = std::getenv(kVariable);
  if (valor == nullptr) return;
  const std::string texto = valor;
  ::unsetenv(kVariable);
  // At most four digits pass, so the conversion cannot overflow: "3" is taken, "-1" and "12345"
  // are not.
  if (texto.empty() || texto.size() > 4 || texto.find_first_not_of("0123456789") != std::string::npos) return;
  const int fd = std::atoi(texto.c_str());
  // Only a pipe at a number above the standard three is the word's: never write into anything else.
  struct stat st {};
  if (fd < 3 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  g_aviso = fd;
}

bool pendiente() { return g_aviso.load() >= 0; }

void avisar_ventana_mostrada() {
  const int fd = g_aviso.exchange(-1);
  if (fd < 0) return;
  static const char palabra[] = "mostrada\n";
  while (::write(fd, palabra, sizeof palabra - 1) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace plugins::reemplazo
