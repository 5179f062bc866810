// Local speech recognition on a model written at test time whose decoder is wired to answer
// "hola mundo" (tools/voz/modelo_prueba.h), and the engine's guards against damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "carpeta_temporal.h"
#include "modelo_prueba.h"
#include "stt/model_check.h"
#include "stt/whisper_local.h"

using tarvo_voice_core::AudioClip;
using tarvo_voice_core::ErrorKind;
using tarvo_voice_core::stt::WhisperLocal;
using voz_pruebas::CarpetaTemporal;
namespace fs = std::filesystem;

namespace {

// A 440 Hz tone whose length is given in samples, not seconds: 32000 at the default rate last 2 s,
// and 0 gives an empty clip.
AudioClip seno(size_t n, uint32_t rate = 16000) {
  AudioClip c;
  c.sample_rate = rate;
  c.samples.resize(n);
  for (size_t i = 0; i < n; ++i) c.samples[i] = 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * i / rate);
  return c;
}

// The model file is written once for the suite and then only read, so every test starts from the
// same bytes; damaged copies go to folders of their own.
class Whisper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    voz_pruebas::limitar_a_dos_procesadores();
    carpeta_ = new CarpetaTemporal;
    modelo_ = *carpeta_ / "ggml-small-q8_0.bin";
    tarvo_voz_pruebas::escribir_modelo(modelo_, tarvo_voz_pruebas::modelo_chico());
  }
  static void TearDownTestSuite() { delete carpeta_; }

  // Binary mode keeps zero bytes and lets the string's indexes serve as file offsets, which the
  // damage cases rely on.
  static std::string bytes_del_modelo() {
    std::ifstream in(modelo_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static CarpetaTemporal* carpeta_;
  static fs::path modelo_;
};
CarpetaTemporal* Whisper::carpeta_ = nullptr;
fs::path Whisper::modelo_;

}  // namespace

// nullopt means accepted. This is the control for ModelosDanados: the files cut or patched from
// this one are refused for the damage and not for the base.
TEST_F(Whisper, ElModeloGeneradoPasaLaRevision) {
  EXPECT_EQ(tarvo_voice_core::stt::check_model(modelo_), std::nullopt);
}

