// Reading the chat's records (notes, links and earlier messages) from the command's JSON.
#include "kelmot_chat.h"

namespace kelmot_chat {
namespace {

using nlohmann::json;

// Describes the value found, for the error message. Strings are dumped, so they appear quoted and
// escaped; arrays and objects are only named, without their contents.
std::string hallado(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      return "string " + v.dump();
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// Always returns false, so a reader can fill the message and fail in one statement. The number 5
// where text belongs gives "invalid type: integer `5`, expected a string".
bool tipo_mal(const json& v, const char* esperado, std::string& mensaje) {
  mensaje = "invalid type: " + hallado(v) + ", expected " + esperado;
  return false;
}

bool texto(const json& v, std::string& destino, std::string& mensaje) {
  if (!v.is_string()) return tipo_mal(v, "a string", mensaje);
  destino = v.get<std::string>();
  return true;
}

// Null empties the field and counts as success; any other type but a string fails.
bool opcional(const json& v, std::optional<std::string>& destino, std::string& mensaje) {
  if (v.is_null()) {
    destino.reset();
    return true;
  }
  if (!v.is_string()) return tipo_mal(v, "a string", mensaje);
  destino = v.get<std::string>();
  return true;
}

// No conversion is made: 0, 1 and "true" are all errors.
bool booleano(const json& v, bool& destino, std::string& mensaje) {
  if (!v.is_boolean()) return tipo_mal(v, "a boolean", mensaje);
  destino = v.get<bool>();
  return true;
}

// Null is refused here, unlike in opcional; no tags means an empty array or, in an object, a
// missing key. A bad element leaves the list half filled, which does no harm because leer_item
// works on a local item.
bool etiquetas(const json& v, std::vector<std::string>& destino, std::string& mensaje) {
  if (!v.is_array()) return tipo_mal(v, "a sequence", mensaje);
  destino.clear();
  for (const auto& e : v) {
    if (!e.is_string()) return tipo_mal(e, "a string", mensaje);
    destino.push_back(e.get<std::string>());
  }
  return true;
}

// The position in this list is the field number campo_item switches on, and also the place of the
// field in the array form. Reordering one without the other would put values in the wrong fields.
const char* const kCamposItem[] = {"kind",   "content", "url",         "summary",   "tags",
                                   "isTask", "isEvent", "isImportant", "eventDate", "createdAt"};

bool campo_item(int i, const json& v, ChatItem& it, std::string& m) {
  switch (i) {
    case 0:
      return texto(v, it.kind, m);
    case 1:
      return opcional(v, it.content, m);
    case 2:
      return opcional(v, it.url, m);
    case 3:
      return opcional(v, it.summary, m);
    case 4:
      return etiquetas(v, it.tags, m);
    case 5:
      return booleano(v, it.is_task, m);
    case 6:
      return booleano(v, it.is_event, m);
    case 7:
      return booleano(v, it.is_important, m);
    case 8:
      return opcional(v, it.event_date, m);
    // Stands for 9, createdAt; callers pass only 0 to 9.
    default:
      return opcional(v, it.created_at, m);
  }
}

}  // namespace

// Accepts an object with named fields or an array of exactly ten values in the order of
// kCamposItem. The caller's item is replaced only on success; on failure it keeps its old value
// and the message tells why.
bool leer_item(const json& j, ChatItem& item, std::string& mensaje) {
  ChatItem it;
  if (j.is_array()) {
    if (j.size() != 10) {
      mensaje = "invalid length " + std::to_string(j.size()) + ", expected struct ChatItem with 10 elements";
      return false;
    }
    // In this form each place must hold a value of its type, so an absent optional text is written
    // as null.
    for (int i = 0; i < 10; ++i)
      if (!campo_item(i, j[static_cast<std::size_t>(i)], it, mensaje)) return false;
    item = std::move(it);
    return true;
  }
  if (!j.is_object()) return tipo_mal(j, "struct ChatItem", mensaje);
  bool con_kind = false;
  // Keys outside the list are ignored. The object is walked in key order, not in the order
  // written, so with both "tags" and "content" wrong the message is about "content".
  for (auto e = j.begin(); e != j.end(); ++e) {
    for (int i = 0; i < 10; ++i) {
      if (e.key() != kCamposItem[i]) continue;
      if (!campo_item(i, e.value(), it, mensaje)) return false;
      con_kind = con_kind || i == 0;
    }
  }
  // Only kind is required; other missing fields keep what a new ChatItem holds. A field of the
  // wrong type is reported before this.
  if (!con_kind) {
    mensaje = "missing field `kind`";
    return false;
  }
  item = std::move(it);
  return true;
}

// Same two forms as leer_item, but here both fields are required and neither may be null.
bool leer_turno(const json& j, ChatTurn& turno, std::string& mensaje) {
  ChatTurn t;
  if (j.is_array()) {
    if (j.size() != 2) {
      mensaje = "invalid length " + std::to_string(j.size()) + ", expected struct ChatTurn with 2 elements";
      return false;
    }
    if (!texto(j[0], t.role, mensaje) || !texto(j[1], t.content, mensaje)) return false;
    turno = std::move(t);
    return true;
  }
  if (!j.is_object()) return tipo_mal(j, "struct ChatTurn", mensaje);
  bool con_rol = false, con_contenido = false;
  for (auto e = j.begin(); e != j.end(); ++e) {
    if (e.key() == "role") {
      if (!texto(e.value(), t.role, mensaje)) return false;
      con_rol = true;
    } else if (e.key() == "content") {
      if (!texto(e.value(), t.content, mensaje)) return false;
      con_contenido = true;
    }
  }
  if (!con_rol || !con_contenido) {
    // With both missing, the role is the one named.
    mensaje = std::string("missing field `") + (con_rol ? "content" : "role") + "`";
    return false;
  }
  turno = std::move(t);
  return true;
}

// For callers that need only the yes or no; the message is dropped.
bool leer_item(const json& j, ChatItem& item) {
  std::string m;
  return leer_item(j, item, m);
}

bool leer_turno(const json& j, ChatTurn& turno) {
  std::string m;
  return leer_turno(j, turno, m);
}

// All or nothing: one bad element fails the whole list and leaves the caller's as it was. The
// message is that of the element, without its position. An empty array succeeds and empties the
// list.
bool leer_items(const json& j, std::vector<ChatItem>& items, std::string& mensaje) {
  if (!j.is_array()) return tipo_mal(j, "a sequence", mensaje);
  std::vector<ChatItem> r;
  for (const auto& e : j) {
    ChatItem it;
    if (!leer_item(e, it, mensaje)) return false;
    r.push_back(std::move(it));
  }
  items = std::move(r);
  return true;
}

// Follows the same rule as leer_items, and keeps the order of the array, which build_prompt relies
// on to take the latest turns from the end.
bool leer_historia(const json& j, std::vector<ChatTurn>& turnos, std::string& mensaje) {
  if (!j.is_array()) return tipo_mal(j, "a sequence", mensaje);
  std::vector<ChatTurn> r;
  for (const auto& e : j) {
    ChatTurn t;
    if (!leer_turno(e, t, mensaje)) return false;
    r.push_back(std::move(t));
  }
  turnos = std::move(r);
  return true;
}

}  // namespace kelmot_chat
