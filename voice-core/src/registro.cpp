/*
 * Calls the current sink with the mutex held, so events reach it one at a time and it must not
 * call emitir or instalar.
 */
#include "registro.h"

#include <mutex>

namespace tarvo_voice_core::registro {

namespace {
std::mutex g_mutex;
Sumidero g_sumidero;
}  // namespace

void instalar(Sumidero sumidero) {
  std::lock_guard lock(g_mutex);
  g_sumidero = std::move(sumidero);
}

void emitir(Nivel nivel, const std::string& target, const std::string& message) {
  std::lock_guard lock(g_mutex);
  if (g_sumidero) g_sumidero(nivel, target, message);
}

}  // namespace tarvo_voice_core::registro
