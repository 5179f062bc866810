#pragma once
// The inbox chat: questions about the inbox's notes and links, answered by an outside AI tool.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "resultado.h"

namespace ia_aislada {
struct Plan;
}

namespace kelmot_chat {

struct ChatItem {
  std::string kind;
  std::optional<std::string> content, url, summary;
  std::vector<std::string> tags;
  bool is_task = false, is_event = false, is_important = false;
  std::optional<std::string> event_date, created_at;
};

struct ChatTurn {
  std::string role;
  std::string content;
};

struct ChatRequest {
  std::string request;
  std::string provider;
  std::vector<ChatItem> items;
  std::vector<ChatTurn> history;
  std::string question;
  std::optional<std::string> model;
};

// Reads one record as the web interface sends it; false when it is not a usable record.
bool leer_item(const nlohmann::json& j, ChatItem& item);
bool leer_turno(const nlohmann::json& j, ChatTurn& turno);

// editor_kelmot_chat and editor_kelmot_chat_ready. Blocking; run on the blocking pool.
Resultado chat(const ChatRequest& pedido);
Resultado chat_ready(const std::string& provider);
// SIGKILL to the process group of every running chat tool (on exit).
void abort();

// --- The pieces, shared with tests and the dispatcher -----------------------------------------

inline constexpr const char* kGenerica =
    "La IA no pudo responder. Volvé a intentarlo; tus notas no cambiaron.";

// As leer_item / leer_turno, with the reader's message ("missing field `kind`", "invalid type:
// null, expected a string", …) for the argument error.
bool leer_item(const nlohmann::json& j, ChatItem& item, std::string& mensaje);
bool leer_turno(const nlohmann::json& j, ChatTurn& turno, std::string& mensaje);
// A whole `items` or `history` argument: a JSON array whose every element reads ("a sequence").
bool leer_items(const nlohmann::json& j, std::vector<ChatItem>& items, std::string& mensaje);
bool leer_historia(const nlohmann::json& j, std::vector<ChatTurn>& turnos, std::string& mensaje);

// The prompt the tool reads on its standard input.
std::string build_prompt(const std::vector<ChatItem>& items, const std::vector<ChatTurn>& history,
                         const std::string& question);
// Drops control characters (tab and line feed kept) and cuts to `limite` characters plus "…".
std::string clip(const std::string& texto, std::size_t limite);
// "<", ">" and "$" replaced by look-alikes.
std::string neutral(const std::string& texto);

// The home folder as the tools get it: HOME when set (even empty), else USERPROFILE, else "".
std::string home();
// CODEX_HOME when set (even empty), else the home folder joined with ".codex".
std::string codex_home(const std::string& home);

// Owner of one run's private scratch folder, removed with its contents when the House goes.
// Its parent "tarvo-editor-kelmot" lies in TMPDIR when set, else in the per-user runtime folder
// (XDG_RUNTIME_DIR) or /tmp; the parent must be a real folder of ours that nobody else can write.
class House {
 public:
  // Nothing (the generic sentence for the user) when the folder can't be made safely.
  static std::unique_ptr<House> nueva();
  ~House();
  House(const House&) = delete;
  House& operator=(const House&) = delete;
  const std::string& ruta() const { return ruta_; }

 private:
  explicit House(std::string ruta) : ruta_(std::move(ruta)) {}
  std::string ruta_;
};

// At quit: removes this process's scratch folders (a run still going loses its answer anyway).
void quitar_casas_propias();
// At start: removes the scratch folders a copy of the app that is gone left behind (killed in
// the middle of a run). Only folders House::nueva makes are touched, and no link is followed.
void quitar_casas_muertas();

// One tool run for the chat or a readiness check.
struct Corrida {
  std::optional<std::string> error;  // the sentence when the run did not complete
  bool exito = false;
  std::string salida, error_texto;
};
Corrida run(const ia_aislada::Plan& plan, const std::optional<std::string>& prompt, std::uint64_t seconds,
            const std::optional<std::string>& request);
bool is_cancelled(const std::string& request);
// Process groups of the tools running now (tests).
std::vector<int> corriendo();

// Readiness and error wording.
std::string update(bool codex);
std::string connect(bool codex);
struct Chequeo {
  std::optional<std::string> error;
  std::string texto;
};
Chequeo check(bool codex, const std::string& tool, const std::vector<std::string>& args,
              std::uint64_t seconds = 12);
struct AyudaClaude {
  bool ok = false, safe_mode = false;
};
AyudaClaude claude_help(const std::string& tool);
void olvidar_claude_help();  // tests: the cell as at start-up
std::optional<std::string> subscription_ok(bool codex, const std::string& tool);
std::string friendly_error(bool codex, const std::string& texto);
inline constexpr const char* kSuscripcionWeb = "claude.ai";

// The blocking work of the two commands; `ask` answers the text or a sentence.
Resultado ask(const std::string& request, const std::string& provider, const std::vector<ChatItem>& items,
              const std::vector<ChatTurn>& history, const std::string& question,
              const std::optional<std::string>& model, std::uint64_t seconds = 150);
Resultado ready(const std::string& provider);

}  // namespace kelmot_chat
