/*
 * Two independent start-up probes, each made of a script injected into the page and a native
 * handler that the script wakes with an empty message. One prints the time of a painted frame, the
 * other saves a picture of the view. Each handler keeps its own static flag for the whole process,
 * so with several views or page loads only the first message counts. The handler names are also
 * written out inside the script texts, and both spellings must agree or the message never arrives.
 */
#include "primera_pintura.h"

#include <cairo.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "webkit_ptr.h"

namespace marco::gtk {
namespace {

constexpr const char* kManejador = "tarvo_pintura";
// An animation callback runs before its frame is painted. The second, nested callback runs at the
// start of the next frame, when the first has had its turn to paint.
constexpr const char* kScript =
    "requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.tarvo_pintura.postMessage('')));";

void al_pintar(WebKitUserContentManager*, gpointer, gpointer) {
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Seconds and nanoseconds join into one count: 12 s and 345 ns print as 12000000345.
  std::printf("PRIMERA_PINTURA %lld\n", t.tv_sec * 1000000000LL + t.tv_nsec);
  // Standard output into a pipe is buffered in blocks, so without the flush a reader would get the
  // line late.
  std::fflush(stdout);
}

}  // namespace

void instalar_primera_pintura(WebKitUserContentManager* ucm, const char* const* permitidas,
                              const char* selector) {
  // The signal is connected before the handler is registered, so no message can arrive unheard.
  g_signal_connect(ucm, (std::string("script-message-received::") + kManejador).c_str(),
                   G_CALLBACK(al_pintar), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, kManejador);
  // With a selector, one frame after another is looked at until the element is there; the
  // selector travels as a JSON string, never as code.
  std::string script = kScript;
  if (selector != nullptr && *selector != '\0') {
    // Quotes and non-ASCII characters come out escaped, and invalid UTF-8 is replaced instead of
    // throwing.
    const std::string texto =
        nlohmann::json(selector).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // The first look happens at once, later ones once per frame. On a match the two-frame wait
    // still runs, so the time covers a frame that could include the element.
    script = "(() => { const sel = " + texto + "; const mirar = () => { if (document.querySelector(sel)) { " +
             kScript + " } else { requestAnimationFrame(mirar); } }; mirar(); })();";
  }
  base::GPtr<WebKitUserScript> us(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                         permitidas, nullptr));
  webkit_user_content_manager_add_script(ucm, us.get());
}

namespace {

constexpr const char* kManejadorCaptura = "tarvo_primer_cuadro";
// Runs at document start, before the page's own scripts: one animation frame after another until
// the root element is there, then notes what that frame paints and asks for the picture.
constexpr const char* kScriptCaptura =
    "(() => { const mirar = () => { const r = document.getElementById('root');"
    " if (!r || !document.styleSheets.length) return requestAnimationFrame(mirar);"
    " window.__primerCuadro = getComputedStyle(r, '::before').backgroundColor;"
    " window.webkit.messageHandlers.tarvo_primer_cuadro.postMessage(''); };"
    " requestAnimationFrame(mirar); })();";

void al_capturar(GObject* vista, GAsyncResult* res, gpointer datos) {
  // Takes over the copied path, so it is freed on the failure return too.
  std::unique_ptr<char, decltype(&g_free)> ruta(static_cast<char*>(datos), g_free);
  GError* error = nullptr;
  cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(vista), res, &error);
  if (!s) {
    std::fprintf(stderr, "captura del primer cuadro: %s\n", error ? error->message : "sin imagen");
    g_clear_error(&error);
    return;
  }
  cairo_surface_write_to_png(s, ruta.get());
  cairo_surface_destroy(s);
}

void al_primer_cuadro(WebKitUserContentManager*, gpointer, gpointer datos) {
  static bool hecho = false;
  if (hecho) return;
  // Set before the snapshot is requested: a message that comes while it is pending starts no
  // second one, and a failed snapshot isn't retried.
  hecho = true;
  auto* vista = WEBKIT_WEB_VIEW(datos);
  const char* ruta = static_cast<const char*>(g_object_get_data(G_OBJECT(vista), kManejadorCaptura));
  // The snapshot finishes later, so it carries its own copy of the path instead of the string tied
  // to the view.
  webkit_web_view_get_snapshot(vista, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               al_capturar, g_strdup(ruta));
}

}  // namespace

void instalar_captura_primera(WebKitWebView* vista, const char* ruta) {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(vista);
  g_object_set_data_full(G_OBJECT(vista), kManejadorCaptura, g_strdup(ruta), g_free);
  // Connecting through the view drops the handler when the view is destroyed, so a content manager
  // that outlives it can't call back with a dangling pointer.
  g_signal_connect_object(ucm, (std::string("script-message-received::") + kManejadorCaptura).c_str(),
                          G_CALLBACK(al_primer_cuadro), vista, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler(ucm, kManejadorCaptura);
  const char* propias[] = {"tarvo://app/*", nullptr};
  base::GPtr<WebKitUserScript> us(webkit_user_script_new(kScriptCaptura, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, propias,
                                                         nullptr));
  webkit_user_content_manager_add_script(ucm, us.get());
}

}  // namespace marco::gtk
