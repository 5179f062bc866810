// The baseline of the UI benchmark: a bare GTK 3 window with one WebKit2GTK web view whose page
// is a <textarea> holding a file's text. On SIGUSR1 the caret goes to the end of the line that
// holds the mark and that line is scrolled into the middle of the view. --aislada runs its web
// process in WebKit's sandbox, as the app does, to tell the sandbox's cost from the page's.
//   ventana_texto [--aislada] ARCHIVO [MARCA]
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "marcas.h"

namespace {

std::string texto_html(const char* ruta) {
  char* datos = nullptr;
  gsize largo = 0;
  if (!g_file_get_contents(ruta, &datos, &largo, nullptr)) return {};
  std::string r;
  r.reserve(largo + largo / 16);
  for (gsize i = 0; i < largo; i++) {
    if (datos[i] == '&')
      r += "&amp;";
    else if (datos[i] == '<')
      r += "&lt;";
    else
      r += datos[i];
  }
  g_free(datos);
  return r;
}

WebKitWebView* g_vista;
std::string g_marca;

gboolean al_senal(gpointer) {
  std::string js =
      "(() => { const t = document.querySelector('textarea'); const i = t.value.indexOf(" + std::string("'") +
      g_marca +
      "'); const e = t.value.indexOf('\\n', i); t.focus(); t.setSelectionRange(e, e);"
      " const linea = t.value.slice(0, e).split('\\n').length;"
      " t.scrollTop = linea * parseFloat(getComputedStyle(t).lineHeight) - t.clientHeight / 2; })()";
  webkit_web_view_evaluate_javascript(g_vista, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_CONTINUE;
}

// With no window manager nobody hands out the focus.
void al_cargar(WebKitWebView*, WebKitLoadEvent e, gpointer) {
  static const char* const nombres[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
  if (e >= 0 && e < 4) marco::marca(nombres[e]);
}

gboolean al_mapear(GtkWidget* w, GdkEvent*, gpointer) {
  marco::marca("map");
  GdkWindow* g = gtk_widget_get_window(w);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(w)), GDK_WINDOW_XID(g), RevertToParent,
                 CurrentTime);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  marco::marca("main");
  gtk_init(&argc, &argv);
  marco::marca("gtk_init");
  const bool aislada = argc > 1 && std::string(argv[1]) == "--aislada";
  if (aislada) {
    --argc;
    ++argv;
  }
  if (argc < 2) return 2;
  if (argc > 2) g_marca = argv[2];
  std::string html =
      "<!doctype html><html><head><meta charset=utf-8><style>html,body{margin:0;height:100%}"
      "textarea{box-sizing:border-box;width:100%;height:100%;border:0;padding:16px 24px;"
      "font:15px/1.5 sans-serif;resize:none;outline:none}</style></head><body><textarea autofocus "
      "spellcheck=false>" +
      texto_html(argv[1]) + "</textarea></body></html>";
  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1200, 800);
  if (aislada) {
    WebKitWebContext* contexto = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(contexto, TRUE);
    // The shader cache the app gives its sandboxed web process, in the same folder, so both
    // start from the same warm cache.
    std::string sombras = std::string(g_get_user_cache_dir()) + "/com.vantrelle.tarvoEditor/mesa";
    if (g_mkdir_with_parents(sombras.c_str(), 0700) == 0) {
      g_setenv("MESA_SHADER_CACHE_DIR", sombras.c_str(), TRUE);
      webkit_web_context_add_path_to_sandbox(contexto, sombras.c_str(), FALSE);
    }
  }
  g_vista = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(g_vista));
  g_signal_connect(ventana, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(ventana, "map-event", G_CALLBACK(al_mapear), nullptr);
  gtk_widget_show_all(ventana);
  if (marco::marcas_activas()) g_signal_connect(g_vista, "load-changed", G_CALLBACK(al_cargar), nullptr);
  marco::marca("load_html");
  webkit_web_view_load_html(g_vista, html.c_str(), "about:blank");
  marco::marca("load_html devuelto");
  gtk_widget_grab_focus(GTK_WIDGET(g_vista));
  g_unix_signal_add(SIGUSR1, al_senal, nullptr);
  gtk_main();
  return 0;
}
