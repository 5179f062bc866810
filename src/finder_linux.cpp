// Reveal through the session's file manager: org.freedesktop.FileManager1.ShowItems, which
// Nautilus, Dolphin, Nemo, Caja and Thunar answer. When nothing answers the reveal is
// "unavailable"; nothing is ever run through a shell.

#include "carpetas_rutas.h"
#include "finder_reglas.h"

#include <gio/gio.h>

#include <memory>

namespace finder {
namespace {

struct SoltarObjeto {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct SoltarError {
  void operator()(GError* e) const { g_error_free(e); }
};
struct SoltarVariante {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

constexpr int kEsperaMs = 10000;  // a file manager started on demand may take a while

}  // namespace

Mostrado mostrar_en_carpeta(const std::filesystem::path& entry) {
  std::error_code error;
  auto canonica = carpetas::canonica(entry, error);
  if (!canonica) return {false, error};

  GError* crudo = nullptr;
  std::unique_ptr<char, decltype(&g_free)> uri(g_filename_to_uri(canonica->c_str(), nullptr, &crudo), g_free);
  if (!uri) {
    g_clear_error(&crudo);
    return {};
  }
  std::unique_ptr<GDBusConnection, SoltarObjeto> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &crudo));
  if (!bus) {
    g_clear_error(&crudo);
    return {};
  }
  const char* uris[] = {uri.get(), nullptr};
  std::unique_ptr<GVariant, SoltarVariante> respuesta(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kEsperaMs, nullptr,
      &crudo));
  std::unique_ptr<GError, SoltarError> fallo(crudo);
  return {respuesta != nullptr, {}};
}

}  // namespace finder
