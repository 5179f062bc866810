// Linux: every window and the About dialog take the application's icon from the icon theme by
// the app's id. An installed app finds it in hicolor; a build run in place finds the copy that
// the build puts beside the program, in icons/.
#include <gtk/gtk.h>

#include <filesystem>
#include <system_error>

#include "icono.h"

namespace icono {

void preparar(const std::string& id) {
  std::error_code e;
  auto programa = std::filesystem::read_symlink("/proc/self/exe", e);
  if (!e) {
    auto junto = programa.parent_path() / "icons";
    if (std::filesystem::is_directory(junto, e))
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), junto.c_str());
  }
  gtk_window_set_default_icon_name(id.c_str());
}

}  // namespace icono
