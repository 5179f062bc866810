// Microphone capture against a fake audio layer (mixing, level, cap, device choice, failures),
// and against PortAudio itself: with no sound card, and with a private PulseAudio server that
// plays a 440 Hz tone as the default microphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/pulse_sources.h"
#include "audio_falso.h"
#include "carpeta_temporal.h"
#include "logging.h"
#include "pulse_privado.h"

namespace cap = tarvo_voice_core::audio::capture;
using namespace voz_pruebas;
using tarvo_voice_core::ErrorKind;

namespace {

struct Preparado {
  HostFalso host;
  std::shared_ptr<DispositivoFalso> mic;
  Preparado(cap::InputConfig c = {48000, 2}) {
    mic = std::make_shared<DispositivoFalso>("Micrófono MacBook", c);
    host.dispositivos = {mic};
    host.por_omision = mic;
  }
};

}  // namespace

TEST(Mezcla, AMonoYNivel) {
  struct Caso {
    std::vector<float> buffer;
    size_t canales;
    std::vector<float> mono;
    float nivel;
  };
  const std::vector<Caso> casos = {
      {{}, 2, {}, 0.0f},
      {{0, 0, 0, 0}, 2, {0, 0}, 0.0f},
      {{1, -1, 1, -1}, 2, {0, 0}, 0.0f},  // left 1, right -1
      {{1, 1, -1, -1}, 2, {1, -1}, 1.0f},
      {{1, -1, 1}, 1, {1, -1, 1}, 1.0f},
      {{0.5f, 0.5f, 0.8f}, 2, {0.5f, 0.4f}, std::sqrt((0.25f + 0.16f) / 2)},  // short last frame / 2
  };
  for (const auto& c : casos) {
    const auto mono = cap::mix_to_mono(c.buffer.data(), c.buffer.size(), c.canales);
    ASSERT_EQ(mono.size(), c.mono.size());
    for (size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], c.mono[i]);
    EXPECT_FLOAT_EQ(cap::rms(mono), c.nivel);
  }
}

TEST(Captura, NivelMuestrasYParada) {
  Preparado p({16000, 2});
  auto r = cap::Recorder::start_with_device(p.host, std::nullopt, false);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(p.host.enumeraciones, 0);  // no name: straight to the default input
  EXPECT_TRUE(p.mic->canal->sonando);
  EXPECT_EQ(p.mic->canal->config.sample_rate, 16000u);
  EXPECT_EQ(p.mic->canal->config.channels, 2u);
  EXPECT_FLOAT_EQ(r->level(), 0.0f);

  ASSERT_TRUE(p.mic->canal->entregar(std::vector<float>(2000, 0.5f)));
  EXPECT_FLOAT_EQ(r->level(), 0.5f);
  ASSERT_TRUE(p.mic->canal->entregar(std::vector<float>(1000, 0.0f)));
  EXPECT_FLOAT_EQ(r->level(), 0.0f);

  auto clip = std::move(r.value()).stop();
  ASSERT_TRUE(clip.ok());
  EXPECT_EQ(clip->sample_rate, 16000u);
  ASSERT_EQ(clip->samples.size(), 1500u);  // 16 kHz: returned as kept
  EXPECT_FLOAT_EQ(clip->samples.front(), 0.5f);
  EXPECT_FLOAT_EQ(clip->samples.back(), 0.0f);
  EXPECT_FALSE(p.mic->canal->entregar({1.0f, 1.0f}));  // the stream was released
}

TEST(Captura, PararAntesDelPrimerBufferYSoloNivel) {
  {
    Preparado p;
    auto r = cap::Recorder::start_with_device(p.host, std::nullopt, false);
    auto clip = std::move(r.value()).stop();
    ASSERT_TRUE(clip.ok());
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_EQ(clip->sample_rate, 16000u);
  }
  {
    Preparado p;
    auto r = cap::Recorder::start_with_device(p.host, std::nullopt, true);
    p.mic->canal->entregar(std::vector<float>(4800, 1.0f));
    EXPECT_FLOAT_EQ(r->level(), 1.0f);
    auto clip = std::move(r.value()).stop();
    ASSERT_TRUE(clip.ok());
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_EQ(clip->sample_rate, 16000u);
  }
}

