/*
 * Supplies default settings and reads a settings document from JSON text. from_json runs
 * nlohmann's SAX parser over Constructor, which builds the tree and enforces the limits on depth
 * and repeated keys. leer_campo then copies the known fields into a CoreSettings, and fields not
 * given take their defaults. The position of a name in kCampos is the field's index, shared by the
 * array form of the document, the marks of fields seen and both switches. A bad field value is
 * thrown as Fallo and leaves from_json as a ReadError.
 */
#include "settings.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace tarvo_voice_core::settings {

using nlohmann::json;

std::string default_hotkey() { return "Alt+Space"; }

std::string default_model_for(std::optional<uint64_t> memory_bytes) {
  if (!memory_bytes || *memory_bytes == 0) return "large-v3-turbo-q5_0";
  // Adding half a GiB before the shift rounds to the nearest GiB: 15.5 GiB counts as 16 and gets
  // the turbo model, while 15.4 counts as 15 and gets the small one.
  const uint32_t gib = static_cast<uint32_t>((*memory_bytes + 536870912ull) >> 30);
  return gib < 16 ? "small-q8_0" : "large-v3-turbo-q5_0";
}

std::optional<uint64_t> physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  // sysconf reports failure as -1, which the unsigned casts below would turn into a huge size.
  if (pages <= 0 || page <= 0) return std::nullopt;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

CoreSettings CoreSettings::defaults() { return defaults(physical_memory); }

CoreSettings CoreSettings::defaults(const std::function<std::optional<uint64_t>()>& memory_bytes) {
  CoreSettings s;
  s.model_id = default_model_for(memory_bytes());
  s.hotkey = default_hotkey();
  return s;
}

namespace {

// Up to 128 containers may be open at once; the next one is refused.
constexpr int kMaxDepth = 128;

// The order is part of the format, since an array document is read by position. A new field also
// needs its case in leer_campo and in from_json, where the count 11 is written out.
constexpr const char* kCampos[] = {
    "model_id",        "language",           "insert_mode",     "history_enabled",
    "stt_mode",        "cloud_stt_provider", "enhance_enabled", "enhance_provider",
    "launch_at_login", "mic_device",         "hotkey"};
constexpr std::size_t kNumCampos = std::size(kCampos);

bool es_campo(const std::string& clave) {
  return std::find(std::begin(kCampos), std::end(kCampos), clave) != std::end(kCampos);
}

struct Fallo {
  std::string message;
};

// Builds the document like nlohmann's own DOM reader, but refuses nesting deeper than the limit
// and a key given twice where the record reads it: in the record's own object and in a field's
// value (an enum given as an object). Values of unknown keys, which the record ignores, are only
// required to be well formed.
class Constructor : public nlohmann::json_sax<json> {
 public:
  json raiz;
  std::string error;

  bool null() override { return poner(nullptr); }
  bool boolean(bool v) override { return poner(v); }
  bool number_integer(number_integer_t v) override { return poner(v); }
  bool number_unsigned(number_unsigned_t v) override { return poner(v); }
  bool number_float(number_float_t v, const string_t&) override { return poner(v); }
  bool string(string_t& v) override { return poner(v); }
  bool binary(binary_t& v) override { return poner(json::binary(v)); }

