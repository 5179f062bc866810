#pragma once
// A tiny logging facade: events with a level, a target and a message. No sink is installed by
// the app, so events are dropped; tests install one to see them.

#include <functional>
#include <string>

namespace tarvo_voice_core::registro {

enum class Nivel { Error, Warn, Info, Debug };

using Sumidero = std::function<void(Nivel, const std::string& target, const std::string& message)>;

// Replaces the sink (an empty function removes it).
void instalar(Sumidero sumidero);
void emitir(Nivel nivel, const std::string& target, const std::string& message);

}  // namespace tarvo_voice_core::registro
