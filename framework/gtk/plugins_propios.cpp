// The framework's own plugin commands: event bookkeeping and the few window and app calls a page
// makes on itself. One row per "plugin|action"; each runs on the main thread for the calling
// window and answers the call.
#include <algorithm>
#include <string_view>

#include "aplicacion_gtk.h"

namespace marco::gtk {
namespace {

using Hacer = void (*)(AplicacionGtk&, Ventana&, Llamada&);

struct Accion {
  std::string_view plugin;
  std::string_view accion;
  Hacer hacer;
};

GtkWindow* ventana_de(Ventana& v) { return GTK_WINDOW(v.ventana); }

// The event name of an event call, or null after answering its error.
const nlohmann::json* texto_de(Llamada& ll, const char* clave) {
  auto it = ll.args.find(clave);
  if (it == ll.args.end() || !it->is_string()) {
    ll.respuesta->error(error_argumento(clave, ll.comando, "falta el texto"));
    return nullptr;
  }
  return &*it;
}

void oir(Ventana& v, Llamada& ll, int cambio) {
  const nlohmann::json* ev = texto_de(ll, "event");
  if (!ev) return;
  int& n = v.oyentes[ev->get<std::string>()];
  n = std::max(0, n + cambio);
  ll.respuesta->ok(nullptr);
}

nlohmann::json carga_de(const Llamada& ll) {
  auto p = ll.args.find("payload");
  return p == ll.args.end() ? nlohmann::json(nullptr) : *p;
}

const Accion kAcciones[] = {
    {"event", "listen", [](AplicacionGtk&, Ventana& v, Llamada& ll) { oir(v, ll, +1); }},
    {"event", "unlisten", [](AplicacionGtk&, Ventana& v, Llamada& ll) { oir(v, ll, -1); }},
    {"event", "emit",
     [](AplicacionGtk& app, Ventana&, Llamada& ll) {
       const nlohmann::json* ev = texto_de(ll, "event");
       if (!ev) return;
       for (const auto& e : app.etiquetas()) app.emitir(e, ev->get<std::string>(), carga_de(ll));
       ll.respuesta->ok(nullptr);
     }},
    {"event", "emit_to",
     [](AplicacionGtk& app, Ventana&, Llamada& ll) {
       const nlohmann::json* ev = texto_de(ll, "event");
       if (!ev) return;
       const nlohmann::json* destino = texto_de(ll, "target");
       if (!destino) return;
       app.emitir(destino->get<std::string>(), ev->get<std::string>(), carga_de(ll));
       ll.respuesta->ok(nullptr);
     }},
    {"window", "destroy",
     [](AplicacionGtk& app, Ventana&, Llamada& ll) {
       ll.respuesta->ok(nullptr);
       poner_en_principal([&app, e = ll.ventana] { app.destruir(e); });
     }},
    {"window", "is_focused",
     [](AplicacionGtk& app, Ventana&, Llamada& ll) { ll.respuesta->ok(app.enfocada(ll.ventana)); }},
    {"window", "title",
     [](AplicacionGtk&, Ventana& v, Llamada& ll) {
       const char* titulo = gtk_window_get_title(ventana_de(v));
       ll.respuesta->ok(titulo ? titulo : "");
     }},
    {"window", "is_maximized",
     [](AplicacionGtk&, Ventana& v, Llamada& ll) {
       ll.respuesta->ok(static_cast<bool>(gtk_window_is_maximized(ventana_de(v))));
     }},
    {"window", "internal_toggle_maximize",
     [](AplicacionGtk&, Ventana& v, Llamada& ll) {
       if (gtk_window_is_maximized(ventana_de(v)))
         gtk_window_unmaximize(ventana_de(v));
       else
         gtk_window_maximize(ventana_de(v));
       ll.respuesta->ok(nullptr);
     }},
    {"window", "start_dragging",
     [](AplicacionGtk&, Ventana& v, Llamada& ll) {
       // Starts a move from where the pointer is now; fails quietly without a pointer.
       GdkDisplay* d = gtk_widget_get_display(v.ventana);
       GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
       GdkDevice* puntero = seat ? gdk_seat_get_pointer(seat) : nullptr;
       if (puntero) {
         int x = 0, y = 0;
         gdk_device_get_position(puntero, nullptr, &x, &y);
         gtk_window_begin_move_drag(ventana_de(v), 1, x, y, GDK_CURRENT_TIME);
       }
       ll.respuesta->ok(nullptr);
     }},
    {"app", "name",
     [](AplicacionGtk& app, Ventana&, Llamada& ll) { ll.respuesta->ok(app.manifiesto().paquete.nombre); }},
    {"app", "version",
     [](AplicacionGtk& app, Ventana&, Llamada& ll) { ll.respuesta->ok(app.manifiesto().paquete.version); }},
    {"app", "identifier",
     [](AplicacionGtk& app, Ventana&, Llamada& ll) {
       ll.respuesta->ok(app.manifiesto().identidad.identificador);
     }},
    {"app", "supports_multiple_windows",
     [](AplicacionGtk&, Ventana&, Llamada& ll) { ll.respuesta->ok(true); }},
};

}  // namespace

bool plugin_propio(AplicacionGtk& app, Ventana& v, const std::string& plugin, const std::string& accion,
                   Llamada& ll) {
  for (const auto& a : kAcciones) {
    if (a.plugin == plugin && a.accion == accion) {
      a.hacer(app, v, ll);
      return true;
    }
  }
  return false;
}

}  // namespace marco::gtk
