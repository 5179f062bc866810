#pragma once
// A fake audio input layer: devices with chosen names, configurations and failures, and
// streams whose buffers the test delivers itself, synchronously.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture.h"

namespace voz_pruebas {

namespace cap = tarvo_voice_core::audio::capture;
using tarvo_voice_core::CoreError;
using tarvo_voice_core::Nothing;
using tarvo_voice_core::Result;

// Runs the audio thread's work in place, so a test sees the microphone open when start returns.
inline void en_el_acto(std::function<void()> trabajo) { trabajo(); }

// What the test sees of the stream that a device opened last.
struct Canal {
  std::mutex m;
  cap::DataCallback data;
  cap::ErrorCallback error;
  bool vivo = false;
  bool sonando = false;
  cap::InputConfig config;

  // Delivers one interleaved buffer, as the audio thread would; false when no stream is open.
  bool entregar(const std::vector<float>& buffer) {
    std::lock_guard lock(m);
    if (!vivo || !data) return false;
    data(buffer.data(), buffer.size());
    return true;
  }
  void fallar(const std::string& mensaje) {
    std::lock_guard lock(m);
    if (vivo && error) error(mensaje);
  }
};

class StreamFalso final : public cap::InputStream {
 public:
  StreamFalso(std::shared_ptr<Canal> canal, std::optional<std::string> error_play)
      : canal_(std::move(canal)), error_play_(std::move(error_play)) {}
  ~StreamFalso() override {
    std::lock_guard lock(canal_->m);
    canal_->vivo = false;
    canal_->sonando = false;
    canal_->data = nullptr;  // releasing frees the callbacks and what they captured
    canal_->error = nullptr;
  }
  Result<Nothing> play() override {
    if (error_play_) return CoreError::audio(*error_play_);
    std::lock_guard lock(canal_->m);
    canal_->sonando = true;
    return Nothing{};
  }

 private:
  std::shared_ptr<Canal> canal_;
  std::optional<std::string> error_play_;
};

class DispositivoFalso final : public cap::InputDevice {
 public:
  std::optional<std::string> nombre;  // none: the description cannot be read
  cap::InputConfig config{48000, 2};
  std::optional<std::string> error_config, error_abrir, error_play;
  std::shared_ptr<Canal> canal = std::make_shared<Canal>();
  int aperturas = 0;

  explicit DispositivoFalso(std::optional<std::string> n, cap::InputConfig c = {48000, 2})
      : nombre(std::move(n)), config(c) {}

  Result<std::string> name() const override {
    if (!nombre) return CoreError::audio("sin descripción");
    return *nombre;
  }
  Result<cap::InputConfig> default_input_config() const override {
    if (error_config) return CoreError::audio(*error_config);
    return config;
  }
  Result<std::unique_ptr<cap::InputStream>> build_input_stream(const cap::InputConfig& c,
                                                               cap::DataCallback data,
                                                               cap::ErrorCallback error) override {
    ++aperturas;
    if (error_abrir) return CoreError::audio(*error_abrir);
    if (c.channels == 0 || c.sample_rate == 0) return CoreError::audio("configuración inválida");
    {
      std::lock_guard lock(canal->m);
      canal->data = std::move(data);
      canal->error = std::move(error);
      canal->vivo = true;
      canal->config = c;
    }
    return std::unique_ptr<cap::InputStream>(std::make_unique<StreamFalso>(canal, error_play));
  }
};

class HostFalso final : public cap::AudioHost {
 public:
  std::vector<std::shared_ptr<DispositivoFalso>> dispositivos;
  std::shared_ptr<DispositivoFalso> por_omision;
  bool falla_enumerar = false;
  int enumeraciones = 0;

  Result<std::vector<std::shared_ptr<cap::InputDevice>>> input_devices() override {
    ++enumeraciones;
    if (falla_enumerar) return CoreError::audio("enumeración");
    return std::vector<std::shared_ptr<cap::InputDevice>>(dispositivos.begin(), dispositivos.end());
  }
  std::shared_ptr<cap::InputDevice> default_input_device() override { return por_omision; }
};

}  // namespace voz_pruebas