  bool start_object(std::size_t) override {
    if (!entrar()) return false;
    // Asked before the push, because the answer depends on the parent, which is still on top of
    // the stack.
    const bool estricto = lo_lee_el_registro();
    pila_.push_back(poner_contenedor(json::object()));
    claves_.emplace_back();
    estrictos_.push_back(estricto);
    return true;
  }
  bool key(string_t& k) override {
    // Keys are recorded in every object, but a repeat is refused only in a strict one. In the root
    // even an unknown key may not repeat, whereas {"x":{"a":1,"a":2}} is accepted and the later
    // value stays.
    if (!claves_.back().insert(k).second && estrictos_.back()) {
      error = "duplicate field `" + k + "`";
      return false;
    }
    clave_ = k;
    return true;
  }
  bool end_object() override { return salir(); }
  bool start_array(std::size_t) override {
    if (!entrar()) return false;
    const bool estricto = lo_lee_el_registro();
    pila_.push_back(poner_contenedor(json::array()));
    claves_.emplace_back();
    estrictos_.push_back(estricto);
    return true;
  }
  bool end_array() override { return salir(); }
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error.empty()) error = ex.what();
    posicion = pos;
    return false;
  }
  std::size_t posicion = 0;

 private:
  bool entrar() {
    if (static_cast<int>(pila_.size()) >= kMaxDepth) {
      error = "recursion limit exceeded";
      return false;
    }
    return true;
  }
  bool salir() {
    pila_.pop_back();
    claves_.pop_back();
    estrictos_.pop_back();
    return true;
  }
  // Whether the container starting now is one the record reads: the root, or a field's value in
  // the root (by its known key in an object, by its position in an array).
  bool lo_lee_el_registro() const {
    if (pila_.empty()) return true;
    if (pila_.size() > 1) return false;
    const json& raiz_abierta = *pila_.back();
    // The new container is not in the array yet, so the size is its index: after 10 elements it is
    // hotkey, the last field; after 11 it is no field at all.
    return raiz_abierta.is_object() ? es_campo(clave_) : raiz_abierta.size() < kNumCampos;
  }
  json* poner_contenedor(json v) {
    if (pila_.empty()) {
      raiz = std::move(v);
      return &raiz;
    }
    json& padre = *pila_.back();
    if (padre.is_object()) return &(padre[clave_] = std::move(v));
    padre.push_back(std::move(v));
    return &padre.back();
  }
  bool poner(json v) {
    if (pila_.empty()) {
      raiz = std::move(v);
      return true;
    }
    json& padre = *pila_.back();
    if (padre.is_object())
      padre[clave_] = std::move(v);
    else
      padre.push_back(std::move(v));
    return true;
  }

  // Pointers into raiz, outermost first. Only the innermost container grows, and its own children
  // are already closed, so a reallocation moves nothing that is pointed to here. The next two
  // vectors keep one entry for each open container and must be pushed and popped with this one.
  std::vector<json*> pila_;
  std::vector<std::set<std::string>> claves_;
  std::vector<bool> estrictos_;
  // One key is enough for all depths: a value uses it right after it is read, before any nested
  // key can replace it.
  std::string clave_;
};

std::string leer_texto(const json& v, const char* campo) {
  if (!v.is_string()) throw Fallo{std::string("invalid type for `") + campo + "`, expected a string"};
  return v.get<std::string>();
}

bool leer_bool(const json& v, const char* campo) {
  if (!v.is_boolean()) throw Fallo{std::string("invalid type for `") + campo + "`, expected a boolean"};
  return v.get<bool>();
}

// An enum value: its name as a string, or an object whose single key is the name and whose
// value is null.
std::string nombre_variante(const json& v, const char* campo) {
  if (v.is_string()) return v.get<std::string>();
  // {"cloud": null} yields cloud. The size is tested first, so begin() has an element to point to.
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return v.begin().key();
  throw Fallo{std::string("invalid type for `") + campo + "`, expected variant identifier"};
}

SttMode leer_stt(const json& v) {
  const std::string n = nombre_variante(v, "stt_mode");
  if (n == "local") return SttMode::Local;
  if (n == "cloud") return SttMode::Cloud;
  throw Fallo{"unknown variant `" + n + "`, expected `local` or `cloud`"};
}

insert::InsertMode leer_insert(const json& v) {
  const std::string n = nombre_variante(v, "insert_mode");
  // Names match byte for byte: Paste is accepted, paste is not.
  if (n == "Paste") return insert::InsertMode::Paste;
  if (n == "Type") return insert::InsertMode::Type;
  throw Fallo{"unknown variant `" + n + "`, expected `Paste` or `Type`"};
}

std::optional<std::string> leer_mic(const json& v) {
  // The one field where null is accepted; it means that no device is named.
  if (v.is_null()) return std::nullopt;
  return leer_texto(v, "mic_device");
}

