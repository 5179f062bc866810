// The families of the page's font lists that the web engine would pass over, found through
// this machine's fontconfig.
#include "familias.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The family names of the fonts installed here, as fontconfig lists them.
std::vector<std::string> instaladas() {
  FcInit();
  FcPattern* patron = FcPatternCreate();
  FcPatternAddBool(patron, FC_SCALABLE, FcTrue);
  FcObjectSet* campos = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fuentes = FcFontList(nullptr, patron, campos);
  std::vector<std::string> r;
  for (int i = 0; fuentes && i < fuentes->nfont; ++i) {
    FcChar8* f = nullptr;
    if (FcPatternGetString(fuentes->fonts[i], FC_FAMILY, 0, &f) == FcResultMatch)
      r.emplace_back(reinterpret_cast<const char*>(f));
  }
  if (fuentes) FcFontSetDestroy(fuentes);
  FcObjectSetDestroy(campos);
  FcPatternDestroy(patron);
  return r;
}

bool listada(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

TEST(Familias, LasInstaladasYLasGenericasQuedanLasDemasNo) {
  const std::vector<std::string> hay = instaladas();
  ASSERT_FALSE(hay.empty()) << "fontconfig no lista ninguna fuente";
  std::vector<std::string> nombres = {
      "Familia Que Ninguna Maquina Tiene", "sans-serif", "Monospace", "system-ui", "serif",
      "Otra Familia Inexistente"};
  nombres.insert(nombres.end(), hay.begin(), hay.end());
  const std::vector<std::string> ausentes = marco::familias_ausentes(nombres);
  EXPECT_EQ(ausentes,
            (std::vector<std::string>{"Familia Que Ninguna Maquina Tiene", "Otra Familia Inexistente"}));
  // Written with other capitals, an installed family is still found (as the engine finds it).
  std::string otra = hay.front();
  for (char& c : otra) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  EXPECT_TRUE(marco::familia_utilizable(otra)) << otra;
}

TEST(Familias, UnaAusenteSeNombraUnaVez) {
  EXPECT_EQ(marco::familias_ausentes({"Nada Uno", "Nada Dos", "Nada Uno"}),
            (std::vector<std::string>{"Nada Uno", "Nada Dos"}));
  EXPECT_TRUE(marco::familias_ausentes({}).empty());
}

// A name the configuration aliases strongly to an installed family is reached like that family
// (as "Courier New" reaches Liberation Mono where it is installed), and so is one whose
// configuration puts an installed family before it: both stay in the lists. A weak alias (a
// fallback after the name) does not make the name usable.
TEST(Familias, UnAliasFuerteCuentaComoInstalada) {
  const std::vector<std::string> hay = instaladas();
  ASSERT_FALSE(hay.empty());
  const std::string destino = hay.front();
  const std::string conf = R"(<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>
<include ignore_missing="yes">/etc/fonts/fonts.conf</include>
<alias binding="same"><family>Alias Fuerte De Prueba</family><accept><family>)" +
                           destino + R"(</family></accept></alias>
<alias><family>Alias Debil De Prueba</family><accept><family>)" +
                           destino + R"(</family></accept></alias>
<alias><family>Alias Preferido De Prueba</family><prefer><family>)" +
                           destino + R"(</family></prefer></alias>
</fontconfig>)";
  FcConfig* config = FcConfigCreate();
  ASSERT_TRUE(FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue));
  ASSERT_TRUE(FcConfigBuildFonts(config));
  FcConfig* antes = FcConfigReference(nullptr);
  ASSERT_TRUE(FcConfigSetCurrent(config));
  EXPECT_EQ(marco::familias_ausentes(
                {"Alias Fuerte De Prueba", "Alias Debil De Prueba", "Alias Preferido De Prueba"}),
            (std::vector<std::string>{"Alias Debil De Prueba"}));
  FcConfigSetCurrent(antes);
  FcConfigDestroy(antes);
  FcConfigDestroy(config);
}

TEST(Familias, LosNombresDelActivo) {
  struct Caso {
    const char* json;
    std::vector<std::string> nombres;
  };
  for (const Caso& c : {Caso{R"(["Inter", "Segoe UI", "sans-serif"])", {"Inter", "Segoe UI", "sans-serif"}},
                        Caso{R"(["Inter", 3, null, "Menlo"])", {"Inter", "Menlo"}}, Caso{R"({"a": 1})", {}},
                        Caso{"no es json", {}}, Caso{"", {}}})
    EXPECT_EQ(marco::nombres_de_familias(c.json), c.nombres) << c.json;
}

TEST(Familias, ElScriptSoloCuandoFaltaAlguna) {
  EXPECT_EQ(marco::script_familias_ausentes({}), "");
  const std::string s = marco::script_familias_ausentes({"Inter", "Segoe \"UI\""});
  EXPECT_NE(s.find("__TARVO_FONTS__"), std::string::npos);
  EXPECT_NE(s.find("missing"), std::string::npos);
  EXPECT_NE(s.find("Segoe \\\\\\\"UI"), std::string::npos) << s;  // JSON text inside a JS string
}

}  // namespace
