#pragma once
// A tiny logging facade: events with a level, a target and a message. No sink is installed by
// the app, so events are dropped; tests install one to see them.

#include <functional>
#include <string>

namespace tarvo_voice_core::logging {

enum class Level { Error, Warn, Info, Debug };

using Sink = std::function<void(Level, const std::string& target, const std::string& message)>;

// Replaces the sink (an empty function removes it).
void install(Sink sink);
void emit(Level level, const std::string& target, const std::string& message);

}  // namespace tarvo_voice_core::logging
