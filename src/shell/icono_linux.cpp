// Linux: every window and the About dialog take the application's icon from the icon theme by
// the app's id. An installed app finds it in hicolor; a build run in place finds the copy that
// the build puts beside the program, in icons/.
#include <gtk/gtk.h>

#include <filesystem>
#include <system_error>

#include "icono.h"

namespace icono {
namespace {

// A window takes the default icon when it is realized: every size the theme has (eight, up to
// 512 px) is read and decoded and the ones that fit go to the X server, tens of milliseconds.
// Named once the first window is on screen, the icon stays off its way there; the windows
// already up get it by name (a default named later reaches only windows that had one before).
gboolean nombrar(gpointer datos) {
  auto* id = static_cast<std::string*>(datos);
  gtk_window_set_default_icon_name(id->c_str());
  GList* ventanas = gtk_window_list_toplevels();
  for (GList* l = ventanas; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL && !gtk_window_get_icon(w) &&
        !gtk_window_get_icon_name(w))
      gtk_window_set_icon_name(w, id->c_str());
  }
  g_list_free(ventanas);
  return G_SOURCE_REMOVE;
}

}  // namespace

void preparar(const std::string& id) {
  std::error_code e;
  auto programa = std::filesystem::read_symlink("/proc/self/exe", e);
  if (!e) {
    auto junto = programa.parent_path() / "icons";
    if (std::filesystem::is_directory(junto, e))
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), junto.c_str());
  }
  g_idle_add_full(G_PRIORITY_LOW, nombrar, new std::string(id),
                  [](gpointer datos) { delete static_cast<std::string*>(datos); });
}

}  // namespace icono
