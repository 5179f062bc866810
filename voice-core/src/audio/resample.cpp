/*
 * Resamples a mono recording to the target rate by feeding it through a converter in fixed chunks,
 * each call appending its output to the clip. Whole chunks go to process_full, a shorter tail goes
 * to process_partial, and a last call with no input flushes the converter. With 2,500 samples that
 * is two full chunks, a tail of 452 padded with 572 zeros, and the flush. The flush must come
 * last, because it tells soxr that the input has ended.
 */
#include "audio/resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo_voice_core::audio::capture {

namespace {

class SoxrConverter final : public SampleRateConverter {
 public:
  // Takes ownership of the soxr handle, which the destructor deletes. The ratio serves only to
  // size the output buffer.
  SoxrConverter(soxr_t s, double ratio) : s_(s), ratio_(ratio) {}
  ~SoxrConverter() override { soxr_delete(s_); }

  bool process_full(std::span<const float> chunk, std::vector<float>& out, std::string& error) override {
    return push(chunk.data(), chunk.size(), out, error);
  }

  bool process_partial(std::span<const float> frames, std::vector<float>& out, std::string& error) override {
    // The converter always sees whole chunks: the missing frames are silence.
    float chunk[kChunkFrames] = {};
    // The array holds kChunkFrames frames, so the input may not be longer than that.
    std::copy(frames.begin(), frames.end(), chunk);
    if (!push(chunk, kChunkFrames, out, error)) return false;
    if (!frames.empty()) return true;
    // No input: this is the flush, so drain the filter's delay line too.
    for (;;) {
      size_t odone = 0;
      buffer_.resize(4096);
      if (soxr_error_t e = soxr_process(s_, nullptr, 0, nullptr, buffer_.data(), buffer_.size(), &odone)) {
        error = e;
        return false;
      }
      // With a null input, soxr hands out what it still holds; a call that yields nothing means it
      // is empty.
      if (odone == 0) return true;
      out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(odone));
    }
  }

 private:
  bool push(const float* in, size_t n, std::vector<float>& out, std::string& error) {
    // Room for the expected output plus a margin: 1,024 frames from 48 kHz give 342 + 64 = 406. If
    // soxr takes only part of the input, the loop feeds it the rest.
    buffer_.resize(static_cast<size_t>(std::ceil(static_cast<double>(n) * ratio_)) + 64);
    while (n > 0) {
      size_t idone = 0, odone = 0;
      if (soxr_error_t e = soxr_process(s_, in, n, &idone, buffer_.data(), buffer_.size(), &odone)) {
        error = e;
        return false;
      }
      out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(odone));
      // Neither side moved, so going on would loop forever.
      if (idone == 0 && odone == 0) {
        error = "el conversor no avanzó";
        return false;
      }
      in += idone;
      n -= idone;
    }
    return true;
  }

  soxr_t s_;
  double ratio_;
  std::vector<float> buffer_;
};

}  // namespace

std::unique_ptr<SampleRateConverter> make_soxr_converter(double ratio, double source_rate,
                                                         std::string& error) {
  const double target = source_rate * ratio;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
  q.passband_end = 0.95;  // cut-off, as a fraction of the narrower Nyquist frequency
  soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_error_t e = nullptr;
  soxr_t s = soxr_create(source_rate, target, 1, &e, &io, &q, &rt);
  if (e || !s) {
    error = e ? e : "soxr_create";
    if (s) soxr_delete(s);
    return nullptr;
  }
  return std::make_unique<SoxrConverter>(s, ratio);
}

Result<AudioClip> resample_to_target(std::span<const float> samples, uint32_t source_rate) {
  return resample_to_target(samples, source_rate, make_soxr_converter);
}

Result<AudioClip> resample_to_target(std::span<const float> samples, uint32_t source_rate,
                                     const ConverterFactory& factory) {
  AudioClip clip;
  // Tested before the rate, so an empty recording gives an empty clip even when the rate is 0.
  if (samples.empty()) return clip;
  if (source_rate == kTargetRate) {
    clip.samples.assign(samples.begin(), samples.end());
    return clip;
  }
  // Must precede the ratio, which divides by the rate.
  if (source_rate == 0) return CoreError::audio("no se pudo crear el resampler: frecuencia de origen 0");

  const double ratio = static_cast<double>(kTargetRate) / static_cast<double>(source_rate);
  std::string error;
  std::unique_ptr<SampleRateConverter> conv = factory(ratio, static_cast<double>(source_rate), error);
  if (!conv) return CoreError::audio("no se pudo crear el resampler: " + error);

  const double esperado = static_cast<double>(samples.size()) * kTargetRate / source_rate;
  // Capped before the cast, since a double too large for size_t has no defined conversion. Leaving
  // kChunkFrames free keeps the sum below from wrapping. One second at 48 kHz reserves 16,000 +
  // 1,024 samples.
  const size_t reserva = esperado >= static_cast<double>(std::numeric_limits<size_t>::max() - kChunkFrames)
                             ? std::numeric_limits<size_t>::max() - kChunkFrames
                             : static_cast<size_t>(esperado);
  clip.samples.reserve(reserva + kChunkFrames);

  size_t pos = 0;
  while (pos < samples.size()) {
    const size_t resto = samples.size() - pos;
    if (resto >= kChunkFrames) {
      if (!conv->process_full(samples.subspan(pos, kChunkFrames), clip.samples, error))
        return CoreError::audio("resampleo: " + error);
      pos += kChunkFrames;
    } else {
      if (!conv->process_partial(samples.subspan(pos, resto), clip.samples, error))
        return CoreError::audio("resampleo final: " + error);
      pos += resto;
    }
  }
  if (!conv->process_partial({}, clip.samples, error)) return CoreError::audio("resampleo (cola): " + error);
  return clip;
}

}  // namespace tarvo_voice_core::audio::capture
