// The dictation app's settings reader, its defaults and model catalog, and the configuration
// that picks the model, language and microphone from the app's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include "carpeta_temporal.h"
#include "models.h"
#include "settings.h"
#include "voice_config.h"

namespace s = tarvo_voice_core::settings;
namespace cfg = tarvo_voice_core::config;
using tarvo_voice_core::insert::InsertMode;
using voz_pruebas::CarpetaTemporal;

namespace {

// Unsigned 64-bit on purpose: the sizes below go up to 1 << 62 and must multiply and compare
// without sign trouble.
const uint64_t kGiB = 1ull << 30;
// Wraps a fixed amount in the callable that the settings code asks for memory, so the default
// model depends on the test and not on the machine running it. An empty optional plays a machine
// whose memory could not be read.
auto memoria(std::optional<uint64_t> m) {
  return [m] { return m; };
}

// Reduces the reader's result to a value or nothing. The error's text is dropped here, so a test
// that wants it has to call from_json itself. At 8 GiB, a record without model_id comes out with
// "small-q8_0".
std::optional<s::CoreSettings> leer(const std::string& texto, std::optional<uint64_t> mem = 8 * kGiB) {
  auto r = s::from_json(texto, memoria(mem));
  if (auto* c = std::get_if<s::CoreSettings>(&r)) return *c;
  return std::nullopt;
}

// Uses the same 8 GiB as leer; with another amount, "{}" would stop comparing equal to these
// defaults.
s::CoreSettings por_omision() { return s::CoreSettings::defaults(memoria(8 * kGiB)); }

}  // namespace

TEST(Ajustes, ValoresPorOmision) {
  const auto d = por_omision();
  EXPECT_EQ(d.model_id, "small-q8_0");
  EXPECT_EQ(d.language, "es");
  EXPECT_EQ(d.insert_mode, InsertMode::Paste);
  EXPECT_TRUE(d.history_enabled);
  EXPECT_EQ(d.stt_mode, s::SttMode::Local);
  EXPECT_EQ(d.cloud_stt_provider, "openai");
  EXPECT_FALSE(d.enhance_enabled);
  EXPECT_EQ(d.enhance_provider, "openai");
  EXPECT_FALSE(d.launch_at_login);
  EXPECT_EQ(d.mic_device, std::nullopt);
  EXPECT_EQ(d.hotkey, "Alt+Space");
  EXPECT_EQ(s::default_hotkey(), "Alt+Space");
}

TEST(Ajustes, ReglaDeMemoria) {
  // The count of GiB is rounded, and 16 is the first that gets the large model. 16642998272 bytes
  // are exactly 15.5 GiB and round up to 16; one byte less rounds to 15. One byte rounds to 0 GiB
  // and gets the small model, while an amount of 0 bytes is treated like an unknown one and gets
  // the large model. 1 << 62 bytes are 2^32 GiB, whose low 32 bits are 0.
  const std::vector<std::pair<std::optional<uint64_t>, std::string>> casos = {
      {8 * kGiB, "small-q8_0"},
      {16 * kGiB, "large-v3-turbo-q5_0"},
      {16642998272ull, "large-v3-turbo-q5_0"},
      {16642998271ull, "small-q8_0"},
      {1, "small-q8_0"},
      {0, "large-v3-turbo-q5_0"},
      {std::nullopt, "large-v3-turbo-q5_0"},
      {(1ull << 62), "small-q8_0"},  // only the low 32 bits of the GiB count are kept
  };
  for (const auto& [mem, modelo] : casos) {
    // An unknown amount prints as 0, so on failure it looks the same as the real zero case.
    EXPECT_EQ(s::default_model_for(mem), modelo) << mem.value_or(0);
    EXPECT_EQ(s::CoreSettings::defaults(memoria(mem)).model_id, modelo);
  }
  // The real amount differs between machines, so only its presence can be checked.
  EXPECT_TRUE(s::physical_memory().has_value());
}

