// Resampling to 16 kHz: how the recording is fed through the converter, and what the real
// converter does to tones.
#include "audio/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace cap = tarvo_voice_core::audio::capture;
using tarvo_voice_core::ErrorKind;

namespace {

// Records each call: 'F' full chunk, 'P' partial chunk (with its size), and can fail on one.
struct Registro {
  // Holds calls in the order they arrive, full and partial mixed, so a test can compare the whole
  // sequence at once.
  std::vector<std::string> llamadas;
  double ratio = 0;
  int falla_en = -1;  // index of the call that fails, -1 none
  bool falla_crear = false;
};

class ConversorFalso final : public cap::SampleRateConverter {
 public:
  // Keeps a reference, so the Registro must outlive the converter; the tests read it after
  // resample_to_target returns.
  explicit ConversorFalso(Registro& r) : r_(r) {}
  bool process_full(std::span<const float> c, std::vector<float>& out, std::string& error) override {
    EXPECT_EQ(c.size(), cap::kChunkFrames);
    return paso("F", out, error);
  }
  bool process_partial(std::span<const float> c, std::vector<float>& out, std::string& error) override {
    // Strictly smaller than a chunk, but zero is allowed: the closing flush arrives as an empty
    // span and is logged as "P0".
    EXPECT_LT(c.size(), cap::kChunkFrames);
    return paso("P" + std::to_string(c.size()), out, error);
  }

 private:
  bool paso(std::string nombre, std::vector<float>& out, std::string& error) {
    // Taken before the push, when the log's size is still this call's zero-based index. A failing
    // call is therefore logged too, and -1 never matches.
    const bool falla = static_cast<int>(r_.llamadas.size()) == r_.falla_en;
    r_.llamadas.push_back(std::move(nombre));
    if (falla) {
      error = "roto";
      return false;
    }
    // One sample per successful call makes the output length equal to the number of calls.
    out.push_back(1.0f);
    return true;
  }
  Registro& r_;
};

cap::ConverterFactory fabrica(Registro& r) {
  return [&r](double ratio, double, std::string& error) -> std::unique_ptr<cap::SampleRateConverter> {
    // The ratio is noted before the creation failure is simulated, so it is recorded on both
    // paths.
    r.ratio = ratio;
    if (r.falla_crear) {
      error = "sin memoria";
      return nullptr;
    }
    return std::make_unique<ConversorFalso>(r);
  };
}

std::vector<std::string> repetir(const std::string& s, int n) { return std::vector<std::string>(n, s); }

std::vector<float> tono(double hz, uint32_t rate, double segundos, float amp = 0.5f) {
  std::vector<float> v(static_cast<size_t>(segundos * rate));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return v;
}

// Amplitude of one frequency over the middle half of a signal (Goertzel).
double amplitud(const std::vector<float>& x, double hz, uint32_t rate) {
  // Skips the first and last quarter, so the converter's start and tail don't disturb the
  // measurement. The signal needs at least two samples, or n is 0 and the final division has no
  // meaning.
  const size_t a = x.size() / 4, n = x.size() / 2;
  const double w = 2 * std::numbers::pi * hz / rate;
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    re += x[a + i] * std::cos(w * static_cast<double>(i));
    im -= x[a + i] * std::sin(w * static_cast<double>(i));
  }
  // A sine of amplitude A sums to a magnitude of about A*n/2, whatever its phase, hence the factor
  // 2/n. With A = 0.5 and n = 16000 the magnitude is about 4000, and 2 * 4000 / 16000 gives 0.5.
  return 2 * std::hypot(re, im) / static_cast<double>(n);
}

// Unlike amplitud, this counts energy at every frequency, so it also reveals aliases and
// distortion. It uses the same middle half.
double rms(const std::vector<float>& x) {
  double s = 0;
  const size_t a = x.size() / 4, n = x.size() / 2;
  for (size_t i = 0; i < n; ++i) s += static_cast<double>(x[a + i]) * x[a + i];
  return std::sqrt(s / static_cast<double>(n));
}

}  // namespace

TEST(Resampleo, SecuenciaDeLlamadas) {
  struct Caso {
    size_t muestras;
    uint32_t rate;
    std::vector<std::string> llamadas;
  };
  // 48000 samples hold 46 full chunks of 1024 (47104), leaving a partial one of 896, then the
  // empty flush.
  std::vector<std::string> un_segundo = repetir("F", 46);
  un_segundo.push_back("P896");
  un_segundo.push_back("P0");
  // An exact multiple of the chunk, such as 2048, goes straight from full chunks to the flush;
  // 1025 leaves a partial chunk of a single sample.
  const std::vector<Caso> casos = {
      {2048, 48000, {"F", "F", "P0"}}, {100, 44100, {"P100", "P0"}},     {48000, 48000, un_segundo},
      {1024, 8000, {"F", "P0"}},       {1025, 22050, {"F", "P1", "P0"}},
  };
  for (const auto& c : casos) {
    Registro r;
    std::vector<float> in(c.muestras, 0.25f);
    auto clip = cap::resample_to_target(in, c.rate, fabrica(r));
    ASSERT_TRUE(clip.ok()) << c.muestras;
    EXPECT_EQ(r.llamadas, c.llamadas) << c.muestras << " @ " << c.rate;
    EXPECT_DOUBLE_EQ(r.ratio, 16000.0 / c.rate);
    EXPECT_EQ(clip->sample_rate, 16000u);
    EXPECT_EQ(clip->samples.size(), c.llamadas.size());  // each call's output appended in order
  }
}

