// A small drag source for the journeys: a window at the top left corner of the screen whose
// whole area drags the files named on the command line as a "text/uri-list", as a file manager
// does. It prints "lista" once the window is on screen. With "--portapapeles IMAGE" it puts that
// image on the desktop clipboard instead, as an image editor's copy does, prints "lista" and
// keeps it there until it is ended.
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<gchar*> g_uris;

void al_pedir(GtkWidget*, GdkDragContext*, GtkSelectionData* datos, guint, guint, gpointer) {
  gtk_selection_data_set_uris(datos, g_uris.data());
}

gboolean al_mostrar(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("lista");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc == 3 && g_strcmp0(argv[1], "--portapapeles") == 0) {
    GError* error = nullptr;
    GdkPixbuf* imagen = gdk_pixbuf_new_from_file(argv[2], &error);
    if (!imagen) {
      std::fprintf(stderr, "%s\n", error->message);
      return 1;
    }
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), imagen);
    std::puts("lista");
    std::fflush(stdout);
    gtk_main();
    return 0;
  }
  for (int i = 1; i < argc; ++i) g_uris.push_back(g_filename_to_uri(argv[i], nullptr, nullptr));
  g_uris.push_back(nullptr);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), "fuente-arrastre");
  gtk_window_set_default_size(GTK_WINDOW(w), 160, 160);
  gtk_window_move(GTK_WINDOW(w), 0, 0);
  GtkWidget* zona = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(zona), gtk_label_new("archivos"));
  gtk_container_add(GTK_CONTAINER(w), zona);
  GtkTargetEntry destino = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(zona, GDK_BUTTON1_MASK, &destino, 1, GDK_ACTION_COPY);
  g_signal_connect(zona, "drag-data-get", G_CALLBACK(al_pedir), nullptr);
  g_signal_connect(w, "map-event", G_CALLBACK(al_mostrar), nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}
