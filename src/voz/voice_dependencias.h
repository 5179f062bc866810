#pragma once
// What local dictation reaches outside itself: the audio input layer, the loading of a speech
// engine and the dictation app's folder. The app uses the real ones; tests hand in fakes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture.h"
#include "error.h"
#include "stt/stt.h"

namespace voice {

using CargarMotor = std::function<tarvo_voice_core::Result<std::unique_ptr<tarvo_voice_core::stt::SttEngine>>(
    const std::filesystem::path& model_path, const std::string& name)>;

// Runs a piece of work on the thread that opens microphones.
using EnHiloDeAudio = std::function<void(std::function<void()>)>;

struct Dependencias {
  // None: PortAudio, opened on the audio thread by the first recording and kept for the process.
  std::shared_ptr<tarvo_voice_core::audio::capture::AudioHost> host;
  // None: the audio thread of the process, so a start never waits for the microphone. Tests
  // run the work in place, or hold it to run it later.
  EnHiloDeAudio en_hilo_de_audio;
  // None: whisper.cpp.
  CargarMotor cargar;
  // None: the dictation app's folder from the environment.
  std::function<std::optional<std::filesystem::path>()> carpeta_voice;
  // None: this computer's memory (it picks the default model).
  std::function<std::optional<uint64_t>()> memoria;
};

}  // namespace voice
