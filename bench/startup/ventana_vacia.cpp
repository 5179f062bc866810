// The baseline of the start-up benchmark: a bare GTK 3 window with one WebKit2GTK web view
// loading an empty page, with the same paint probe as the app (TARVO_MEDIR_INICIO).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>

namespace {

void al_pintar(WebKitUserContentManager*, gpointer, gpointer) {
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::printf("PRIMERA_PINTURA %lld\n", t.tv_sec * 1000000000LL + t.tv_nsec);
  std::fflush(stdout);
}

void al_activar(GtkApplication* app, gpointer) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::tarvo_pintura", G_CALLBACK(al_pintar), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "tarvo_pintura");
  WebKitUserScript* us = webkit_user_script_new(
      "requestAnimationFrame(() => requestAnimationFrame(() => "
      "window.webkit.messageHandlers.tarvo_pintura.postMessage('')));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  GtkWidget* vista = webkit_web_view_new_with_user_content_manager(ucm);
  g_object_unref(ucm);
  GtkWidget* ventana = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1200, 800);
  gtk_container_add(GTK_CONTAINER(ventana), vista);
  gtk_widget_show_all(ventana);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(vista), "<!doctype html><html><body></body></html>", "about:blank");
}

}  // namespace

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("com.vantrelle.tarvoEditor.VentanaVacia", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(al_activar), nullptr);
  int r = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return r;
}
