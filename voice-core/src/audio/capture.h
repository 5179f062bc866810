#pragma once
// Microphone capture: a recorder opens an input stream on the chosen or default microphone,
// mixes each buffer to mono on the audio thread, keeps the buffer's level for the meter and
// the samples (at most 330 s) for the transcript. `stop` hands them over at 16 kHz.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/clip.h"
#include "audio/resample.h"
#include "error.h"

namespace tarvo_voice_core::audio::capture {

inline constexpr const char* kLogTarget = "tarvo_voice_core::audio::capture";

// ---- The audio input layer this module needs (one PortAudio implementation, fakes in tests).

struct InputConfig {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
};

// Interleaved 32-bit float samples of one buffer, called on the audio thread.
using DataCallback = std::function<void(const float* data, size_t len)>;
using ErrorCallback = std::function<void(const std::string& message)>;

// A built input stream. Destroying it releases it: the stream stops and its callbacks, with
// what they captured, are freed.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Result<Nothing> play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual Result<std::string> name() const = 0;
  virtual Result<InputConfig> default_input_config() const = 0;
  // Always delivers 32-bit floats; refuses a configuration with no channels or a zero rate.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                                  DataCallback data, ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The devices that support input, in the host's order.
  virtual Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() = 0;
  virtual std::shared_ptr<InputDevice> default_input_device() = 0;
};

// The default host: PortAudio (ALSA, and PulseAudio through ALSA's pulse plugin), one for the
// whole process, kept open once opened.
std::shared_ptr<AudioHost> default_host();

// ---- The recorder.

// State shared by the recorder and the stream's callback.
struct RecorderShared {
  std::mutex level_mutex;
  float level = 0.0f;
  std::mutex samples_mutex;
  std::vector<float> samples;
  std::atomic<bool> recording{true};
};

// Mono mix of one interleaved buffer: each frame's samples summed in channel order and divided
// by the full channel count (also for a short last frame).
std::vector<float> mix_to_mono(const float* data, size_t len, size_t channels);
// Root mean square of mono samples (0 for none).
float rms(const std::vector<float>& mono);

class Recorder {
 public:
  static Result<Recorder> start_with_device(const std::optional<std::string>& device_name, bool level_only);
  static Result<Recorder> start_with_device(AudioHost& host, const std::optional<std::string>& device_name,
                                            bool level_only);

  Recorder(Recorder&&) noexcept = default;
  Recorder& operator=(Recorder&&) noexcept = default;
  ~Recorder();  // releases the stream; kept samples are discarded

  float level() const;
  // Ends the capture and returns what was kept, at 16 kHz. Consumes the recorder.
  Result<AudioClip> stop() &&;
  Result<AudioClip> stop(const ConverterFactory& factory) &&;

  uint32_t sample_rate() const { return sample_rate_; }
  uint16_t channels() const { return channels_; }

 private:
  Recorder(std::shared_ptr<RecorderShared> shared, std::unique_ptr<InputStream> stream, uint32_t rate,
           uint16_t channels)
      : shared_(std::move(shared)), stream_(std::move(stream)), sample_rate_(rate), channels_(channels) {}

  std::shared_ptr<RecorderShared> shared_;
  std::unique_ptr<InputStream> stream_;
  uint32_t sample_rate_ = 0;
  uint16_t channels_ = 0;
};

}  // namespace tarvo_voice_core::audio::capture
