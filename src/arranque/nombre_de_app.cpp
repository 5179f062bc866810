#include "nombre_de_app.h"

namespace nombre_de_app {

std::optional<Mudanza> decidir(const std::filesystem::path& ejecutable) {
  if (!ejecutable.is_absolute() || ejecutable.filename() != kEjecutable) return std::nullopt;
  const std::filesystem::path carpeta = ejecutable.parent_path();
  const std::string nombre = carpeta.filename().string();
  for (const char* viejo : kNombresViejos) {
    if (nombre == viejo) return Mudanza{carpeta, carpeta.parent_path() / kNombreActual};
  }
  if (carpeta.parent_path().filename() == "lib") {
    for (const char* viejo : kCarpetasViejas) {
      if (nombre == viejo) return Mudanza{carpeta, carpeta.parent_path() / kCarpetaActual, true};
    }
  }
  return std::nullopt;
}

void al_arrancar(Sistema& sistema, const std::vector<std::string>& argumentos) {
  const auto ejecutable = sistema.ejecutable();
  if (!ejecutable) return;
  const auto mudanza = decidir(*ejecutable);
  if (!mudanza) return;
  if (mudanza->instalacion && !sistema.instalada(mudanza->vieja)) return;
  // A folder already under the current name (or any other refusal) keeps us running from here.
  if (sistema.renombrar(mudanza->vieja, mudanza->nueva)) return;
  const std::error_code fallo = sistema.ejecutar(mudanza->ejecutable_nuevo(), argumentos);
  // Still here: the new copy could not start, so put the folder back where the user left it.
  (void)sistema.renombrar(mudanza->nueva, mudanza->vieja);
  sistema.avisar("No se pudo volver a abrir Tarvo Kelmot: " + fallo.message());
}

std::string exec_de_entrada(const std::string& ruta) {
  std::string citada = "\"";
  for (char c : ruta) {
    if (c == '\\' || c == '"' || c == '`' || c == '$') citada += '\\';
    citada += c;
  }
  citada += '"';
  return tryexec_de_entrada(citada);
}

std::string tryexec_de_entrada(const std::string& ruta) {
  std::string r;
  for (char c : ruta) {
    if (c == '\\') r += '\\';
    r += c;
  }
  return r;
}

}  // namespace nombre_de_app