TEST(Ajustes, LecturaValida) {
  // Each call starts from a fresh copy of the defaults, so an expected record states only what its
  // text changes and no case leaks into another.
  auto con = [](auto cambiar) {
    auto d = por_omision();
    cambiar(d);
    return d;
  };
  // An object may leave out fields and carry unknown ones. An array fills the fields by position,
  // in the order of the full record below, and the fields it doesn't reach keep their defaults.
  // For mic_device, null means no choice, but an empty text is a value of its own.
  const std::vector<std::pair<std::string, s::CoreSettings>> casos = {
      {"{}", por_omision()},
      {" \t\r\n{}\n\n\n", por_omision()},
      {R"({"mic_device":"USB Audio"})", con([](auto& d) { d.mic_device = "USB Audio"; })},
      {R"({"mic_device":null})", por_omision()},
      {R"({"mic_device":""})", con([](auto& d) { d.mic_device = ""; })},
      {R"({"otra":{"a":[1,2,{"b":null}]},"language":"pt"})", con([](auto& d) { d.language = "pt"; })},
      {R"({"stt_mode":"cloud","insert_mode":"Type"})", con([](auto& d) {
         // The two enumerations are spelled differently in the file: "cloud" in lower case, "Type"
         // with a capital. The rejected cases hold the opposite spellings.
         d.stt_mode = s::SttMode::Cloud;
         d.insert_mode = InsertMode::Type;
       })},
      {R"({"insert_mode":{"Type":null}})", con([](auto& d) { d.insert_mode = InsertMode::Type; })},
      {R"(["small-q8_0"])", por_omision()},
      {R"(["large-v3-turbo-q8_0","en"])", con([](auto& d) {
         // Position 0 is model_id and position 1 is language; the other nine fields stay at their
         // defaults.
         d.model_id = "large-v3-turbo-q8_0";
         d.language = "en";
       })},
      {R"({"model_id":"large-v3-turbo-q8_0","language":"auto","insert_mode":"Paste","history_enabled":false,
           "stt_mode":"local","cloud_stt_provider":"groq","enhance_enabled":true,"enhance_provider":"x",
           "launch_at_login":true,"mic_device":"M","hotkey":"Ctrl+K"})",
       s::CoreSettings{"large-v3-turbo-q8_0", "auto", InsertMode::Paste, false, s::SttMode::Local, "groq",
                       true, "x", true, "M", "Ctrl+K"}},
      {R"({"language":"\u0065s"})", por_omision()},  // keys and texts compared after unescaping
      // A key given twice inside a value the record ignores is no fault of the record.
      {R"({"otra":{"a":1,"a":2},"language":"pt"})", con([](auto& d) { d.language = "pt"; })},
      {R"({"otra":[{"a":1,"a":2}],"language":"pt"})", con([](auto& d) { d.language = "pt"; })},
      {R"(["small-q8_0","pt","Paste",true,"local","openai",false,"openai",false,null,"Alt+Space"])",
       con([](auto& d) { d.language = "pt"; })},
  };
  for (const auto& [texto, esperado] : casos) {
    auto r = leer(texto);
    ASSERT_TRUE(r.has_value()) << texto;
    EXPECT_EQ(*r, esperado) << texto;
  }
}

TEST(Ajustes, LecturaRechazada) {
  // The enclosing object counts as a level too: 1 + 128 arrays make 129, one more than the reader
  // takes.
  std::string profundo = R"({"x":)" + std::string(128, '[') + std::string(128, ']') + "}";
  std::string justo = R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_TRUE(leer(justo).has_value());  // 128 levels in all
  // One bad field refuses the whole record, with no partial result. A key repeated at the top
  // level is a fault even when it is unknown, unlike one repeated inside an ignored value. The
  // array of twelve has one element more than the record has fields.
  const std::vector<std::string> casos = {
      "",
      "null",
      "\"es\"",
      "3",
      "{",
      R"({"model_id":null})",
      R"({"language":3})",
      R"({"history_enabled":"true"})",
      R"({"stt_mode":"Local"})",
      R"({"insert_mode":"paste"})",
      R"({"insert_mode":{"Type":1}})",
      R"({"insert_mode":{"Type":null,"Paste":null}})",
      R"({"mic_device":3})",
      R"({"language":"es","language":"es"})",
      R"({"otra":1,"otra":2})",
      R"({"insert_mode":{"Type":null,"Type":null}})",
      R"(["small-q8_0","es",{"Type":null,"Type":null}])",
      R"({},)",
      R"({}{})",
      R"({} x)",
      R"(["a","es","Paste",true,"local","openai",false,"openai",false,null,"Alt+Space","extra"])",
      R"([null])",
      "\xEF\xBB\xBF{}",
      profundo,
      R"({"language":"es",})",
  };
  for (const auto& texto : casos) EXPECT_FALSE(leer(texto).has_value()) << texto;
  // Called directly because leer would lose the message.
  auto r = s::from_json("{\n  \"model_id\": null\n}", memoria(8 * kGiB));
  ASSERT_TRUE(std::holds_alternative<s::ReadError>(r));
  EXPECT_FALSE(std::get<s::ReadError>(r).message.empty());
}

