/*
 * Asks a running PulseAudio server for its sources and turns a source name into the ALSA device
 * string that records from it. The listing drives its own main loop on the calling thread: the
 * connection becomes ready, the request goes out, and the callback fills a list on the stack until
 * the end mark arrives. Without that mark, the result is an empty list.
 */
#include "audio/pulse_sources.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace tarvo_voice_core::audio::pulse {

namespace {

struct Lista {
  std::vector<Source> sources;
  bool terminada = false;
};

void al_recibir(pa_context*, const pa_source_info* info, int eol, void* datos) {
  auto* lista = static_cast<Lista*>(datos);
  if (eol != 0 || !info) {
    lista->terminada = true;
    return;
  }
  Source s;
  s.name = info->name ? info->name : "";
  s.description = info->description ? info->description : "";
  s.rate = info->sample_spec.rate;
  s.channels = info->sample_spec.channels;
  if (!s.name.empty()) lista->sources.push_back(std::move(s));
}

}  // namespace

std::vector<Source> list_sources() {
  Lista lista;
  pa_mainloop* bucle = pa_mainloop_new();
  if (!bucle) return {};
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(bucle), "tarvo-kelmot");
  // Never start a server of our own: only one that runs already is asked.
  if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    pa_operation* op = nullptr;
    while (!lista.terminada && std::chrono::steady_clock::now() < fin) {
      const pa_context_state_t estado = pa_context_get_state(ctx);
      if (!PA_CONTEXT_IS_GOOD(estado)) break;
      // The request needs a ready context, and op keeps later turns of the loop from sending it
      // again.
      if (estado == PA_CONTEXT_READY && !op) {
        op = pa_context_get_source_info_list(ctx, al_recibir, &lista);
        if (!op) break;
      }
      // Waits at most 50 ms for the server, so the time limit holds.
      pa_mainloop_prepare(bucle, 50'000);
      pa_mainloop_poll(bucle);
      pa_mainloop_dispatch(bucle);
    }
    if (op) {
      // The callback holds a pointer to the local list, so a request still pending must be
      // cancelled before that list goes away.
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    pa_context_disconnect(ctx);
  }
  if (ctx) pa_context_unref(ctx);
  pa_mainloop_free(bucle);
  if (!lista.terminada) return {};
  return std::move(lista.sources);
}

std::optional<std::string> alsa_device_for(const std::string& source_name) {
  if (source_name.empty() || source_name.size() > 256) return std::nullopt;
  for (unsigned char c : source_name) {
    const bool valido = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-' || c == '@' || c == '+' || c == ':';
    if (!valido) return std::nullopt;
  }
  // Nothing is escaped, which is why the check above rejects a quote. The name mic_1 gives
  // pulse:DEVICE="mic_1".
  return "pulse:DEVICE=\"" + source_name + "\"";
}

}  // namespace tarvo_voice_core::audio::pulse
