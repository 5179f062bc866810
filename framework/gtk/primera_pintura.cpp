#include "primera_pintura.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "webkit_ptr.h"

namespace marco::gtk {
namespace {

constexpr const char* kManejador = "tarvo_pintura";
constexpr const char* kScript =
    "requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.tarvo_pintura.postMessage('')));";

void al_pintar(WebKitUserContentManager*, gpointer, gpointer) {
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::printf("PRIMERA_PINTURA %lld\n", t.tv_sec * 1000000000LL + t.tv_nsec);
  std::fflush(stdout);
}

}  // namespace

void instalar_primera_pintura(WebKitUserContentManager* ucm, const char* const* permitidas) {
  g_signal_connect(ucm, (std::string("script-message-received::") + kManejador).c_str(),
                   G_CALLBACK(al_pintar), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, kManejador);
  base::GPtr<WebKitUserScript> us(webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                         permitidas, nullptr));
  webkit_user_content_manager_add_script(ucm, us.get());
}

}  // namespace marco::gtk
