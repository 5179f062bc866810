// Files dropped on a web view from the file manager. WebKitGTK hands the page only the
// addresses of dropped files, never the files, so the framework takes such a drop itself:
// it reads the drag's "text/uri-list", grants the dropped paths to that window for reading
// only, and sends the page their paths and the drop point (`kEventoArchivosSoltados`).
// Drags that start inside the app, and a browser's link drags, stay with WebKit.
#include <cstring>

#include "../soltados.h"
#include "aplicacion_gtk.h"

namespace marco::gtk {
namespace {

constexpr const char* kListaUri = "text/uri-list";
constexpr const char* kTiempoPedido = "tarvo-soltar-tiempo";

bool ofrece(GdkDragContext* c, const char* tipo) {
  for (GList* l = gdk_drag_context_list_targets(c); l; l = l->next) {
    gchar* nombre = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
    bool igual = nombre && std::strcmp(nombre, tipo) == 0;
    g_free(nombre);
    if (igual) return true;
  }
  return false;
}

// A drag of files from another program (not from this app, not a browser's link).
bool es_de_archivos(GdkDragContext* c) {
  return gtk_drag_get_source_widget(c) == nullptr && ofrece(c, kListaUri) && !ofrece(c, "_NETSCAPE_URL") &&
         !ofrece(c, "text/x-moz-url");
}

gboolean al_mover(GtkWidget*, GdkDragContext* c, gint, gint, guint tiempo, gpointer) {
  if (!es_de_archivos(c)) return FALSE;
  gdk_drag_status(c, GDK_ACTION_COPY, tiempo);
  return TRUE;
}

gboolean al_soltar(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint tiempo, gpointer) {
  if (!es_de_archivos(c)) return FALSE;
  g_object_set_data(G_OBJECT(w), kTiempoPedido, GUINT_TO_POINTER(tiempo == 0 ? 1 : tiempo));
  g_object_set_data(G_OBJECT(w), "tarvo-soltar-x", GINT_TO_POINTER(x));
  g_object_set_data(G_OBJECT(w), "tarvo-soltar-y", GINT_TO_POINTER(y));
  gtk_drag_get_data(w, c, gdk_atom_intern_static_string(kListaUri), tiempo);
  return TRUE;
}

void al_recibir(GtkWidget* w, GdkDragContext* c, gint, gint, GtkSelectionData* datos, guint, guint tiempo,
                gpointer etiqueta_ptr) {
  guint pedido = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), kTiempoPedido));
  if (pedido == 0 || pedido != (tiempo == 0 ? 1 : tiempo)) return;  // WebKit's own request
  g_object_set_data(G_OBJECT(w), kTiempoPedido, nullptr);
  g_signal_stop_emission_by_name(w, "drag-data-received");
  const std::string& etiqueta = *static_cast<std::string*>(etiqueta_ptr);
  int largo = gtk_selection_data_get_length(datos);
  const guchar* bytes = gtk_selection_data_get_data(datos);
  std::vector<std::string> rutas;
  if (largo > 0 && bytes)
    rutas = rutas_soltadas(std::string_view(reinterpret_cast<const char*>(bytes), largo));
  gtk_drag_finish(c, !rutas.empty(), FALSE, tiempo);
  if (rutas.empty() || !g_app) return;
  // For reading only: the files themselves, a folder with what it holds.
  for (const auto& r : rutas) {
    bool carpeta = g_file_test(r.c_str(), G_FILE_TEST_IS_DIR);
    g_app->capacidades().conceder({etiqueta}, {"fs|read_file", "fs|exists", "fs|lstat", "fs|read_dir"},
                                  carpeta ? patrones_de_carpeta(r) : patrones_de_archivo(r));
  }
  double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(w));
  if (zoom <= 0) zoom = 1;
  int x = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "tarvo-soltar-x"));
  int y = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "tarvo-soltar-y"));
  g_app->emitir(etiqueta, kEventoArchivosSoltados, {{"paths", rutas}, {"x", x / zoom}, {"y", y / zoom}});
}

void borrar_etiqueta(gpointer datos, GClosure*) { delete static_cast<std::string*>(datos); }

}  // namespace

void tomar_soltados(WebKitWebView* vista, const std::string& etiqueta) {
  g_signal_connect(vista, "drag-motion", G_CALLBACK(al_mover), nullptr);
  g_signal_connect(vista, "drag-drop", G_CALLBACK(al_soltar), nullptr);
  g_signal_connect_data(vista, "drag-data-received", G_CALLBACK(al_recibir), new std::string(etiqueta),
                        borrar_etiqueta, GConnectFlags(0));
}

}  // namespace marco::gtk
