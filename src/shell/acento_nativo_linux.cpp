// Linux: native panels take the accent through one GTK style provider on the whole screen. Web
// content is not styled by GTK, so only dialogs and menus change.
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "acento_nativo.h"

namespace acento_nativo {

void aplicar(const Color& c) {
  GdkScreen* pantalla = gdk_screen_get_default();
  if (pantalla == nullptr) return;
  static GtkCssProvider* proveedor = nullptr;
  if (proveedor == nullptr) {
    proveedor = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(pantalla, GTK_STYLE_PROVIDER(proveedor),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  char color[8];
  std::snprintf(color, sizeof color, "#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
  std::string css =
      std::string("*:selected, selection, menuitem:hover { background-color: ") + color +
      "; }\n"
      "button.suggested-action { background-image: none; background-color: " +
      color + "; border-color: " + color +
      "; }\n"
      "check:checked, radio:checked, switch:checked { background-image: none; background-color: " +
      color + "; border-color: " + color +
      "; }\n"
      "progressbar progress, scale highlight { background-image: none; background-color: " +
      color + "; border-color: " + color + "; }\n";
  gtk_css_provider_load_from_data(proveedor, css.c_str(), -1, nullptr);
}

}  // namespace acento_nativo
