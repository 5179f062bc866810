#pragma once
// A private PulseAudio server for tests: its default source is a 440 Hz tone of amplitude 0.5,
// paced in real time, reached by PortAudio through ALSA's pulse plugin. Nothing of the
// machine's own sound set-up is touched.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "carpeta_temporal.h"

extern char** environ;

namespace voz_pruebas {

// Runs with a private runtime folder: no PulseAudio server of the machine is reached, and the
// pulse client never starts one of its own.
class EntornoPrivado {
 public:
  EntornoPrivado() {
    for (const char* v : {"XDG_RUNTIME_DIR", "HOME", "PULSE_SERVER", "PULSE_CLIENTCONFIG"}) {
      const char* x = std::getenv(v);
      guardado_.emplace_back(v, x ? std::optional<std::string>(x) : std::nullopt);
    }
    CarpetaTemporal::escribir(carpeta_ / "client.conf", "autospawn = no\n");
    setenv("XDG_RUNTIME_DIR", carpeta_.ruta().c_str(), 1);
    setenv("HOME", carpeta_.ruta().c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (carpeta_ / "client.conf").c_str(), 1);
    unsetenv("PULSE_SERVER");
  }
  ~EntornoPrivado() {
    for (auto& [v, x] : guardado_) x ? setenv(v.c_str(), x->c_str(), 1) : unsetenv(v.c_str());
  }
  const CarpetaTemporal& carpeta() const { return carpeta_; }

 private:
  CarpetaTemporal carpeta_;
  std::vector<std::pair<std::string, std::optional<std::string>>> guardado_;
};

inline bool hay_programa(const char* nombre) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (access((std::string(dir) + nombre).c_str(), X_OK) == 0) return true;
  return false;
}

inline bool hay_tarjeta_de_sonido() { return access("/dev/snd", F_OK) == 0; }

// A PulseAudio server of our own whose default source is a 440 Hz tone of amplitude 0.5.
class PulsePrivado {
 public:
  // `mas` adds lines to the server's start-up script (more sources…).
  explicit PulsePrivado(const std::filesystem::path& dir, const std::string& mas = "") {
    CarpetaTemporal::escribir(dir / "test.pa",
                              "load-module module-native-protocol-unix auth-anonymous=1\n"
                              "load-module module-null-sink sink_name=vsink rate=48000 channels=1\n"
                              "load-module module-sine-source source_name=sine440 rate=48000 frequency=440\n"
                              "set-default-sink vsink\n"
                              "set-default-source sine440\n" +
                                  mas);
    const std::string script = (dir / "test.pa").string();
    const std::string log = "file:" + (dir / "pulse.log").string();
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "-F",
                                     script,
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disable-shm=yes",
                                     "--log-target=" + log};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // Ready once its socket answers.
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      if (std::filesystem::exists(dir / "pulse" / "native")) {
        listo_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~PulsePrivado() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  bool listo() const { return listo_; }

 private:
  pid_t pid_ = -1;
  bool listo_ = false;
};

}  // namespace voz_pruebas
