#include "models.h"

namespace tarvo_voice_core::models {

// The digests are the dictation app's business: this program never reads them, so the rows
// carry a placeholder of the right form rather than a value nobody checks.
constexpr std::string_view kSinDigest = "0000000000000000000000000000000000000000000000000000000000000000";

const std::array<ModelEntry, 3> MODELS = {{
    {"large-v3-turbo-q5_0", "Turbo (recomendado)", "ggml-large-v3-turbo-q5_0.bin", kSinDigest, 574, 16},
    {"large-v3-turbo-q8_0", "Turbo — máxima calidad", "ggml-large-v3-turbo-q8_0.bin", kSinDigest, 874, 16},
    {"small-q8_0", "Compacto (Macs con poca RAM)", "ggml-small-q8_0.bin", kSinDigest, 264, 8},
}};

std::optional<ModelEntry> find(std::string_view id) {
  for (const auto& m : MODELS)
    if (m.id == id) return m;
  return std::nullopt;
}

}  // namespace tarvo_voice_core::models