TEST(Resampleo, SinConversorCuandoNoHaceFalta) {
  // With no samples the result is an empty clip at 16 kHz whatever the source rate, even 0.
  for (uint32_t rate : {16000u, 44100u, 0u, 1u}) {
    Registro r;
    auto clip = cap::resample_to_target({}, rate, fabrica(r));
    ASSERT_TRUE(clip.ok());
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_EQ(clip->sample_rate, 16000u);
    EXPECT_TRUE(r.llamadas.empty());
  }
  Registro r;
  const std::vector<float> in = {0.1f, -0.2f, 0.3f, 1e-9f, -1.0f};
  auto clip = cap::resample_to_target(in, 16000, fabrica(r));
  ASSERT_TRUE(clip.ok());
  // Exact equality: audio already at 16 kHz must come through untouched, including the tiny 1e-9
  // value and the full-scale -1.
  EXPECT_EQ(clip->samples, in);
  EXPECT_TRUE(r.llamadas.empty());
}

TEST(Resampleo, CadaFallaConSuMensajeYSinSalida) {
  struct Caso {
    size_t muestras;
    int falla_en;
    bool falla_crear;
    std::string mensaje;
  };
  // 3000 samples make calls 0 and 1 full, 2 partial (952) and 3 the flush. 2048 has no partial
  // chunk, so there call 2 is the flush and the same index yields a different message.
  const std::vector<Caso> casos = {
      {3000, -1, true, "no se pudo crear el resampler: sin memoria"},
      {3000, 1, false, "resampleo: roto"},
      {3000, 2, false, "resampleo final: roto"},
      {3000, 3, false, "resampleo (cola): roto"},
      {2048, 2, false, "resampleo (cola): roto"},
  };
  for (const auto& c : casos) {
    Registro r;
    r.falla_en = c.falla_en;
    r.falla_crear = c.falla_crear;
    auto clip = cap::resample_to_target(std::vector<float>(c.muestras, 0.0f), 48000, fabrica(r));
    ASSERT_FALSE(clip.ok());
    EXPECT_EQ(clip.error().kind, ErrorKind::Audio);
    EXPECT_EQ(clip.error().message, c.mensaje);
  }
  // A rate of 0 is an error once there are samples to convert; the empty input above accepts it.
  auto cero = cap::resample_to_target(std::vector<float>(10, 0.0f), 0);
  ASSERT_FALSE(cero.ok());
  EXPECT_EQ(cero.error().kind, ErrorKind::Audio);
}

TEST(Resampleo, LargoConLaColaDelConversor) {
  for (auto [n, rate] : std::vector<std::pair<size_t, uint32_t>>{
           {48000, 48000}, {2048, 48000}, {100, 44100}, {44100, 44100}, {8000, 8000}, {12345, 22050}}) {
    auto clip = cap::resample_to_target(std::vector<float>(n, 0.1f), rate);
    ASSERT_TRUE(clip.ok()) << clip.error().message;
    const double ratio = 16000.0 / rate;
    // Rounds up to whole chunks and adds one for the flush: 48000 samples give 47 + 1 = 48.
    const size_t trozos = (n + cap::kChunkFrames - 1) / cap::kChunkFrames + 1;  // with the flush
    // The output must be longer than the input's duration calls for, which shows that the tail was
    // flushed out and not cut off.
    EXPECT_GT(clip->samples.size(), static_cast<size_t>(n * ratio)) << n << " @ " << rate;
    EXPECT_LE(clip->samples.size(), static_cast<size_t>(trozos * cap::kChunkFrames * ratio) + 8)
        << n << " @ " << rate;
  }
  // One second at 48 kHz: 48 chunks of about 341 samples each.
  auto clip = cap::resample_to_target(std::vector<float>(48000, 0.1f), 48000);
  // 48 chunks * 1024 / 3 = 16384, against 16000 for exactly one second; the surplus is padding
  // from the last chunks.
  EXPECT_NEAR(static_cast<double>(clip->samples.size()), 16384.0, 8.0);
}

TEST(Resampleo, ConservaElTonoDeLaVoz) {
  for (uint32_t rate : {48000u, 44100u, 8000u}) {
    // 1 kHz lies below half of every rate tried, 8 kHz included, so the tone must survive at its
    // amplitude of 0.5.
    auto clip = cap::resample_to_target(tono(1000, rate, 2.0), rate);
    ASSERT_TRUE(clip.ok());
    EXPECT_NEAR(amplitud(clip->samples, 1000, 16000), 0.5, 0.01) << rate;
    // Nothing else: the whole energy of the middle is the tone's.
    EXPECT_NEAR(rms(clip->samples), 0.5 / std::sqrt(2.0), 0.01) << rate;
  }
}

TEST(Resampleo, NoDejaPasarLoQueNoCabeA16kHz) {
  // 10 kHz and 15 kHz are above 8 kHz: a plain decimation would fold them to 6 kHz and 1 kHz.
  for (double hz : {10000.0, 15000.0}) {
    auto clip = cap::resample_to_target(tono(hz, 48000, 2.0), 48000);
    ASSERT_TRUE(clip.ok());
    // Measured over all frequencies, so an alias is caught wherever it folds to. The limit is
    // 0.0005, a thousandth of the tone's peak amplitude.
    EXPECT_LT(rms(clip->samples), 0.5 * 1e-3) << hz;  // at least 60 dB down
  }
}
