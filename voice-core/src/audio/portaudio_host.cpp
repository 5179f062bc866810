// The audio input layer on PortAudio. Initialising PortAudio probes every ALSA device and the
// JACK server, which takes about half a second, so the process opens it once, on the thread that
// first asks (never the main thread: see voice.cpp), and keeps it. PortAudio is not thread safe:
// every call into it holds one lock.
//
// Beside PortAudio's own devices, the host offers the PulseAudio server's sources under their
// descriptions (the names the web view shows), recorded through ALSA's pulse plugin. Those are
// asked of the server at every recording, so a microphone plugged in later is found.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>

#include "audio/capture.h"
#include "audio/pulse_sources.h"

namespace tarvo_voice_core::audio::capture {

namespace {

std::mutex g_pa_mutex;

// ALSA writes a line on standard error for every configured device it cannot open while
// PortAudio enumerates (dozens on a machine without a sound card); the app stays quiet.
void sin_mensajes_de_alsa(const char*, int, const char*, int, const char*, ...) {}

// JACK's client library prints a few lines on standard error whenever no JACK server runs,
// which is the usual case. PortAudio loads it; its message hooks are found by name, so nothing
// here links JACK itself.
void sin_mensajes(const char*) {}
void callar_jack() {
  using Gancho = void (*)(void (*)(const char*));
  for (const char* nombre : {"jack_set_error_function", "jack_set_info_function"})
    if (auto f = reinterpret_cast<Gancho>(dlsym(RTLD_DEFAULT, nombre))) f(sin_mensajes);
}

class PaSession {
 public:
  static std::shared_ptr<PaSession> open(std::string& error) {
    std::lock_guard lock(g_pa_mutex);
    snd_lib_error_set_handler(sin_mensajes_de_alsa);
    callar_jack();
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

  // `alsa` names an ALSA device string to open in place of the PortAudio device.
  PaError open(PaDeviceIndex device, const InputConfig& config, double latency,
               const std::string* alsa = nullptr) {
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = config.channels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = latency;
    PaAlsaStreamInfo info;
    if (alsa) {
      PaAlsa_InitializeStreamInfo(&info);
      info.deviceString = alsa->c_str();
      in.device = paUseHostApiSpecificDeviceSpecification;
      in.hostApiSpecificStreamInfo = &info;
    }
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

// A PulseAudio source, recorded through ALSA's pulse plugin with the source named.
class PulseDevice final : public InputDevice {
 public:
  PulseDevice(std::shared_ptr<PaSession> session, pulse::Source source, std::string alsa)
      : session_(std::move(session)), source_(std::move(source)), alsa_(std::move(alsa)) {}

  Result<std::string> name() const override { return source_.description; }

  Result<InputConfig> default_input_config() const override {
    InputConfig config;
    config.sample_rate = source_.rate >= 8000 && source_.rate <= 384000 ? source_.rate : 48000;
    config.channels = static_cast<uint16_t>(std::clamp<int>(source_.channels, 1, 2));
    return config;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, DataCallback data,
                                                          ErrorCallback error) override {
    if (config.channels == 0 || config.sample_rate == 0)
      return CoreError::audio("configuración sin canales o sin frecuencia");
    auto stream = std::make_unique<PaStreamImpl>(session_, std::move(data), std::move(error));
    const PaError e = stream->open(paNoDevice, config, 0.02, &alsa_);
    if (e != paNoError) return CoreError::audio(texto_pa(e));
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  std::shared_ptr<PaSession> session_;
  pulse::Source source_;
  std::string alsa_;
};

class PaHost final : public AudioHost {
 public:
  // PortAudio's devices, then the PulseAudio sources by description (through ALSA).
  Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override {
    auto session = sesion();
    if (!session) return CoreError::audio(error_);
    std::vector<std::shared_ptr<InputDevice>> out;
    bool hay_pulse = false;
    {
      std::lock_guard lock(g_pa_mutex);
      const PaDeviceIndex n = Pa_GetDeviceCount();
      if (n < 0) return CoreError::audio(texto_pa(n));
      for (PaDeviceIndex i = 0; i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || info->maxInputChannels <= 0) continue;
        out.push_back(std::make_shared<PaDevice>(session, i));
      }
      // ALSA's pulse plugin is opened by name, so a sound server started after PortAudio
      // was opened is reached too.
      hay_pulse = Pa_HostApiTypeIdToHostApiIndex(paALSA) >= 0;
    }
    if (hay_pulse)
      for (auto& s : pulse::list_sources())
        if (auto alsa = pulse::alsa_device_for(s.name); alsa && !s.description.empty())
          out.push_back(std::make_shared<PulseDevice>(session, std::move(s), std::move(*alsa)));
    return out;
  }

  std::shared_ptr<InputDevice> default_input_device() override {
    auto session = sesion();
    if (!session) return nullptr;
    if (auto d = por_omision(session)) return d;
    // No microphone when PortAudio was opened (no sound server yet, nothing plugged in): look
    // again, unless something still records through the open one.
    session.reset();
    session = sesion(/*de_nuevo=*/true);
    return session ? por_omision(session) : nullptr;
  }

 private:
  static std::shared_ptr<InputDevice> por_omision(const std::shared_ptr<PaSession>& session) {
    std::lock_guard lock(g_pa_mutex);
    const PaDeviceIndex i = Pa_GetDefaultInputDevice();
    if (i == paNoDevice || i < 0) return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxInputChannels <= 0) return nullptr;
    return std::make_shared<PaDevice>(session, i);
  }

  // Opened once and kept; a failed opening is tried again at the next recording.
  std::shared_ptr<PaSession> sesion(bool de_nuevo = false) {
    std::lock_guard lock(sesion_mutex_);
    if (de_nuevo && session_ && session_.use_count() == 1) session_.reset();  // closes PortAudio
    if (!session_) session_ = PaSession::open(error_);
    return session_;
  }

  std::mutex sesion_mutex_;
  std::shared_ptr<PaSession> session_;
  std::string error_;
};

}  // namespace

std::shared_ptr<AudioHost> default_host() {
  // Never destroyed: PortAudio stays open until the process ends.
  static auto* host = new std::shared_ptr<AudioHost>(std::make_shared<PaHost>());
  return *host;
}

}  // namespace tarvo_voice_core::audio::capture
