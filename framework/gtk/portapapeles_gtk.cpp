// "clipboard|read_image": the image on the desktop clipboard as PNG bytes in base64, or null when
// the clipboard holds none. WebKitGTK hands the page's paste event nothing for an image copied in
// another program, so the page asks for it here. GTK fetches the image without blocking the main
// loop; the PNG is encoded on a task worker.
#include <cstdint>
#include <memory>

#include "../tareas.h"
#include "aplicacion_gtk.h"

namespace marco::gtk {
namespace {

// The largest image answered: its pixels and its PNG bytes (the answer travels as base64 text).
constexpr std::int64_t kMaxPixeles = 100'000'000;
constexpr gsize kMaxBytes = 64u * 1024 * 1024;
// The page shows this sentence as it comes.
constexpr const char* kImagenDemasiadoGrande = "La imagen del portapapeles es demasiado grande para pegarla.";

void codificar(GdkPixbuf* imagen, const std::shared_ptr<Respuesta>& r) {
  const std::int64_t pixeles =
      static_cast<std::int64_t>(gdk_pixbuf_get_width(imagen)) * gdk_pixbuf_get_height(imagen);
  if (pixeles > kMaxPixeles) return r->error(kImagenDemasiadoGrande);
  gchar* bytes = nullptr;
  gsize largo = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(imagen, &bytes, &largo, "png", &error, nullptr)) {
    std::string texto = error ? error->message : "png";
    g_clear_error(&error);
    return r->error("no se pudo codificar la imagen del portapapeles: " + texto);
  }
  GTexto guardados{bytes};
  if (largo > kMaxBytes) return r->error(kImagenDemasiadoGrande);
  GTexto base64{g_base64_encode(reinterpret_cast<const guchar*>(bytes), largo)};
  r->ok(std::string(base64.get()));
}

void al_recibir(GtkClipboard*, GdkPixbuf* imagen, gpointer datos) {
  std::unique_ptr<std::shared_ptr<Respuesta>> r{static_cast<std::shared_ptr<Respuesta>*>(datos)};
  if (!imagen) return (*r)->ok(nullptr);
  GdkPixbuf* propia = GDK_PIXBUF(g_object_ref(imagen));
  bool lanzada = tareas().tarea([propia, respuesta = *r] {
    codificar(propia, respuesta);
    g_object_unref(propia);
  });
  if (!lanzada) {
    g_object_unref(propia);
    (*r)->error("the task runtime is shutting down");
  }
}

}  // namespace

void leer_imagen_del_portapapeles(Ventana& v, Llamada& ll) {
  GtkClipboard* portapapeles =
      gtk_clipboard_get_for_display(gtk_widget_get_display(v.ventana), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_image(portapapeles, al_recibir, new std::shared_ptr<Respuesta>(ll.respuesta));
}

}  // namespace marco::gtk
