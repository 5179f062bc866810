// The baseline of the start-up benchmark: a bare GTK 3 window with one WebKit2GTK web view
// loading an empty page, with the same paint probe as the app (TARVO_MEDIR_INICIO).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "glib_ptr.h"
#include "gtk/primera_pintura.h"

namespace {

void al_activar(GtkApplication* app, gpointer) {
  base::GPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  marco::gtk::instalar_primera_pintura(ucm.get(), nullptr);
  GtkWidget* vista = webkit_web_view_new_with_user_content_manager(ucm.get());
  ucm.reset();
  GtkWidget* ventana = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1200, 800);
  gtk_container_add(GTK_CONTAINER(ventana), vista);
  gtk_widget_show_all(ventana);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(vista), "<!doctype html><html><body></body></html>",
                            "about:blank");
}

}  // namespace

int main(int argc, char** argv) {
  base::GPtr<GtkApplication> app(
      gtk_application_new("com.vantrelle.tarvoEditor.VentanaVacia", G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app.get(), "activate", G_CALLBACK(al_activar), nullptr);
  return g_application_run(G_APPLICATION(app.get()), argc, argv);
}
