#pragma once
// The microphones of the PulseAudio server (or PipeWire's PulseAudio service), as the desktop
// names them. The web view lists microphones by these descriptions, while PortAudio only sees
// ALSA's devices; a source found here is recorded through ALSA's pulse plugin with the source
// named, so the microphone the user picked is the one that records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_voice_core::audio::pulse {

struct Source {
  std::string name;         // the server's id, e.g. "alsa_input.usb-…analog-stereo"
  std::string description;  // what the desktop and the web view show
  uint32_t rate = 0;
  uint8_t channels = 0;
};

// The server's sources, in its order; empty when no server answers within about a second.
std::vector<Source> list_sources();

// The ALSA device string that records from the source: "pulse:DEVICE=<name>". None for a name
// that could change the meaning of the string (quotes, commas, braces, blanks, control
// characters…), which then is not offered.
std::optional<std::string> alsa_device_for(const std::string& source_name);

}  // namespace tarvo_voice_core::audio::pulse
