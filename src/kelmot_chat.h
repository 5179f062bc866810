#pragma once
// The inbox chat: questions about the inbox's notes and links, answered by an outside AI tool.

#include "resultado.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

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

}  // namespace kelmot_chat
