// The framework's own plugin commands: event bookkeeping, the few window and app calls a page
// makes on itself, and reading an image from the desktop clipboard. One row per "plugin|action";
// each runs on the main thread for the calling window and answers the call (the clipboard's row
// answers later, once GTK has the image).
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

// The application menu as a pop-up menu under the page's menu button, right-aligned with it: "x",
// "y", "width" and "height" are the button's rectangle in the page (CSS pixels). One menu per
// window, built on first use from the menu bar's model and attached to the window, whose actions
// it reaches.
void abrir_menu_de_la_app(AplicacionGtk& app, Ventana& v, const nlohmann::json& args) {
  GMenuModel* modelo = gtk_application_get_menubar(app.gtk());
  GdkWindow* destino = gtk_widget_get_window(GTK_WIDGET(v.vista));
  if (!modelo || !destino) return;
  constexpr const char* kClave = "tarvo-menu-de-la-app";
  auto* menu = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(v.ventana), kClave));
  if (!menu) {
    menu = gtk_menu_new_from_model(modelo);
    gtk_menu_attach_to_widget(GTK_MENU(menu), v.ventana, nullptr);
    g_object_set_data(G_OBJECT(v.ventana), kClave, menu);
  }
  auto numero = [&](const char* k) {
    auto it = args.find(k);
    return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  const double zoom = webkit_web_view_get_zoom_level(v.vista);
  auto px = [&](const char* k) { return static_cast<int>(numero(k) * zoom); };
  GdkRectangle r{px("x"), px("y"), std::max(1, px("width")), std::max(1, px("height"))};
  gtk_menu_popup_at_rect(GTK_MENU(menu), destino, &r, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_EAST,
                         nullptr);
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
    {"window", "minimize",
     [](AplicacionGtk&, Ventana& v, Llamada& ll) {
       gtk_window_iconify(ventana_de(v));
       ll.respuesta->ok(nullptr);
     }},
    {"window", "close",
     [](AplicacionGtk&, Ventana& v, Llamada& ll) {
       // As the window manager's close: the page may still answer the close request.
       ll.respuesta->ok(nullptr);
       gtk_window_close(ventana_de(v));
     }},
    {"menu", "popup",
     [](AplicacionGtk& app, Ventana& v, Llamada& ll) {
       abrir_menu_de_la_app(app, v, ll.args);
       ll.respuesta->ok(nullptr);
     }},
    {"window", "start_dragging",
     [](AplicacionGtk&, Ventana& v, Llamada& ll) {
       // Starts a move from where the pointer is now, while its first button is still down: a
       // click that was already released by the time the call arrives moves nothing.
       GdkWindow* g = gtk_widget_get_window(v.ventana);
       GdkDisplay* d = gtk_widget_get_display(v.ventana);
       GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
       GdkDevice* puntero = seat ? gdk_seat_get_pointer(seat) : nullptr;
       if (g && puntero) {
         int x = 0, y = 0;
         GdkModifierType estado{};
         gdk_device_get_position(puntero, nullptr, &x, &y);
         gdk_window_get_device_position(g, puntero, nullptr, nullptr, &estado);
         if (estado & GDK_BUTTON1_MASK) gtk_window_begin_move_drag(ventana_de(v), 1, x, y, GDK_CURRENT_TIME);
       }
       ll.respuesta->ok(nullptr);
     }},
    {"clipboard", "read_image",
     [](AplicacionGtk&, Ventana& v, Llamada& ll) { leer_imagen_del_portapapeles(v, ll); }},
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
