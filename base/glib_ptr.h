#pragma once
// Owners of GLib and GObject resources: `GPtr<T>` is a unique_ptr that releases T the way its
// library wants (g_object_unref for GObjects, g_free for texts, the type's own unref or free for
// boxed types). Everything that holds a GLib object holds it through one of these, so no early
// return forgets an unref. WebKit's boxed types add their releases in framework/gtk/webkit_ptr.h.
//
// Needs GLib/GIO to be linked by whoever includes it.

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace base {

// How a T is released; GObjects by default, boxed types and plain memory by specialisation.
template <class T>
struct SoltarG {
  void operator()(T* p) const { g_object_unref(p); }
};

#define TARVO_SOLTAR_G(Tipo, funcion)              \
  template <>                                      \
  struct SoltarG<Tipo> {                           \
    void operator()(Tipo* p) const { funcion(p); } \
  }

TARVO_SOLTAR_G(char, g_free);
TARVO_SOLTAR_G(GError, g_error_free);
TARVO_SOLTAR_G(GVariant, g_variant_unref);
TARVO_SOLTAR_G(GBytes, g_bytes_unref);
TARVO_SOLTAR_G(GUri, g_uri_unref);
TARVO_SOLTAR_G(GMainLoop, g_main_loop_unref);
TARVO_SOLTAR_G(GMainContext, g_main_context_unref);
TARVO_SOLTAR_G(GIOChannel, g_io_channel_unref);
TARVO_SOLTAR_G(GDBusNodeInfo, g_dbus_node_info_unref);

template <class T>
using GPtr = std::unique_ptr<T, SoltarG<T>>;

using GTexto = GPtr<char>;    // a text GLib allocated (g_free)
using GFallo = GPtr<GError>;  // a GError taken over from an out-parameter

// Takes a new reference to a GObject the caller does not own.
template <class T>
GPtr<T> con_ref(T* p) {
  return GPtr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

// Fills a GError out-parameter and owns what it received: `GFallo e; f(..., salida(e))`.
class SalidaError {
 public:
  explicit SalidaError(GFallo& destino) : destino_(destino) {}
  ~SalidaError() { destino_.reset(crudo_); }
  operator GError**() { return &crudo_; }

 private:
  GFallo& destino_;
  GError* crudo_ = nullptr;
};
inline SalidaError salida(GFallo& e) { return SalidaError(e); }

}  // namespace base
