/*
 * Runs a GLib main loop on a worker thread that answers D-Bus calls, so that a test can ask
 * afterwards which URIs arrived. The constructor returns once the worker has finished its setup or
 * failed to connect. Calls come in on the worker through llamada, which appends to uris_ under
 * mutex_, and vistas() reads the same list from the test's thread. The destructor stops the loop
 * and joins the worker before it closes the connection.
 */
#pragma once
// A file manager of our own on a D-Bus bus: it owns org.freedesktop.FileManager1 and records
// the URIs that ShowItems was asked to show.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "glib_ptr.h"

namespace prueba {

// A file manager of our own on a private session bus: it records what ShowItems was asked.
class GestorFalso {
 public:
  explicit GestorFalso(const char* direccion) {
    contexto_.reset(g_main_context_new());
    bucle_.reset(g_main_loop_new(contexto_.get(), FALSE));
    hilo_ = std::thread([this, direccion] {
      // GDBus delivers calls for an object in the context that is thread-default when the object
      // is registered, so this push must come before the registration.
      g_main_context_push_thread_default(contexto_.get());
      base::GFallo error;
      conexion_.reset(g_dbus_connection_new_for_address_sync(
          direccion,
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, base::salida(error)));
      if (conexion_ == nullptr) {
        // Raised on failure too, or the constructor would spin forever.
        listo_ = true;
        return;
      }
      static const char kXml[] =
          "<node><interface name='org.freedesktop.FileManager1'>"
          "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
          "</interface></node>";
      base::GPtr<GDBusNodeInfo> info(g_dbus_node_info_new_for_xml(kXml, nullptr));
      static const GDBusInterfaceVTable vtable = {&GestorFalso::llamada, nullptr, nullptr, {}};
      g_dbus_connection_register_object(conexion_.get(), "/org/freedesktop/FileManager1", info->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      base::GPtr<GVariant> r(g_dbus_connection_call_sync(
          conexion_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
      // From here the constructor may return, and direccion is no longer read. The object is
      // already registered, so a call that arrives before the loop runs waits in contexto_.
      listo_ = true;
      g_main_loop_run(bucle_.get());
      g_main_context_pop_thread_default(contexto_.get());
    });
    while (!listo_) std::this_thread::yield();
  }
  ~GestorFalso() {
    g_main_context_invoke(
        contexto_.get(),
        [](gpointer b) {
          g_main_loop_quit(static_cast<GMainLoop*>(b));
          return 0;
        },
        bucle_.get());
    hilo_.join();
    if (conexion_) g_dbus_connection_close_sync(conexion_.get(), nullptr, nullptr);
  }
  std::vector<std::string> vistas() {
    // The worker may be appending at this moment, so the caller gets a copy made under the lock.
    std::lock_guard<std::mutex> l(mutex_);
    return uris_;
  }

 private:
  static void llamada(GDBusConnection*, const char*, const char*, const char*, const char* metodo,
                      GVariant* parametros, GDBusMethodInvocation* invocacion, gpointer yo) {
    auto* gestor = static_cast<GestorFalso*>(yo);
    if (g_strcmp0(metodo, "ShowItems") == 0) {
      GVariantIter* it = nullptr;
      const char* inicio = nullptr;
      // The array comes out as an iterator that must be freed here, while "&s" only borrows text
      // from parametros; that is why each URI is copied into uris_.
      g_variant_get(parametros, "(as&s)", &it, &inicio);
      const char* uri = nullptr;
      std::lock_guard<std::mutex> l(gestor->mutex_);
      while (g_variant_iter_loop(it, "&s", &uri)) gestor->uris_.emplace_back(uri);
      g_variant_iter_free(it);
    }
    // The empty reply goes out after the URIs are stored, so a caller that waited for it finds
    // them in vistas().
    g_dbus_method_invocation_return_value(invocacion, nullptr);
  }

  // Released in reverse order: the connection, then the loop, then its context.
  base::GPtr<GMainContext> contexto_;
  base::GPtr<GMainLoop> bucle_;
  base::GPtr<GDBusConnection> conexion_;
  std::atomic<bool> listo_{false};
  std::thread hilo_;
  std::mutex mutex_;
  std::vector<std::string> uris_;
};

}  // namespace prueba