TEST_F(Whisper, TranscribeEnEspanolYConDeteccion) {
  auto motor = WhisperLocal::load(modelo_, "small-q8_0");
  ASSERT_TRUE(motor.ok()) << motor.error().message;
  for (const std::optional<std::string>& idioma :
       {std::optional<std::string>("es"), std::optional<std::string>()}) {
    auto t = motor->transcribe(seno(32000), idioma);
    ASSERT_TRUE(t.ok()) << t.error().message;
    // Two segments " hola" and " mundo": joined as they come, the leading blank trimmed.
    EXPECT_EQ(t->text, "hola mundo") << idioma.value_or("(detección)");
    EXPECT_EQ(t->engine_name, "whisper-local/small-q8_0");
    EXPECT_FLOAT_EQ(t->audio_seconds, 2.0f);
    EXPECT_LT(t->elapsed_ms, 60'000u);
  }
  // The engine stays usable after an error.
  EXPECT_FALSE(motor->transcribe(seno(32000, 48000), "es").ok());
  EXPECT_EQ(motor->transcribe(seno(8000), "es")->text, "hola mundo");
}

TEST_F(Whisper, ErroresDeTranscripcion) {
  auto motor = WhisperLocal::load(modelo_, "large-v3-turbo-q5_0");
  ASSERT_TRUE(motor.ok());
  struct Caso {
    AudioClip clip;
    std::optional<std::string> idioma;
    std::string prefijo;
  };
  // Each refused clip or language is paired with the start of its message; what follows the colon
  // is left open. The last code is built with an explicit length of 4 so that its zero byte
  // survives: from a plain literal the string would stop at "es", a valid code, and the case would
  // test nothing.
  const std::vector<Caso> casos = {
      {seno(48000, 48000), "es", "whisper requiere 16 kHz, llegó 48000 Hz"},
      {seno(0), "es", "falló la transcripción: "},
      {seno(0), std::nullopt, "falló la transcripción: "},
      {seno(1599), "es", "falló la transcripción: "},     // under 100 ms: never handed to whisper.cpp
      {seno(16000), "Auto", "falló la transcripción: "},  // unknown code: no garbage reported as text
      {seno(16000), "xx", "falló la transcripción: "},
      {seno(16000), std::string("es\0x", 4), "falló la transcripción: "},
  };
  for (const auto& c : casos) {
    auto t = motor->transcribe(c.clip, c.idioma);
    ASSERT_FALSE(t.ok()) << c.prefijo;
    EXPECT_EQ(t.error().kind, ErrorKind::Transcription);
    EXPECT_EQ(t.error().message.rfind(c.prefijo, 0), 0u) << t.error().message;
  }
  // 1600 samples at 16 kHz are exactly 100 ms, the shortest clip accepted, one sample past the
  // refused 1599.
  EXPECT_TRUE(motor->transcribe(seno(1600), "es").ok());
  EXPECT_EQ(motor->transcribe(seno(3200), "es")->text, "hola mundo");
}

TEST_F(Whisper, DosTranscripcionesALaVezConSuPropioEstado) {
  auto motor = WhisperLocal::load(modelo_, "x");
  ASSERT_TRUE(motor.ok());
  const WhisperLocal& m = motor.value();
  // Both threads share one engine through a const reference, with different lengths and languages.
  // launch::async forces real threads; the deferred policy would run each call inside get, one
  // after the other.
  auto a = std::async(std::launch::async, [&] { return m.transcribe(seno(16000), "es"); });
  auto b = std::async(std::launch::async, [&] { return m.transcribe(seno(24000), std::nullopt); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_EQ(ra->text, "hola mundo");
  EXPECT_EQ(rb->text, "hola mundo");
}

TEST_F(Whisper, RutasQueNoSonUnModelo) {
  auto falta = WhisperLocal::load(carpeta_->ruta() / "no-existe.bin", "x");
  ASSERT_FALSE(falta.ok());
  EXPECT_EQ(falta.error().kind, ErrorKind::Model);
  EXPECT_EQ(falta.error().message.rfind("no se pudo cargar el modelo: ", 0), 0u);

  // The byte 0xff occurs in no valid UTF-8 text, and this refusal has a fixed message without the
  // usual loading prefix.
  auto no_utf8 = WhisperLocal::load(carpeta_->ruta() / "mal\xff.bin", "x");
  ASSERT_FALSE(no_utf8.ok());
  EXPECT_EQ(no_utf8.error().message, "ruta de modelo inválida");

  auto carpeta = WhisperLocal::load(carpeta_->ruta(), "x");
  ASSERT_FALSE(carpeta.ok());
  EXPECT_EQ(carpeta.error().kind, ErrorKind::Model);
}

// Files that made whisper.cpp abort the process, throw through its C interface, or load as an
// empty model. Each must end as a model error, with the process alive.
TEST_F(Whisper, ModelosDanados) {
  const std::string bueno = bytes_del_modelo();
  auto con_entero = [&](size_t offset, int32_t v) {
    std::string s = bueno;
    std::memcpy(s.data() + offset, &v, 4);
    return s;
  };
  // The file opens with a 4-byte magic and eleven 32-bit parameters, ftype being the last: it sits
  // at 44 and the parameters end at 48. Two 32-bit sizes and 80 x 201 floats of mel filters
  // follow, which puts the vocabulary at 48 + 8 + 64320 = 64376.
  const size_t kFtype = 4 + 10 * 4;
  const size_t kFinHparams = 4 + 11 * 4;
  const size_t kFinFiltros = kFinHparams + 8 + 80 * 201 * 4;
  std::string sin_espacio;
  {
    CarpetaTemporal t;
    auto o = tarvo_voz_pruebas::modelo_chico();
    o.con_espacio = false;
    tarvo_voz_pruebas::escribir_modelo(t / "m.bin", o);
    std::ifstream in(t / "m.bin", std::ios::binary);
    sin_espacio.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string basura(4096, '\0');
  for (size_t i = 0; i < basura.size(); ++i) basura[i] = static_cast<char>((i * 7919u) >> 3);

  // The cuts fall in different sections: 30 bytes end inside the text state size, and ten bytes
  // past the filters hold the token count, the first token and one byte of the next length. The
  // patched type, vocabulary and state sizes leave the tensors as written, so header and contents
  // disagree.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"vacío", ""},
      {"basura", basura},
      {"firma mala", con_entero(0, 0x12345678)},
      {"cortado en los parámetros", bueno.substr(0, 30)},
      {"cortado tras los parámetros", bueno.substr(0, kFinHparams)},
      {"cortado tras los filtros", bueno.substr(0, kFinFiltros)},
      {"cortado en el vocabulario", bueno.substr(0, kFinFiltros + 10)},
      {"cortado a la mitad", bueno.substr(0, bueno.size() / 2)},
      {"falta un byte", bueno.substr(0, bueno.size() - 1)},
      {"sobra un byte", bueno + "x"},
      {"tipo 99", con_entero(kFtype, 99)},
      {"todo f32", con_entero(kFtype, 0)},
      {"vocabulario gigante", con_entero(4, 1000000000)},
      {"estados distintos", con_entero(4 + 6 * 4, 32)},
      {"sin el token espacio", sin_espacio},
  };
  CarpetaTemporal t;
  for (const auto& [nombre, contenido] : casos) {
    // Every case reuses the good model's file name, so only the contents can cause the refusal.
    const fs::path p = t / "ggml-small-q8_0.bin";
    CarpetaTemporal::escribir(p, contenido);
    EXPECT_NE(tarvo_voice_core::stt::check_model(p), std::nullopt) << nombre;
    auto m = WhisperLocal::load(p, "small-q8_0");
    ASSERT_FALSE(m.ok()) << nombre;
    EXPECT_EQ(m.error().kind, ErrorKind::Model) << nombre;
    EXPECT_EQ(m.error().message.rfind("no se pudo cargar el modelo: ", 0), 0u) << nombre;
  }
}

TEST(HilosDeDecodificacion, HastaOcho) {
  using tarvo_voice_core::stt::hilos_para;
  EXPECT_EQ(hilos_para(12u), 8);
  EXPECT_EQ(hilos_para(8u), 8);
  EXPECT_EQ(hilos_para(4u), 4);
  EXPECT_EQ(hilos_para(1u), 1);
  // No value and zero both fall back to 4 rather than to 1.
  EXPECT_EQ(hilos_para(std::nullopt), 4);
  EXPECT_EQ(hilos_para(0u), 4);
  // This one depends on the machine running the test, so only the lower bound is fixed.
  EXPECT_GE(tarvo_voice_core::stt::hilos_de_decodificacion(), 1);
}
