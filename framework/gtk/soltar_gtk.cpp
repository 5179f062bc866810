// Files dropped on a web view from the file manager. WebKitGTK hands the page only the
// addresses of dropped files, never the files, so the framework takes such a drop itself:
// it reads the drag's "text/uri-list", grants the dropped paths to that window for reading
// only, and sends the page their paths and the drop point (`kEventoArchivosSoltados`).
// While such a drag moves over the page, the page gets its point (`kEventoArrastreArchivos`),
// so what lies under it can show that it takes the drop, as for a drag inside the page.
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

constexpr const char* kUltimoPunto = "tarvo-arrastre-punto";

// The point in CSS pixels of the page.
nlohmann::json punto_de_pagina(GtkWidget* w, gint x, gint y) {
  double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(w));
  if (zoom <= 0) zoom = 1;
  return {{"x", x / zoom}, {"y", y / zoom}};
}

gboolean al_mover(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint tiempo, gpointer etiqueta_ptr) {
  if (!es_de_archivos(c)) return FALSE;
  gdk_drag_status(c, GDK_ACTION_COPY, tiempo);
  // Only a point that moved is sent (the source repeats the last one while the pointer rests);
  // 0 means none was sent.
  auto punto = GUINT_TO_POINTER((static_cast<guint>(x & 0xffff) << 16 | static_cast<guint>(y & 0xffff)) + 1);
  if (g_object_get_data(G_OBJECT(w), kUltimoPunto) == punto || !g_app) return TRUE;
  g_object_set_data(G_OBJECT(w), kUltimoPunto, punto);
  g_app->emitir(*static_cast<std::string*>(etiqueta_ptr), kEventoArrastreArchivos, punto_de_pagina(w, x, y));
  return TRUE;
}

// The drag left the page, or is about to be dropped (the drop follows the leave).
void al_salir(GtkWidget* w, GdkDragContext*, guint, gpointer etiqueta_ptr) {
  if (!g_object_get_data(G_OBJECT(w), kUltimoPunto)) return;
  g_object_set_data(G_OBJECT(w), kUltimoPunto, nullptr);
  if (g_app) g_app->emitir(*static_cast<std::string*>(etiqueta_ptr), kEventoArrastreArchivos, nullptr);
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
  int x = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "tarvo-soltar-x"));
  int y = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "tarvo-soltar-y"));
  nlohmann::json datos_pagina = punto_de_pagina(w, x, y);
  datos_pagina["paths"] = rutas;
  g_app->emitir(etiqueta, kEventoArchivosSoltados, datos_pagina);
}

void borrar_etiqueta(gpointer datos, GClosure*) { delete static_cast<std::string*>(datos); }

}  // namespace

void tomar_soltados(WebKitWebView* vista, const std::string& etiqueta) {
  g_signal_connect_data(vista, "drag-motion", G_CALLBACK(al_mover), new std::string(etiqueta),
                        borrar_etiqueta, GConnectFlags(0));
  g_signal_connect_data(vista, "drag-leave", G_CALLBACK(al_salir), new std::string(etiqueta), borrar_etiqueta,
                        GConnectFlags(0));
  g_signal_connect(vista, "drag-drop", G_CALLBACK(al_soltar), nullptr);
  g_signal_connect_data(vista, "drag-data-received", G_CALLBACK(al_recibir), new std::string(etiqueta),
                        borrar_etiqueta, GConnectFlags(0));
}

}  // namespace marco::gtk