TEST(Catalogo, BuscarPorIdExacto) {
  namespace m = tarvo_voice_core::models;
  // Stops the test here on a wrong size, since the next checks index the catalog.
  ASSERT_EQ(m::MODELS.size(), 3u);
  EXPECT_EQ(m::MODELS[0].id, "large-v3-turbo-q5_0");
  EXPECT_EQ(m::MODELS[1].label, "Turbo — máxima calidad");
  EXPECT_EQ(m::find("small-q8_0")->file, "ggml-small-q8_0.bin");
  EXPECT_EQ(m::find("small-q8_0")->label, "Compacto (Macs con poca RAM)");
  EXPECT_EQ(m::find("large-v3-turbo-q5_0")->size_mb, 574u);
  // Near misses: another capital, a trailing blank, nothing at all, and a mere prefix.
  for (const char* id : {"Small-q8_0", "small-q8_0 ", "", "small"})
    EXPECT_FALSE(m::find(id).has_value()) << id;
  for (const auto& e : m::MODELS) {
    // The configuration tests below rely on this rule when they build file names from ids.
    EXPECT_EQ(e.file, "ggml-" + std::string(e.id) + ".bin");
    // A SHA-256 is 32 bytes, so 64 hexadecimal digits; only the length is checked.
    EXPECT_EQ(e.sha256.size(), 64u);
  }
}

// ---- The configuration, over a dictation app folder of the test's own.

namespace {

class ConfigDeVoz : public ::testing::Test {
 protected:
  // Must stay declared before app, whose initializer uses it; members are built in declaration
  // order.
  CarpetaTemporal tmp;
  std::filesystem::path app = tmp / "com.dembo.tarvoVoice";

  // One byte of content is enough: the choice goes by the file's name and presence, not by its
  // size or checksum.
  void modelo(const std::string& archivo) { CarpetaTemporal::escribir(app / "models" / archivo, "x"); }
  void ajustes(const std::string& texto) { CarpetaTemporal::escribir(app / "settings.json", texto); }
  std::variant<cfg::VoiceConfig, std::string> resolver(uint64_t mem = 8 * kGiB) {
    return cfg::resolve(app, memoria(mem));
  }
  // The message after the check is evaluated only when the check fails, so std::get<std::string>
  // doesn't throw on a good result. When there is no configuration, the final std::get throws and
  // the test ends there.
  cfg::VoiceConfig ok(uint64_t mem = 8 * kGiB) {
    auto r = resolver(mem);
    EXPECT_TRUE(std::holds_alternative<cfg::VoiceConfig>(r)) << std::get<std::string>(r);
    return std::get<cfg::VoiceConfig>(r);
  }
};

}  // namespace

TEST_F(ConfigDeVoz, SinCarpetaPersonalNiModelos) {
  EXPECT_EQ(std::get<std::string>(cfg::resolve(std::nullopt)),
            "No se encontró el directorio de Tarvo Voice.");
  EXPECT_EQ(std::get<std::string>(resolver()),
            "Tarvo Voice no tiene un modelo local descargado. Abrilo una vez para instalarlo.");
  ajustes(R"({"model_id":"small-q8_0"})");
  // A file outside the catalog doesn't count as an installed model.
  modelo("ggml-tiny.bin");
  EXPECT_EQ(std::get<std::string>(resolver()),
            "Tarvo Voice no tiene un modelo local descargado. Abrilo una vez para instalarlo.");
}

TEST_F(ConfigDeVoz, SinAjustesSigueLosValoresPorOmision) {
  modelo("ggml-large-v3-turbo-q8_0.bin");
  modelo("ggml-small-q8_0.bin");
  auto c = ok(8 * kGiB);  // default model: small
  EXPECT_EQ(c.model_id, "small-q8_0");
  EXPECT_EQ(c.model_label, "Compacto (Macs con poca RAM)");
  EXPECT_EQ(c.model_path, app / "models" / "ggml-small-q8_0.bin");
  EXPECT_EQ(c.language, "es");
  EXPECT_EQ(c.mic_device, std::nullopt);
  // With more memory the default is turbo-q5, absent: the next in catalog order.
  EXPECT_EQ(ok(32 * kGiB).model_id, "large-v3-turbo-q8_0");
}

