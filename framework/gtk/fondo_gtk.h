#pragma once
// The colour a window shows before its page has painted (fondo_gtk.cpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marco::gtk {

// Exactly "#rrggbb".
std::optional<GdkRGBA> color_exacto(std::string_view t);

// The colour under "colors" → `clave_color` of a stored look record (JSON), when it is "#rrggbb".
std::optional<GdkRGBA> fondo_del_registro(std::string_view registro, std::string_view clave_color);

// The value a page keeps under `clave` in the local storage files under `carpeta`, if any.
std::optional<std::string> valor_guardado(const std::filesystem::path& carpeta, const char* clave);

// Puts the colour on a new window (before it is realized) and its web view.
void aplicar_fondo(GtkWidget* ventana, WebKitWebView* vista, const GdkRGBA& c);

}  // namespace marco::gtk
