// Running a tool for the chat: cleared environment, own process group, prompt on standard input,
// both outputs drained on threads of their own, a time limit and cancellation by request id.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "cancelados.h"
#include "ia_aislada.h"
#include "ia_aislada_bwrap.h"
#include "kelmot_chat.h"
#include "proceso.h"

namespace kelmot_chat {
namespace {

constexpr const char* kCancelada = "Se canceló la pregunta.";
constexpr const char* kTardo = "La IA tardó demasiado en responder. Volvé a intentarlo.";
constexpr std::size_t kTopeSalida = 1000000;
constexpr std::size_t kTopeError = 200000;
constexpr auto kSondeo = std::chrono::milliseconds(60);
// After the tool's group is killed, a process outside the group may still hold a pipe open; the
// outputs are waited for this long, then taken as they stand.
constexpr auto kPlazoLectura = std::chrono::milliseconds(2000);
// How long a confined run's network may take to come up.
constexpr auto kPlazoRed = std::chrono::milliseconds(5000);

// RUNNING: the process groups of the tools started and not finished yet, killed at exit.
std::mutex running_mutex;
std::vector<pid_t> running;

void anotar(pid_t pid) {
  std::lock_guard lk(running_mutex);
  running.push_back(pid);
}

void quitar(pid_t pid) {
  std::lock_guard lk(running_mutex);
  running.erase(std::remove(running.begin(), running.end(), pid), running.end());
}

// Taken out of RUNNING before it is reaped, so the exit-time kill never signals a reused pid.
void terminar(proceso::Hijo& hijo) {
  quitar(hijo.grupo());
  hijo.matar();
}

}  // namespace

bool is_cancelled(const std::string& request) { return cancelled_ids().contiene(request); }

std::vector<int> corriendo() {
  std::lock_guard lk(running_mutex);
  return {running.begin(), running.end()};
}

void abort() {
  std::lock_guard lk(running_mutex);
  for (pid_t pid : running) ::kill(-pid, SIGKILL);
  running.clear();
}

Corrida run(const ia_aislada::Plan& plan, const std::optional<std::string>& prompt, std::uint64_t seconds,
            const std::optional<std::string>& request) {
  Corrida r;
  proceso::Lanzamiento l;
  l.programa = plan.program;
  l.argumentos = plan.args;
  l.entorno = plan.env;
  l.carpeta = plan.cwd;
  l.entrada_tuberia = prompt.has_value();
  l.grupo_propio = true;

  if (request && is_cancelled(*request)) {
    r.error = kCancelada;
    return r;
  }
  // A confined run with a network of its own waits, inside, until the helper has set it up.
  std::optional<ia_aislada::Conexion> red =
      plan.red ? ia_aislada::Conexion::preparar(*plan.red, l) : std::optional<ia_aislada::Conexion>();
  if (plan.red && !red) {
    r.error = kGenerica;
    return r;
  }
  auto hijo = proceso::Hijo::lanzar(l);
  if (!hijo) {
    r.error = kGenerica;
    return r;
  }
  anotar(hijo->grupo());
  if (red && !red->conectar(kPlazoRed)) {
    terminar(*hijo);
    r.error = kGenerica;
    return r;
  }

  std::optional<proceso::Lector> salida, error;
  try {
    if (prompt) {
      // The writer owns the standard input from here: it closes it once the prompt is in.
      int fd = hijo->entrada();
      std::thread([fd, texto = *prompt] {
        proceso::escribir_todo(fd, texto);
        ::close(fd);
      }).detach();
      hijo->tomar_entrada();
    }
    salida.emplace(hijo->tomar_salida(), kTopeSalida, false);
    error.emplace(hijo->tomar_error(), kTopeError, false);
  } catch (...) {
    terminar(*hijo);
    r.error = kGenerica;
    return r;
  }

  const auto inicio = std::chrono::steady_clock::now();
  for (;;) {
    if (request && is_cancelled(*request)) {
      terminar(*hijo);
      r.error = kCancelada;
      return r;
    }
    auto estado = hijo->sondear();
    if (estado == proceso::Hijo::Estado::fallo) {
      terminar(*hijo);
      r.error = kTardo;
      return r;
    }
    if (estado == proceso::Hijo::Estado::termino) break;
    auto pasados =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio);
    if (static_cast<std::uint64_t>(pasados.count()) >= seconds) {
      terminar(*hijo);
      r.error = kTardo;
      return r;
    }
    hijo->esperar_salida(kSondeo);
  }
  // Whatever the tool left behind in its group goes too, so the pipes close at once.
  terminar(*hijo);
  r.exito = hijo->exito();
  const auto limite = std::chrono::steady_clock::now() + kPlazoLectura;
  auto resto = [&] {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      limite - std::chrono::steady_clock::now()));
  };
  r.salida = salida->texto(resto());
  r.error_texto = error->texto(resto());
  return r;
}

}  // namespace kelmot_chat
