/*
 * Turns a microphone's buffers into a clip. Starting picks the device, opens a stream and hands it
 * a callback; from then on the audio thread mixes, measures and stores each buffer in state that
 * recorder and callback own jointly, behind one lock for the level and another for the samples.
 * Stopping clears the flag, destroys the stream, then takes the samples and resamples them, in
 * that order.
 */
#include "audio/capture.h"

#include <cmath>

#include "logging.h"

namespace tarvo_voice_core::audio::capture {

std::vector<float> mix_to_mono(const float* data, size_t len, size_t channels) {
  std::vector<float> mono;
  if (channels == 0) return mono;
  // Rounded up for a short last frame: 5 samples of 2 channels give 3 values, the last being half
  // of the fifth sample.
  mono.reserve((len + channels - 1) / channels);
  const float divisor = static_cast<float>(channels);
  for (size_t i = 0; i < len; i += channels) {
    float suma = 0.0f;
    for (size_t c = 0; c < channels && i + c < len; ++c) suma += data[i + c];
    mono.push_back(suma / divisor);
  }
  return mono;
}

float rms(const std::vector<float>& mono) {
  float suma = 0.0f;
  for (float s : mono) suma += s * s;
  // A divisor of 1 for no samples avoids 0/0, which would give NaN.
  const float n = mono.empty() ? 1.0f : static_cast<float>(mono.size());
  return std::sqrt(suma / n);
}

Result<Recorder> Recorder::start_with_device(const std::optional<std::string>& device_name, bool level_only) {
  std::shared_ptr<AudioHost> host = default_host();
  return start_with_device(*host, device_name, level_only);
}

Result<Recorder> Recorder::start_with_device(AudioHost& host, const std::optional<std::string>& device_name,
                                             bool level_only) {
  std::shared_ptr<InputDevice> device;
  if (device_name) {
    auto devices = host.input_devices();
    if (devices) {
      for (auto& d : devices.value()) {
        auto name = d->name();
        if (name && name.value() == *device_name) {
          device = d;
          break;
        }
      }
    }
  }
  // Reached without a device when no name was given, none bears it or the listing failed, so a
  // vanished microphone falls back to the default one.
  if (!device) device = host.default_input_device();
  if (!device) return CoreError::audio("no hay micrófono disponible");

  auto config = device->default_input_config();
  if (!config) return CoreError::audio("configuración de micrófono: " + config.error().message);
  const uint32_t rate = config->sample_rate;
  const uint16_t channels = config->channels;

  auto shared = std::make_shared<RecorderShared>();
  shared->samples.reserve(static_cast<size_t>(rate) * 30);

  const size_t n_channels = channels;
  // At 48 kHz that is 15,840,000 mono samples; the 30 s reserved above spare the audio thread
  // repeated regrowth in a short recording.
  const size_t cap = static_cast<size_t>(rate) * 330;
  DataCallback data = [shared, n_channels, cap, level_only](const float* buf, size_t len) {
    if (!shared->recording.load()) return;
    std::vector<float> mono = mix_to_mono(buf, len, n_channels);
    const float level = rms(mono);
    {
      std::lock_guard lock(shared->level_mutex);
      shared->level = level;
    }
    if (!level_only) {
      std::lock_guard lock(shared->samples_mutex);
      if (shared->samples.size() < cap)
        shared->samples.insert(shared->samples.end(), mono.begin(), mono.end());
    }
  };
  ErrorCallback on_error = [](const std::string& message) {
    logging::emit(logging::Level::Error, kLogTarget, "error de stream de audio: " + message);
  };

  auto stream = device->build_input_stream({rate, channels}, std::move(data), std::move(on_error));
  if (!stream) return CoreError::audio("no se pudo abrir el micrófono: " + stream.error().message);
  std::unique_ptr<InputStream> s = std::move(stream.value());
  if (auto played = s->play(); !played) {
    s.reset();
    return CoreError::audio("no se pudo iniciar la captura: " + played.error().message);
  }
  return Recorder(std::move(shared), std::move(s), rate, channels);
}

Recorder::~Recorder() { stream_.reset(); }

float Recorder::level() const {
  std::lock_guard lock(shared_->level_mutex);
  return shared_->level;
}

Result<AudioClip> Recorder::stop() && { return std::move(*this).stop(make_soxr_converter); }

Result<AudioClip> Recorder::stop(const ConverterFactory& factory) && {
  shared_->recording.store(false);
  // Destroying the stream ends the callbacks, so nothing is appended after the swap; clearing the
  // flag first makes buffers still arriving return early.
  stream_.reset();
  std::vector<float> samples;
  {
    std::lock_guard lock(shared_->samples_mutex);
    samples.swap(shared_->samples);
  }
  return resample_to_target(samples, sample_rate_, factory);
}

}  // namespace tarvo_voice_core::audio::capture
