// Where the desktop wants a window's buttons. The page draws them in its top bar (the window has
// no title bar of its own), so it gets GTK's decoration layout ("appmenu:close",
// "close,minimize,maximize:"…) at document start, and again whenever the desktop changes it.
#include "../puente.h"
#include "aplicacion_gtk.h"

namespace marco::gtk {
namespace {

std::string layout_actual() {
  GtkSettings* ajustes = gtk_settings_get_default();
  if (!ajustes) return "";
  char* crudo = nullptr;
  g_object_get(ajustes, "gtk-decoration-layout", &crudo, nullptr);
  GTexto valor(crudo);
  return valor ? valor.get() : "";
}

void al_cambiar_layout(GObject*, GParamSpec*, gpointer) {
  if (!g_app) return;
  const std::string layout = layout_actual();
  for (const auto& e : g_app->etiquetas()) g_app->emitir(e, kEventoBotonesVentana, layout);
}

}  // namespace

std::string script_botones_ventana() {
  return script_global_congelado("__TARVO_DECORATION__", nlohmann::json{{"layout", layout_actual()}});
}

void seguir_botones_ventana() {
  if (GtkSettings* ajustes = gtk_settings_get_default())
    g_signal_connect(ajustes, "notify::gtk-decoration-layout", G_CALLBACK(al_cambiar_layout), nullptr);
}

}  // namespace marco::gtk
