// Reveal through the session's file manager: org.freedesktop.FileManager1.ShowItems, which
// Nautilus, Dolphin, Nemo, Caja and Thunar answer. When nothing answers the reveal is
// "unavailable"; nothing is ever run through a shell.

#include "carpetas_rutas.h"
#include "finder_reglas.h"
#include "glib_ptr.h"

namespace finder {
namespace {

using base::GPtr;

constexpr int kEsperaMs = 10000;  // a file manager started on demand may take a while

}  // namespace

Mostrado mostrar_en_carpeta(const std::filesystem::path& entry) {
  std::error_code error;
  auto canonica = carpetas::canonica(entry, error);
  if (!canonica) return {false, error};

  base::GFallo fallo;
  base::GTexto uri(g_filename_to_uri(canonica->c_str(), nullptr, base::salida(fallo)));
  if (!uri) return {};
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, base::salida(fallo)));
  if (!bus) return {};
  const char* uris[] = {uri.get(), nullptr};
  GPtr<GVariant> respuesta(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kEsperaMs, nullptr, base::salida(fallo)));
  return {respuesta != nullptr, {}};
}

}  // namespace finder
