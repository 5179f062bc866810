// The colour a window shows before its page has painted: the background of the look the page
// keeps in its local storage, read once at start from the web view's own storage file, so no
// frame of a start shows black, grey or white in a dark look. It goes to three places: the X
// window's own background (filled by the server the moment the window maps), the GTK window's
// (what GTK draws before the web view's first frame) and the web view's (before the page paints).
#include "fondo_gtk.h"

#include <sqlite3.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

namespace marco::gtk {
namespace {

constexpr const char* kColor = "tarvo-fondo";

int canal(double v) { return static_cast<int>(std::lround(v * 255)); }

// The stored value: UTF-16 in a blob (as WebKit keeps it) or text. Only its ASCII matters here.
std::string valor_de(sqlite3_stmt* st) {
  if (sqlite3_column_type(st, 0) == SQLITE_TEXT)
    return reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(st, 0));
  int n = sqlite3_column_bytes(st, 0);
  std::string r;
  r.reserve(n / 2);
  for (int i = 0; i + 1 < n; i += 2) {
    unsigned u = b[i] | (b[i + 1] << 8);
    r += u < 0x80 ? static_cast<char>(u) : '?';
  }
  return r;
}

std::optional<std::string> leer_clave(const std::filesystem::path& base, const char* clave) {
  sqlite3* db = nullptr;
  std::optional<std::string> r;
  if (sqlite3_open_v2(base.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM ItemTable WHERE key = ?", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, clave, -1, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) r = valor_de(st);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return r;
}

void fondo_x(GtkWidget* ventana, const GdkRGBA& c) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* g = gtk_widget_get_window(ventana);
  GdkDisplay* d = gtk_widget_get_display(ventana);
  if (!g || !GDK_IS_X11_DISPLAY(d)) return;
  unsigned long pixel = (static_cast<unsigned long>(canal(c.red)) << 16) |
                        (static_cast<unsigned long>(canal(c.green)) << 8) | canal(c.blue);
  if (gdk_visual_get_depth(gdk_window_get_visual(g)) == 32) pixel |= 0xff000000UL;
  gdk_x11_display_error_trap_push(d);
  XSetWindowBackground(GDK_DISPLAY_XDISPLAY(d), GDK_WINDOW_XID(g), pixel);
  gdk_x11_display_error_trap_pop_ignored(d);
#else
  (void)ventana;
  (void)c;
#endif
}

void al_realizar(GtkWidget* ventana, gpointer) {
  auto* c = static_cast<GdkRGBA*>(g_object_get_data(G_OBJECT(ventana), kColor));
  if (c) fondo_x(ventana, *c);
}

}  // namespace

std::optional<GdkRGBA> color_exacto(std::string_view t) {
  if (t.size() != 7 || t[0] != '#') return std::nullopt;
  for (size_t i = 1; i < t.size(); ++i)
    if (!g_ascii_isxdigit(t[i])) return std::nullopt;
  GdkRGBA c{};
  if (!gdk_rgba_parse(&c, std::string(t).c_str())) return std::nullopt;
  return c;
}

std::optional<GdkRGBA> fondo_del_registro(std::string_view registro, std::string_view clave_color) {
  auto j = nlohmann::json::parse(registro, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto colores = j.find("colors");
  if (colores == j.end() || !colores->is_object()) return std::nullopt;
  auto c = colores->find(std::string(clave_color));
  if (c == colores->end() || !c->is_string()) return std::nullopt;
  return color_exacto(c->get_ref<const std::string&>());
}

std::optional<std::string> valor_guardado(const std::filesystem::path& carpeta, const char* clave) {
  // Each origin's local storage is one SQLite file ("localstorage.sqlite3" under a folder per
  // origin, or "<origin>.localstorage" in older WebKits); the app's pages have one origin.
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(carpeta, ec), fin;
  for (; !ec && it != fin; it.increment(ec)) {
    if (it.depth() > 5) {
      it.disable_recursion_pending();
      continue;
    }
    const auto& p = it->path();
    if (!it->is_regular_file(ec)) continue;
    if (p.filename() != "localstorage.sqlite3" && p.extension() != ".localstorage") continue;
    if (auto v = leer_clave(p, clave)) return v;
  }
  return std::nullopt;
}

void aplicar_fondo(GtkWidget* ventana, WebKitWebView* vista, const GdkRGBA& c) {
  webkit_web_view_set_background_color(vista, &c);
  // The colour rides on the window for its realize handler; the CSS provider styles only the
  // window itself, not its dialogs or the page.
  GObject* w = G_OBJECT(ventana);
  g_object_set_data_full(w, kColor, gdk_rgba_copy(&c), reinterpret_cast<GDestroyNotify>(gdk_rgba_free));
  g_signal_connect(w, "realize", G_CALLBACK(al_realizar), nullptr);
  GtkCssProvider* css = gtk_css_provider_new();
  char regla[64];
  std::snprintf(regla, sizeof regla, "window { background-color: #%02x%02x%02x; }", canal(c.red),
                canal(c.green), canal(c.blue));
  gtk_css_provider_load_from_data(css, regla, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(ventana), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace marco::gtk
