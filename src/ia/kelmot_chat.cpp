// The inbox chat: one question answered by running the chosen tool once, and the check that a
// tool can serve the chat at all.
#include "kelmot_chat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ai.h"
#include "ia_aislada.h"
#include "proceso.h"
#include "utf8.h"

namespace kelmot_chat {
namespace {

constexpr std::size_t kTopeRespuesta = 20000;
// The answer file is read up to this size; more than any answer the chat would show.
constexpr std::size_t kTopeArchivo = 4 * 1024 * 1024;

// The answer file, never through a link and never waiting on it (a pipe left there by the
// tool would block the open); nothing when it isn't a regular file, can't be read or isn't UTF-8.
std::optional<std::string> leer_respuesta(const std::string& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string datos;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    datos.append(buf, static_cast<std::size_t>(n));
    if (datos.size() >= kTopeArchivo) {
      datos = ai::texto::cortar_bytes(datos, kTopeArchivo);
      break;
    }
  }
  ::close(fd);
  if (!ok || !base::utf8::valido(datos)) return std::nullopt;
  return datos;
}

struct Preparado {
  std::optional<std::string> error;
  bool codex = false;
  std::string tool;
  std::vector<std::string> extra;
};

// The checks a question shares with the readiness command: provider, tool, claude's help, sign-in.
Preparado preparar(const std::string& provider, const std::optional<std::string>& pregunta,
                   bool con_safe_mode) {
  Preparado p;
  if (!ai::es_proveedor(provider)) {
    p.error = kGenerica;
    return p;
  }
  p.codex = provider == "codex";
  if (pregunta && ai::texto::recortar(*pregunta).empty()) {
    p.error = "Escribí una pregunta.";
    return p;
  }
  auto tool = ai::locate(provider);
  if (!tool) {
    p.error = connect(p.codex);
    return p;
  }
  p.tool = *tool;
  if (!p.codex) {
    AyudaClaude a = claude_help(p.tool);
    if (!a.ok) {
      p.error = update(false);
      return p;
    }
    if (a.safe_mode && con_safe_mode) p.extra.push_back("--safe-mode");
  }
  if (auto e = subscription_ok(p.codex, p.tool)) p.error = e;
  return p;
}

}  // namespace

Resultado ask(const std::string& request, const std::string& provider, const std::vector<ChatItem>& items,
              const std::vector<ChatTurn>& history, const std::string& question,
              const std::optional<std::string>& model, std::uint64_t seconds) {
  Preparado p = preparar(provider, question, true);
  if (p.error) return Resultado::falla(*p.error);
  if (is_cancelled(request)) return Resultado::falla("Se canceló la pregunta.");
  auto casa = House::nueva();
  if (!casa) return Resultado::falla(kGenerica);

  std::string h = home();
  std::string herramienta = ai::texto::a_texto(p.tool);
  ia_aislada::Plan plan =
      ia_aislada::plan(p.codex, herramienta, casa->ruta(), h, codex_home(h), model, p.extra);
  std::string prompt = build_prompt(items, history, ai::texto::recortar(question));
  Corrida r = run(plan, prompt, seconds, request);
  if (r.error) return Resultado::falla(*r.error);

  std::string respuesta = r.salida;
  if (plan.output_file) {
    auto archivo = leer_respuesta(*plan.output_file);
    if (archivo && !ai::texto::recortar(*archivo).empty()) respuesta = *archivo;
  }
  respuesta = ai::texto::recortar(respuesta);
  if (r.exito && !respuesta.empty()) return Resultado::ok(clip(respuesta, kTopeRespuesta));
  return Resultado::falla(friendly_error(p.codex, r.salida + "\n" + r.error_texto));
}

Resultado ready(const std::string& provider) {
  Preparado p = preparar(provider, std::nullopt, false);
  if (p.error) return Resultado::falla(*p.error);
  return Resultado::ok();
}

Resultado chat(const ChatRequest& pedido) {
  if (pedido.request.empty() || pedido.request.size() > 80) return Resultado::falla(kGenerica);
  try {
    return ask(pedido.request, pedido.provider, pedido.items, pedido.history, pedido.question, pedido.model);
  } catch (...) {
    return Resultado::falla(kGenerica);
  }
}

Resultado chat_ready(const std::string& provider) {
  try {
    return ready(provider);
  } catch (...) {
    return Resultado::falla(kGenerica);
  }
}

}  // namespace kelmot_chat