TEST(Captura, NadaSeGuardaDespuesDeParar) {
  // The data callback outlives stop only if the layer misbehaves; even then nothing is stored.
  Preparado p({16000, 1});
  auto r = cap::Recorder::start_with_device(p.host, std::nullopt, false);
  cap::DataCallback tardio;
  {
    std::lock_guard lock(p.mic->canal->m);
    tardio = p.mic->canal->data;
  }
  p.mic->canal->entregar(std::vector<float>(100, 0.25f));
  auto clip = std::move(r.value()).stop();
  std::vector<float> mas(100, 1.0f);
  tardio(mas.data(), mas.size());
  ASSERT_TRUE(clip.ok());
  EXPECT_EQ(clip->samples.size(), 100u);
}

TEST(Captura, ToposDe330Segundos) {
  // A device at 10 Hz: the cap is 3,300 samples; a buffer is appended or dropped whole.
  Preparado p({10, 1});
  auto r = cap::Recorder::start_with_device(p.host, std::nullopt, false);
  ASSERT_TRUE(r.ok());
  std::vector<float> buffer(7, 0.1f);
  for (int i = 0; i < 1000; ++i) p.mic->canal->entregar(buffer);
  p.mic->canal->entregar(std::vector<float>(7, 0.9f));
  EXPECT_FLOAT_EQ(r->level(), 0.9f);  // the level keeps moving past the cap
  // Resampling 10 Hz to 16 kHz multiplies by 1,600; count what was kept through a fake converter.
  size_t guardadas = 0;
  auto contar = [&](double, double, std::string&) -> std::unique_ptr<cap::SampleRateConverter> {
    struct Contador final : cap::SampleRateConverter {
      size_t& n;
      explicit Contador(size_t& x) : n(x) {}
      bool process_full(std::span<const float> c, std::vector<float>&, std::string&) override {
        n += c.size();
        return true;
      }
      bool process_partial(std::span<const float> c, std::vector<float>&, std::string&) override {
        n += c.size();
        return true;
      }
    };
    return std::make_unique<Contador>(guardadas);
  };
  auto clip = std::move(r.value()).stop(contar);
  ASSERT_TRUE(clip.ok());
  EXPECT_GE(guardadas, 3300u);
  EXPECT_LE(guardadas, 3300u + 6);
}

