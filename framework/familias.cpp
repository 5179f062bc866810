#include "familias.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "puente.h"

namespace marco {

namespace {

struct SoltarPatron {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Patron = std::unique_ptr<FcPattern, SoltarPatron>;

bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto menor = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return menor(x) == menor(y);
         });
}

// The keywords the engine maps to a font without matching the name itself (system-ui becomes the
// desktop's interface font).
bool generica(std::string_view familia) {
  for (std::string_view g : {"serif", "sans-serif", "sans", "monospace", "cursive", "fantasy", "system-ui"})
    if (iguales_sin_mayusculas(familia, g)) return true;
  return false;
}

}  // namespace

bool familia_utilizable(const std::string& familia) {
  if (generica(familia)) return true;
  if (familia.empty() || !FcInit()) return false;
  Patron patron(FcPatternCreate());
  FcPatternAddBool(patron.get(), FC_SCALABLE, FcTrue);
  FcPatternAddString(patron.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(familia.c_str()));
  FcPatternAddInteger(patron.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(patron.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, patron.get(), FcMatchPattern);
  FcDefaultSubstitute(patron.get());
  // The configuration may put another family first (a strong alias): that one is what is asked.
  FcChar8* pedida = nullptr;
  if (FcPatternGetString(patron.get(), FC_FAMILY, 0, &pedida) != FcResultMatch) return false;
  FcResult resultado;
  Patron hallada(FcFontMatch(nullptr, patron.get(), &resultado));
  if (!hallada) return false;
  // The match always brings some font; it counts only when one of its family names is the one
  // asked for, or came from a strong alias.
  FcValue valor;
  FcValueBinding enlace;
  for (int i = 0; FcPatternGetWithBinding(hallada.get(), FC_FAMILY, i, &valor, &enlace) == FcResultMatch;
       ++i) {
    if (valor.type != FcTypeString) continue;
    if (enlace == FcValueBindingStrong || iguales_sin_mayusculas(reinterpret_cast<const char*>(valor.u.s),
                                                                 reinterpret_cast<const char*>(pedida)))
      return true;
  }
  return false;
}

std::vector<std::string> familias_ausentes(const std::vector<std::string>& nombres) {
  std::vector<std::string> ausentes;
  for (const std::string& n : nombres) {
    if (std::find(ausentes.begin(), ausentes.end(), n) != ausentes.end()) continue;
    if (!familia_utilizable(n)) ausentes.push_back(n);
  }
  return ausentes;
}

std::vector<std::string> nombres_de_familias(std::string_view json) {
  const nlohmann::json v = nlohmann::json::parse(json, nullptr, false);
  std::vector<std::string> nombres;
  if (!v.is_array()) return nombres;
  for (const auto& e : v)
    if (e.is_string()) nombres.push_back(e.get<std::string>());
  return nombres;
}

std::string script_familias_ausentes(const std::vector<std::string>& ausentes) {
  if (ausentes.empty()) return "";
  return script_global_congelado("__TARVO_FONTS__", nlohmann::json{{"missing", ausentes}});
}

}  // namespace marco
