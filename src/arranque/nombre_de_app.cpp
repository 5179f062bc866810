#include "nombre_de_app.h"

namespace nombre_de_app {

std::optional<Mudanza> decidir(const std::filesystem::path& ejecutable) {
  if (!ejecutable.is_absolute() || ejecutable.filename() != kEjecutable) return std::nullopt;
  const std::filesystem::path carpeta = ejecutable.parent_path();
  const std::string nombre = carpeta.filename().string();
  for (const char* viejo : kNombresViejos) {
    if (nombre == viejo) return Mudanza{carpeta, carpeta.parent_path() / kNombreActual};
  }
  return std::nullopt;
}

void al_arrancar(Sistema& sistema, const std::vector<std::string>& argumentos) {
  const auto ejecutable = sistema.ejecutable();
  if (!ejecutable) return;
  const auto mudanza = decidir(*ejecutable);
  if (!mudanza) return;
  // A folder already under the current name (or any other refusal) keeps us running from here.
  if (sistema.renombrar(mudanza->vieja, mudanza->nueva)) return;
  const std::error_code fallo = sistema.ejecutar(mudanza->ejecutable_nuevo(), argumentos);
  // Still here: the new copy could not start, so put the folder back where the user left it.
  (void)sistema.renombrar(mudanza->nueva, mudanza->vieja);
  sistema.avisar("No se pudo volver a abrir Tarvo Kelmot: " + fallo.message());
}

}  // namespace nombre_de_app