// The index i is a position in kCampos. A value of the wrong type throws, and the caller then
// drops the half-filled record.
void leer_campo(CoreSettings& s, int i, const json& v) {
  switch (i) {
    case 0:
      s.model_id = leer_texto(v, "model_id");
      break;
    case 1:
      s.language = leer_texto(v, "language");
      break;
    case 2:
      s.insert_mode = leer_insert(v);
      break;
    case 3:
      s.history_enabled = leer_bool(v, "history_enabled");
      break;
    case 4:
      s.stt_mode = leer_stt(v);
      break;
    case 5:
      s.cloud_stt_provider = leer_texto(v, "cloud_stt_provider");
      break;
    case 6:
      s.enhance_enabled = leer_bool(v, "enhance_enabled");
      break;
    case 7:
      s.enhance_provider = leer_texto(v, "enhance_provider");
      break;
    case 8:
      s.launch_at_login = leer_bool(v, "launch_at_login");
      break;
    case 9:
      s.mic_device = leer_mic(v);
      break;
    case 10:
      s.hotkey = leer_texto(v, "hotkey");
      break;
  }
}

ReadError error_en(std::string_view text, size_t pos, std::string message) {
  ReadError e{std::move(message), 1, 0};
  for (size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}

}  // namespace

std::variant<CoreSettings, ReadError> from_json(std::string_view text) {
  return from_json(text, physical_memory);
}

std::variant<CoreSettings, ReadError> from_json(
    std::string_view text, const std::function<std::optional<uint64_t>()>& memory_bytes) {
  // nlohmann skips a byte-order mark silently; the file format has none.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return error_en(text, 0, "expected value");

  Constructor c;
  bool ok = false;
  try {
    // The final true makes anything but blanks after the document an error.
    ok = json::sax_parse(text.begin(), text.end(), &c, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return error_en(text, c.posicion, e.what());
  }
  if (!ok) return error_en(text, c.posicion, c.error.empty() ? "invalid JSON" : c.error);

  try {
    const json& v = c.raiz;
    if (v.is_object()) {
      CoreSettings s;
      bool vistos[11] = {};
      // A key that matches no name is passed over, whatever its value.
      for (auto it = v.begin(); it != v.end(); ++it) {
        for (int i = 0; i < 11; ++i) {
          if (it.key() == kCampos[i]) {
            leer_campo(s, i, it.value());
            vistos[i] = true;
          }
        }
      }
      // Reached only when every field given was valid, so a bad value fails before the memory is
      // asked for.
      const CoreSettings d = CoreSettings::defaults(memory_bytes);
      for (int i = 0; i < 11; ++i) {
        // Goes by presence, not by value: a field given as false, an empty string or a null
        // microphone is kept.
        if (vistos[i]) continue;
        switch (i) {
          case 0:
            s.model_id = d.model_id;
            break;
          case 1:
            s.language = d.language;
            break;
          case 2:
            s.insert_mode = d.insert_mode;
            break;
          case 3:
            s.history_enabled = d.history_enabled;
            break;
          case 4:
            s.stt_mode = d.stt_mode;
            break;
          case 5:
            s.cloud_stt_provider = d.cloud_stt_provider;
            break;
          case 6:
            s.enhance_enabled = d.enhance_enabled;
            break;
          case 7:
            s.enhance_provider = d.enhance_provider;
            break;
          case 8:
            s.launch_at_login = d.launch_at_login;
            break;
          case 9:
            s.mic_device = std::nullopt;
            break;
          case 10:
            s.hotkey = default_hotkey();
            break;
        }
      }
      return s;
    }
    if (v.is_array()) {
      if (v.size() > 11)
        throw Fallo{"invalid length " + std::to_string(v.size()) + ", expected fewer elements in array"};
      // Starts from the defaults, so a short array is enough: ["small-q8_0", "es"] sets the model
      // and the language and leaves the other nine fields alone.
      CoreSettings s = CoreSettings::defaults(memory_bytes);
      for (size_t i = 0; i < v.size(); ++i) leer_campo(s, static_cast<int>(i), v[i]);
      return s;
    }
    throw Fallo{"invalid type, expected struct CoreSettings"};
  } catch (const Fallo& f) {
    // The tree keeps no text positions, so an error in a field's value is placed at the end of the
    // text.
    return error_en(text, text.size(), f.message);
  }
}

}  // namespace tarvo_voice_core::settings