TEST_F(ConfigDeVoz, EleccionDelModelo) {
  struct Caso {
    std::string ajustes;
    std::vector<std::string> presentes;
    std::string elegido;
  };
  // The chosen model wins if its file is present; otherwise the first present one in catalog
  // order, whatever the order in which the files were written. An unknown id such as "medium"
  // falls back the same way. Unreadable settings choose the default model first, which is why
  // small beats turbo-q8 in the last case.
  const std::vector<Caso> casos = {
      {R"({"model_id":"small-q8_0"})", {"small-q8_0", "large-v3-turbo-q5_0"}, "small-q8_0"},
      {R"({"model_id":"small-q8_0"})", {"large-v3-turbo-q8_0", "large-v3-turbo-q5_0"}, "large-v3-turbo-q5_0"},
      {R"({"model_id":"large-v3-turbo-q8_0"})", {"small-q8_0"}, "small-q8_0"},
      {R"({"model_id":"medium"})", {"small-q8_0", "large-v3-turbo-q8_0"}, "large-v3-turbo-q8_0"},
      {R"({"model_id":"Small-q8_0"})", {"small-q8_0"}, "small-q8_0"},
      {"no es json", {"large-v3-turbo-q8_0", "small-q8_0"}, "small-q8_0"},  // defaults: small at 8 GiB
  };
  for (const auto& c : casos) {
    // Without this, the turbo-q5 file of the earlier cases would still be there and win the third
    // one.
    std::filesystem::remove_all(app);
    ajustes(c.ajustes);
    for (const auto& m : c.presentes) modelo("ggml-" + m + ".bin");
    auto r = ok();
    EXPECT_EQ(r.model_id, c.elegido) << c.ajustes;
    EXPECT_EQ(r.model_path.filename(), "ggml-" + c.elegido + ".bin");
  }
}

TEST_F(ConfigDeVoz, CarpetasYEnlacesComoModelo) {
  std::filesystem::create_directories(app / "models" / "ggml-large-v3-turbo-q5_0.bin");
  std::filesystem::create_symlink(tmp / "no-existe", app / "models" / "ggml-small-q8_0.bin");
  ajustes(R"({"model_id":"small-q8_0"})");
  EXPECT_EQ(ok().model_id, "large-v3-turbo-q5_0");  // a folder counts; a broken link does not
  // Creates the link's target, so the same link now counts and the configured model replaces the
  // fallback.
  CarpetaTemporal::escribir(tmp / "no-existe", "x");
  EXPECT_EQ(ok().model_id, "small-q8_0");
}

TEST_F(ConfigDeVoz, IdiomaYMicrofono) {
  modelo("ggml-small-q8_0.bin");
  // Blanks are trimmed, including Unicode ones such as U+00A0 and U+3000, and then an empty text
  // or "auto" in any case means no fixed language. The double backslash leaves a JSON escape in
  // the file, which the reader turns into a tab; a raw tab would make the record invalid.
  const std::vector<std::pair<std::string, std::optional<std::string>>> idiomas = {
      {"", std::nullopt},     {"   ", std::nullopt},  {"auto", std::nullopt},   {" auto\\t", std::nullopt},
      {"Auto", std::nullopt}, {"AUTO", std::nullopt}, {" aUtO ", std::nullopt}, {"autos", "autos"},
      {"Áuto", "Áuto"},       {" es ", "es"},         {"\u00a0en\u3000", "en"},
  };
  for (const auto& [texto, esperado] : idiomas) {
    ajustes(R"({"language":")" + texto + R"("})");
    EXPECT_EQ(ok().language, esperado) << texto;
  }
  // Unlike the language, the microphone's name is kept exactly as written, blanks and emptiness
  // included.
  ajustes(R"({"mic_device":""})");
  EXPECT_EQ(ok().mic_device, std::optional<std::string>(""));
  ajustes(R"({"mic_device":"  USB  "})");
  EXPECT_EQ(ok().mic_device, std::optional<std::string>("  USB  "));
  ajustes(R"({"mic_device":"USB", "language": null})");  // invalid record: all defaults
  EXPECT_EQ(ok().mic_device, std::nullopt);
  EXPECT_EQ(ok().language, "es");
  // The leading byte order mark spoils the record, so the language is the default and not "pt".
  ajustes("\xEF\xBB\xBF{\"language\":\"pt\"}");
  EXPECT_EQ(ok().language, "es");
  ajustes("{\"language\":\"p\xFFt\"}");  // not UTF-8
  EXPECT_EQ(ok().language, "es");
}

TEST_F(ConfigDeVoz, SoloLee) {
  modelo("ggml-small-q8_0.bin");
  // The configured model is absent, so the fallback is taken, and that choice must not be written
  // back to the settings.
  ajustes(R"({"model_id":"large-v3-turbo-q5_0"})");
  const auto antes = std::filesystem::last_write_time(app / "settings.json");
  EXPECT_EQ(ok().model_id, "small-q8_0");
  EXPECT_EQ(std::filesystem::last_write_time(app / "settings.json"), antes);
  // Counts from the temporary root, so a stray file beside the app folder would show too; the two
  // expected are the model and the settings.
  size_t entradas = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(tmp.ruta())) entradas += !e.is_directory();
  EXPECT_EQ(entradas, 2u);
}
