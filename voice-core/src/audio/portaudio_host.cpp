// The audio input layer on PortAudio. PortAudio's own initialisation is reference counted and
// not thread safe, so it is guarded here and every host, device and stream holds a reference:
// a new recording re-enumerates the devices whenever nothing else holds PortAudio open.
#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>

#include "audio/capture.h"

namespace tarvo_voice_core::audio::capture {

namespace {

std::mutex g_pa_mutex;

// ALSA writes a line on standard error for every configured device it cannot open while
// PortAudio enumerates (dozens on a machine without a sound card); the app stays quiet.
void sin_mensajes_de_alsa(const char*, int, const char*, int, const char*, ...) {}

class PaSession {
 public:
  static std::shared_ptr<PaSession> open(std::string& error) {
    std::lock_guard lock(g_pa_mutex);
    snd_lib_error_set_handler(sin_mensajes_de_alsa);
    const PaError e = Pa_Initialize();
    if (e != paNoError) {
      error = Pa_GetErrorText(e);
      return nullptr;
    }
    return std::shared_ptr<PaSession>(new PaSession);
  }
  ~PaSession() {
    std::lock_guard lock(g_pa_mutex);
    Pa_Terminate();
  }

 private:
  PaSession() = default;
};

std::string texto_pa(PaError e) {
  const char* t = Pa_GetErrorText(e);
  return t ? t : "error de PortAudio";
}

class PaStreamImpl final : public InputStream {
 public:
  PaStreamImpl(std::shared_ptr<PaSession> session, DataCallback data, ErrorCallback error)
      : session_(std::move(session)), data_(std::move(data)), error_(std::move(error)) {}

  ~PaStreamImpl() override {
    if (stream_) {
      std::lock_guard lock(g_pa_mutex);
      Pa_CloseStream(stream_);  // aborts an active stream and waits for the callback to end
    }
  }

  PaError open(PaDeviceIndex device, const InputConfig& config, double latency) {
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = config.channels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = latency;
    channels_ = config.channels;
    std::lock_guard lock(g_pa_mutex);
    return Pa_OpenStream(&stream_, &in, nullptr, config.sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                         &PaStreamImpl::callback, this);
  }

  Result<Nothing> play() override {
    PaError e;
    {
      std::lock_guard lock(g_pa_mutex);
      e = Pa_StartStream(stream_);
    }
    if (e != paNoError) return CoreError::audio(texto_pa(e));
    return Nothing{};
  }

 private:
  static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags flags, void* user) {
    auto* self = static_cast<PaStreamImpl*>(user);
    try {
      if (flags & paInputOverflow) self->error_("desborde de entrada");
      if (input) self->data_(static_cast<const float*>(input), static_cast<size_t>(frames) * self->channels_);
    } catch (...) {
      // Nothing may escape into PortAudio's thread; the buffer is lost.
    }
    return paContinue;
  }

  std::shared_ptr<PaSession> session_;
  DataCallback data_;
  ErrorCallback error_;
  PaStream* stream_ = nullptr;
  size_t channels_ = 1;
};

class PaDevice final : public InputDevice {
 public:
  PaDevice(std::shared_ptr<PaSession> session, PaDeviceIndex index)
      : session_(std::move(session)), index_(index) {}

  Result<std::string> name() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info || !info->name) return CoreError::audio("dispositivo sin descripción");
    return std::string(info->name);
  }

  // PortAudio has no "default configuration": the device's default rate, and at most two
  // channels. ALSA's virtual devices report up to 128 channels, and mixing those down would
  // divide the voice by the channel count.
  Result<InputConfig> default_input_config() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return CoreError::audio("dispositivo inexistente");
    if (info->maxInputChannels <= 0) return CoreError::audio("el dispositivo no tiene entradas");
    const double rate = info->defaultSampleRate;
    if (!(rate >= 1.0 && rate <= 1'000'000.0)) return CoreError::audio("frecuencia de muestreo inválida");
    InputConfig config;
    config.sample_rate = static_cast<uint32_t>(std::lround(rate));
    config.channels = static_cast<uint16_t>(std::min(info->maxInputChannels, 2));
    if (config.channels == 2 && !soporta(config)) config.channels = 1;
    return config;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, DataCallback data,
                                                          ErrorCallback error) override {
    if (config.channels == 0 || config.sample_rate == 0)
      return CoreError::audio("configuración sin canales o sin frecuencia");
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return CoreError::audio("dispositivo inexistente");
    auto stream = std::make_unique<PaStreamImpl>(session_, std::move(data), std::move(error));
    const PaError e = stream->open(index_, config, info->defaultLowInputLatency);
    if (e != paNoError) return CoreError::audio(texto_pa(e));
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  bool soporta(const InputConfig& config) const {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    PaStreamParameters in{};
    in.device = index_;
    in.channelCount = config.channels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = info ? info->defaultLowInputLatency : 0.0;
    std::lock_guard lock(g_pa_mutex);
    return Pa_IsFormatSupported(&in, nullptr, config.sample_rate) == paFormatIsSupported;
  }

  std::shared_ptr<PaSession> session_;
  PaDeviceIndex index_;
};

class PaHost final : public AudioHost {
 public:
  Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override {
    auto session = sesion();
    if (!session) return CoreError::audio(error_);
    const PaDeviceIndex n = Pa_GetDeviceCount();
    if (n < 0) return CoreError::audio(texto_pa(n));
    std::vector<std::shared_ptr<InputDevice>> out;
    for (PaDeviceIndex i = 0; i < n; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info && info->maxInputChannels > 0) out.push_back(std::make_shared<PaDevice>(session, i));
    }
    return out;
  }

  std::shared_ptr<InputDevice> default_input_device() override {
    auto session = sesion();
    if (!session) return nullptr;
    const PaDeviceIndex i = Pa_GetDefaultInputDevice();
    if (i == paNoDevice || i < 0) return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxInputChannels <= 0) return nullptr;
    return std::make_shared<PaDevice>(session, i);
  }

 private:
  std::shared_ptr<PaSession> sesion() {
    if (!session_) session_ = PaSession::open(error_);
    return session_;
  }

  std::shared_ptr<PaSession> session_;
  std::string error_;
};

}  // namespace

std::shared_ptr<AudioHost> default_host() { return std::make_shared<PaHost>(); }

}  // namespace tarvo_voice_core::audio::capture
