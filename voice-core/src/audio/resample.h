#pragma once
// Conversion of a finished recording from the device rate to 16 kHz, fed through a converter
// that takes fixed input chunks of 1,024 frames.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/clip.h"
#include "error.h"

namespace tarvo_voice_core::audio::capture {

inline constexpr size_t kChunkFrames = 1024;

// The three operations the recording is fed through. Errors are the converter's own text.
class SampleRateConverter {
 public:
  virtual ~SampleRateConverter() = default;
  // Exactly kChunkFrames input frames; appends that chunk's output to `out`.
  virtual bool process_full(std::span<const float> chunk, std::vector<float>& out, std::string& error) = 0;
  // Fewer than kChunkFrames frames, the rest of the chunk being silence. No input at all
  // processes one chunk of silence and drains what the converter still holds.
  virtual bool process_partial(std::span<const float> frames, std::vector<float>& out,
                               std::string& error) = 0;
};

// Creates a converter for the given ratio (output rate over input rate), or sets `error`.
using ConverterFactory =
    std::function<std::unique_ptr<SampleRateConverter>(double ratio, double source_rate, std::string& error)>;

// libsoxr, high quality, linear phase, cut-off at 0.95 of the narrower Nyquist frequency.
std::unique_ptr<SampleRateConverter> make_soxr_converter(double ratio, double source_rate,
                                                         std::string& error);

// Mono samples at `source_rate` to a clip at 16 kHz. The input is left as it is.
Result<AudioClip> resample_to_target(std::span<const float> samples, uint32_t source_rate);
Result<AudioClip> resample_to_target(std::span<const float> samples, uint32_t source_rate,
                                     const ConverterFactory& factory);

}  // namespace tarvo_voice_core::audio::capture
