/*
 * Hands each event to the one stored sink while holding the lock, so a sink must not call install
 * or emit.
 */
#include "logging.h"

#include <mutex>

namespace tarvo_voice_core::logging {

namespace {
std::mutex g_mutex;
Sink g_sink;
}  // namespace

void install(Sink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

void emit(Level level, const std::string& target, const std::string& message) {
  std::lock_guard lock(g_mutex);
  if (g_sink) g_sink(level, target, message);
}

}  // namespace tarvo_voice_core::logging