TEST(Captura, EleccionDelMicrofono) {
  HostFalso host;
  auto a = std::make_shared<DispositivoFalso>("USB Audio");
  auto b = std::make_shared<DispositivoFalso>("Micrófono externo");
  auto ilegible = std::make_shared<DispositivoFalso>(std::nullopt);
  host.dispositivos = {ilegible, a, b};
  host.por_omision = a;
  struct Caso {
    std::optional<std::string> nombre;
    bool falla_enumerar;
    DispositivoFalso* elegido;
  };
  const std::vector<Caso> casos = {
      {"Micrófono externo", false, b.get()},
      {"micrófono externo", false, a.get()},  // another case: the default
      {"Micrófono externo ", false, a.get()},
      {"", false, a.get()},
      {std::nullopt, false, a.get()},
      {"Micrófono externo", true, a.get()},  // enumeration failed: the default
  };
  for (const auto& c : casos) {
    host.falla_enumerar = c.falla_enumerar;
    a->aperturas = b->aperturas = 0;
    auto r = cap::Recorder::start_with_device(host, c.nombre, false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(a->aperturas + b->aperturas, 1);
    EXPECT_EQ(c.elegido->aperturas, 1) << c.nombre.value_or("(ninguno)");
  }
}

TEST(Captura, CadaFallaConSuMensaje) {
  struct Caso {
    std::function<void(HostFalso&, DispositivoFalso&)> preparar;
    std::string mensaje;
  };
  const std::vector<Caso> casos = {
      {[](HostFalso& h, DispositivoFalso&) { h.por_omision = nullptr; }, "no hay micrófono disponible"},
      {[](HostFalso&, DispositivoFalso& d) { d.error_config = "x1"; }, "configuración de micrófono: x1"},
      {[](HostFalso&, DispositivoFalso& d) { d.error_abrir = "x2"; }, "no se pudo abrir el micrófono: x2"},
      {[](HostFalso&, DispositivoFalso& d) {
         d.config = {0, 2};
       },
       "no se pudo abrir el micrófono: configuración inválida"},
      {[](HostFalso&, DispositivoFalso& d) {
         d.config = {48000, 0};
       },
       "no se pudo abrir el micrófono: configuración inválida"},
      {[](HostFalso&, DispositivoFalso& d) { d.error_play = "x3"; }, "no se pudo iniciar la captura: x3"},
  };
  for (const auto& c : casos) {
    Preparado p;
    c.preparar(p.host, *p.mic);
    auto r = cap::Recorder::start_with_device(p.host, std::nullopt, false);
    ASSERT_FALSE(r.ok()) << c.mensaje;
    EXPECT_EQ(r.error().kind, ErrorKind::Audio);
    EXPECT_EQ(r.error().message, c.mensaje);
    EXPECT_FALSE(p.mic->canal->vivo);  // nothing stays open
  }
}

TEST(Captura, ErrorDelStreamSoloSeRegistra) {
  std::vector<std::string> eventos;
  tarvo_voice_core::logging::install([&](auto nivel, const std::string& target, const std::string& m) {
    EXPECT_EQ(nivel, tarvo_voice_core::logging::Level::Error);
    eventos.push_back(target + " " + m);
  });
  Preparado p({16000, 1});
  auto r = cap::Recorder::start_with_device(p.host, std::nullopt, false);
  p.mic->canal->entregar(std::vector<float>(10, 0.5f));
  p.mic->canal->fallar("se desconectó");
  tarvo_voice_core::logging::install(nullptr);
  EXPECT_EQ(eventos, std::vector<std::string>{
                         "tarvo_voice_core::audio::capture error de stream de audio: se desconectó"});
  EXPECT_FLOAT_EQ(r->level(), 0.5f);
  p.mic->canal->entregar(std::vector<float>(10, 0.5f));
  EXPECT_EQ(std::move(r.value()).stop()->samples.size(), 20u);
}

// ---- PortAudio itself.

TEST(CapturaReal, SinTarjetaDeSonidoNoHayMicrofono) {
  if (hay_tarjeta_de_sonido()) GTEST_SKIP() << "esta máquina tiene tarjeta de sonido";
  EntornoPrivado entorno;
  for (const std::optional<std::string>& nombre :
       {std::optional<std::string>(), std::optional<std::string>("USB")}) {
    auto r = cap::Recorder::start_with_device(nombre, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Audio);
    EXPECT_EQ(r.error().message, "no hay micrófono disponible");
  }
}

namespace {
// The tone's frequency in a clip, from its zero crossings in the middle half.
double frecuencia(const std::vector<float>& s) {
  const size_t a = s.size() / 4, b = 3 * s.size() / 4;
  size_t cruces = 0;
  for (size_t i = a + 1; i < b; ++i) cruces += (s[i - 1] < 0) != (s[i] < 0);
  return cruces / 2.0 / ((b - a) / 16000.0);
}
}  // namespace

// The web view names microphones as the desktop does (PulseAudio's descriptions), which are not
// PortAudio's names: a source chosen by its description is the one that records.
TEST(CapturaReal, MicrofonoDePulseAudioPorSuDescripcion) {
  if (!hay_programa("pulseaudio")) GTEST_SKIP() << "pulseaudio no está instalado";
  EntornoPrivado entorno;
  PulsePrivado pulse(entorno.carpeta().ruta(),
                     "load-module module-sine-source source_name=otro rate=48000 frequency=880 "
                     "source_properties='device.description=\"Micrófono de prueba\"'\n");
  ASSERT_TRUE(pulse.listo()) << "pulseaudio no arrancó";

  for (const auto& [nombre, hz] : std::vector<std::pair<std::string, double>>{
           {"Micrófono de prueba", 880.0}, {"Micrófono de", 440.0}, {"Sine source at 440 Hz", 440.0}}) {
    auto r = cap::Recorder::start_with_device(nombre, false);
    ASSERT_TRUE(r.ok()) << r.error().message;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    auto clip = std::move(r.value()).stop();
    ASSERT_TRUE(clip.ok()) << clip.error().message;
    ASSERT_GT(clip->samples.size(), 4000u) << nombre;
    EXPECT_NEAR(frecuencia(clip->samples), hz, 20.0) << nombre;
  }
}

TEST(CapturaReal, MicrofonoVirtualDePulseAudio) {
  if (!hay_programa("pulseaudio")) GTEST_SKIP() << "pulseaudio no está instalado";
  EntornoPrivado entorno;
  PulsePrivado pulse(entorno.carpeta().ruta());
  ASSERT_TRUE(pulse.listo()) << "pulseaudio no arrancó";

  auto r = cap::Recorder::start_with_device(std::nullopt, false);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_GE(r->channels(), 1u);
  EXPECT_LE(r->channels(), 2u);
  // The meter follows the microphone. Each buffer's level depends on how much of a period of
  // the tone it holds, so only its range is checked; the samples are checked below.
  for (int i = 0; i < 100 && r->level() == 0.0f; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // On a busy machine buffers come late and uneven: read on (up to 4 s) until one comes near a
  // tone's peak.
  std::vector<float> niveles;
  for (int i = 0; i < 80 && (i < 30 || *std::max_element(niveles.begin(), niveles.end()) <= 0.2f); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    niveles.push_back(r->level());
  }
  std::sort(niveles.begin(), niveles.end());
  EXPECT_GT(niveles.back(), 0.2f) << "nivel máximo";
  EXPECT_LT(niveles.back(), 0.51f);
  auto clip = std::move(r.value()).stop();
  ASSERT_TRUE(clip.ok()) << clip.error().message;
  EXPECT_EQ(clip->sample_rate, 16000u);
  ASSERT_GT(clip->samples.size(), 16000u);
  // The tone survives capture and resampling: about 440 zero crossings pairs per second.
  const auto& s = clip->samples;
  const size_t a = s.size() / 4, b = 3 * s.size() / 4;
  EXPECT_NEAR(frecuencia(s), 440.0, 15.0);
  double suma = 0;
  for (size_t i = a; i < b; ++i) suma += static_cast<double>(s[i]) * s[i];
  EXPECT_NEAR(std::sqrt(suma / static_cast<double>(b - a)), 0.3536, 0.03);  // a 0.5 sine, mixed to mono
}

TEST(PulseAudio, NombresQueSeLleganAAlsa) {
  namespace pulse = tarvo_voice_core::audio::pulse;
  EXPECT_EQ(pulse::alsa_device_for("alsa_input.pci-0000_00_1f.3.analog-stereo"),
            "pulse:DEVICE=\"alsa_input.pci-0000_00_1f.3.analog-stereo\"");
  EXPECT_EQ(pulse::alsa_device_for("bluez_source.AA:BB:CC:DD:EE:FF.a2dp_source"),
            "pulse:DEVICE=\"bluez_source.AA:BB:CC:DD:EE:FF.a2dp_source\"");
  // Anything that could end the quoted value or add an argument is not offered.
  for (const char* n : {"", "a\"b", "a,b", "a b", "a}b", "a\\b", "a'b", "a\nb", "a$b"})
    EXPECT_EQ(pulse::alsa_device_for(n), std::nullopt) << n;
  EXPECT_EQ(pulse::alsa_device_for(std::string(257, 'a')), std::nullopt);
}

// Opening PortAudio probes ALSA's devices and a JACK server, and neither may write on standard
// error: the app's output stays clean.
TEST(CapturaReal, AbrirPortAudioNoEscribeNada) {
  EntornoPrivado entorno;
  testing::internal::CaptureStderr();
  (void)cap::default_host()->default_input_device();
  const std::string salida = testing::internal::GetCapturedStderr();
  EXPECT_EQ(salida, "");
}
