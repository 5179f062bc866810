// Whether a tool can serve the chat (claude recent enough, either tool signed in through the
// user's own subscription), and the fixed sentences for a question that failed.
#include <atomic>
#include <mutex>

#include "ai.h"
#include "ia_aislada.h"
#include "kelmot_chat.h"

namespace kelmot_chat {
namespace {

// CLAUDE_HELP: set once, by the first help test that passes.
std::mutex ayuda_mutex;
std::optional<AyudaClaude> ayuda_guardada;

// The match is case sensitive, so text whose case may vary is lowercased by the caller first.
bool contiene(const std::string& t, const char* s) { return t.find(s) != std::string::npos; }

}  // namespace

// The "conectar|" prefix is shared by this sentence, connect and the two account messages in
// subscription_ok; the usage limit sentence in friendly_error goes without it.
std::string update(bool codex) {
  return std::string("conectar|Actualizá ") + ai::nombre_visible(codex) +
         " para usar este chat: la versión instalada no permite apagar sus herramientas, y sin eso no se usa "
         "con tus "
         "notas.";
}

std::string connect(bool codex) {
  return std::string("conectar|Para chatear con tus notas, conectá ") + ai::nombre_visible(codex) +
         " en esta computadora.";
}

// Runs the tool once with the given arguments in a scratch folder that lasts until this function
// returns. Either error or texto is filled; the exit status is not looked at, so callers judge the
// tool by what it printed.
Chequeo check(bool codex, const std::string& tool, const std::vector<std::string>& args,
              std::uint64_t seconds) {
  Chequeo c;
  auto casa = House::nueva();
  if (!casa) {
    c.error = kGenerica;
    return c;
  }
  std::string h = home();
  std::string herramienta = ai::texto::a_texto(tool);
  ia_aislada::Plan p = ia_aislada::plan(codex, herramienta, casa->ruta(), h, codex_home(h), std::nullopt, {});
  // Unconfined: the tool itself, on this computer's network.
  p.program = herramienta;
  p.args = args;
  // run prepares a network, and waits for it, only when the plan still has this set.
  p.red.reset();
  // With no prompt the tool reads /dev/null, and with no request id the question cannot be
  // cancelled: only the time limit ends it early.
  Corrida r = run(p, std::nullopt, seconds, std::nullopt);
  if (r.error) {
    c.error = r.error;
    return c;
  }
  // Both outputs are joined, so a caller finds its phrase whichever stream the tool used.
  c.texto = r.salida + "\n" + r.error_texto;
  return c;
}

void olvidar_claude_help() {
  std::lock_guard lk(ayuda_mutex);
  ayuda_guardada.reset();
}

// The lock is not held while the tool runs, so two first calls may both ask; the first passing
// answer is the one kept.
AyudaClaude claude_help(const std::string& tool) {
  {
    std::lock_guard lk(ayuda_mutex);
    if (ayuda_guardada) return *ayuda_guardada;
  }
  Chequeo c = check(false, tool, {"--help"});
  std::string t = c.error ? "" : c.texto;
  AyudaClaude a;
  // The "<" asks for the option printed with a value after it: "--tools <x>" matches, "--tools-x"
  // does not.
  a.ok = contiene(t, "--tools <") && contiene(t, "--setting-sources");
  a.safe_mode = contiene(t, "--safe-mode");
  // A failed or unsuitable answer is not kept, so the next call asks again and notices a tool
  // updated meanwhile.
  if (a.ok) {
    std::lock_guard lk(ayuda_mutex);
    if (!ayuda_guardada) ayuda_guardada = a;
  }
  return a;
}

// Nothing means the tool may be used; otherwise the result is the sentence to show.
std::optional<std::string> subscription_ok(bool codex, const std::string& tool) {
  if (codex) {
    Chequeo c = check(true, tool, {"login", "status"});
    if (c.error) return c.error;
    std::string t = ai::texto::minusculas_ascii(c.texto);
    // Looked for before the sign-in phrase, so output holding both is refused.
    if (contiene(t, "api key"))
      return std::string(
          "conectar|Este chat usa tu cuenta de ChatGPT. Tu ChatGPT está conectado con una llave que "
          "cobra aparte: conectalo con tu cuenta de ChatGPT.");
    if (contiene(t, "logged in using chatgpt")) return std::nullopt;
    return connect(true);
  }
  Chequeo c = check(false, tool, {"auth", "status", "--json"});
  if (c.error) return c.error;
  // Takes the span from the first opening brace to the last closing one, dropping notices around
  // the JSON: "aviso {...} fin" leaves "{...}". Output with no such span, or that does not parse,
  // is answered with update.
  auto a = c.texto.find('{');
  auto b = c.texto.rfind('}');
  if (a == std::string::npos || b == std::string::npos || b < a) return update(false);
  auto j = nlohmann::json::parse(c.texto.substr(a, b - a + 1), nullptr, false);
  if (j.is_discarded()) return update(false);
  // Only the boolean true counts; the string "true" is treated as not signed in.
  if (!j.is_object() || !j.contains("loggedIn") || j["loggedIn"] != true) return connect(false);
  if (!j.contains("authMethod") || !j["authMethod"].is_string()) return update(false);
  const std::string suscripcion =
      std::string(
          "conectar|Este chat usa tu suscripción de Claude (Pro o Max). Tu Claude está conectado de otra "
          "forma, que puede cobrar aparte: conectalo con tu cuenta de ") +
      kSuscripcionWeb + ".";
  if (j["authMethod"].get<std::string>() != kSuscripcionWeb) return suscripcion;
  // A missing or non-string provider is accepted; only a different name is refused.
  if (j.contains("apiProvider") && j["apiProvider"].is_string() &&
      j["apiProvider"].get<std::string>() != "firstParty")
    return suscripcion;
  return std::nullopt;
}

std::string friendly_error(bool codex, const std::string& texto) {
  std::string t = ai::texto::minusculas_ascii(texto);
  auto alguno = [&](std::initializer_list<const char*> l) {
    for (const char* s : l)
      if (contiene(t, s)) return true;
    return false;
  };
  // The groups are tried in order and the first match wins: "authentication failed, quota" gives
  // connect, not the limit sentence. The phrases must be lowercase, because the text has been
  // lowered.
  if (alguno({"not logged in", "please run /login", "invalid api key", "authentication", "401"}))
    return connect(codex);
  if (alguno({"usage limit", "rate limit", "limit reached", "quota"}))
    return std::string("Tu cuenta de ") + ai::nombre_visible(codex) +
           " llegó a su límite de uso por ahora. Probá más tarde; tus notas no cambiaron.";
  if (alguno({"unknown option", "unrecognized", "unknown feature", "unexpected argument"}))
    return update(codex);
  return kGenerica;
}

}  // namespace kelmot_chat
