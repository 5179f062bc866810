// Placeholder until the AI tools land: every command answers its fixed failure sentence.
#include "ai.h"
#include "kelmot_chat.h"


namespace kelmot_chat {
namespace {
constexpr const char* kNoPudo = "La IA no pudo responder. Volvé a intentarlo; tus notas no cambiaron.";
}
bool leer_item(const nlohmann::json& j, ChatItem& item) {
  if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) return false;
  item.kind = j["kind"].get<std::string>();
  return true;
}
bool leer_turno(const nlohmann::json& j, ChatTurn& turno) {
  if (!j.is_object()) return false;
  turno = {};
  return true;
}
Resultado chat(const ChatRequest&) { return Resultado::falla(kNoPudo); }
Resultado chat_ready(const std::string&) { return Resultado::falla(kNoPudo); }
void abort() {}
}  // namespace kelmot_chat
