/*
 * Works out what dictation should use from the app's folder. Settings are read first, falling back
 * to the defaults, then the candidate models are tried in order and the first one present on disk
 * is combined with the chosen language and microphone. Nothing is cached, so a later call sees
 * changed settings or models.
 */
#include "voice_config.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "models.h"
#include "settings.h"
#include "unicode_text.h"
#include "utf8.h"

namespace tarvo_voice_core::config {

namespace {

std::optional<std::string> leer_archivo(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file sets the failure flag on ss, not on in, so it returns an empty string rather
  // than none.
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// A missing, unreadable, non-UTF-8 or rejected file gives the complete default record, never a
// mixture.
settings::CoreSettings leer_ajustes(const std::filesystem::path& archivo,
                                    const std::function<std::optional<uint64_t>()>& memory_bytes) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(archivo, ec)) {
    if (auto texto = leer_archivo(archivo); texto && base::utf8::valido(*texto)) {
      auto r = settings::from_json(*texto, memory_bytes);
      if (auto* s = std::get_if<settings::CoreSettings>(&r)) return *s;
    }
  }
  return settings::CoreSettings::defaults(memory_bytes);
}

// "auto" in any letter case: the dictation app offers "Auto" in its list of languages.
bool es_auto(const std::string& idioma) {
  if (idioma.size() != 4) return false;
  // Setting bit 0x20 lowers an ASCII capital: 'A' is 0x41 and becomes 0x61.
  for (std::size_t i = 0; i < 4; ++i)
    if ((idioma[i] | 0x20) != "auto"[i]) return false;
  return true;
}

}  // namespace

std::variant<VoiceConfig, std::string> resolve(const std::optional<std::filesystem::path>& app_folder) {
  return resolve(app_folder, settings::physical_memory);
}

std::variant<VoiceConfig, std::string> resolve(const std::optional<std::filesystem::path>& app_folder,
                                               const std::function<std::optional<uint64_t>()>& memory_bytes) {
  if (!app_folder) return std::string(kNoFolder);
  const settings::CoreSettings s = leer_ajustes(*app_folder / "settings.json", memory_bytes);
  const std::filesystem::path modelos = *app_folder / "models";

  // The chosen model goes first and the rest keep their list order; skipping its id avoids a
  // duplicate. An unknown id simply leaves the full list.
  std::vector<models::ModelEntry> candidatos;
  if (auto m = models::find(s.model_id)) candidatos.push_back(*m);
  for (const auto& m : models::MODELS)
    if (m.id != s.model_id) candidatos.push_back(m);

  for (const auto& m : candidatos) {
    const std::filesystem::path ruta = modelos / std::string(m.file);
    std::error_code ec;
    if (!std::filesystem::exists(ruta, ec)) continue;  // follows links: a broken one is absent
    VoiceConfig c;
    c.model_id = std::string(m.id);
    c.model_label = std::string(m.label);
    c.model_path = ruta;
    // Trimming comes first, so " Auto " and a blank value both leave the language unset.
    const std::string idioma = text::trim(s.language);
    if (!idioma.empty() && !es_auto(idioma)) c.language = idioma;
    c.mic_device = s.mic_device;
    return c;
  }
  return std::string(kNoModel);
}

}  // namespace tarvo_voice_core::config
