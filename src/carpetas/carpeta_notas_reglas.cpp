/*
 * Checks a notes folder by its resolved path, so links and ".." cannot make an outside folder look
 * like one within home. One function grants access through a callback, the other only compares
 * against a folder already held.
 */
#include "carpeta_notas_reglas.h"

#include "carpetas_rutas.h"

namespace carpeta_notas {

Resultado notes_folder_allow(const std::string& path, const std::optional<std::filesystem::path>& home,
                             const PermitirCarpeta& permitir) {
  if (!home) return Resultado::falla(kDentroDeHome);
  if (!carpetas::es_absoluta(path) || carpetas::tiene_punto_punto(path))
    return Resultado::falla(kNoEncuentro);
  auto carpeta = carpetas::canonica(path);
  std::error_code e;
  if (!carpeta || !std::filesystem::is_directory(*carpeta, e)) return Resultado::falla(kNoEncuentro);
  auto casa = carpetas::canonica(*home);
  // Home is resolved too, so a home reached through a link still matches. Home itself is accepted.
  if (!casa || !carpetas::dentro_o_igual(*carpeta, *casa)) return Resultado::falla(kDentroDeHome);
  // The grant receives the caller's text, not the resolved path.
  if (!permitir || !permitir(path)) return Resultado::falla(kNoEncuentro);
  return Resultado::ok();
}

bool es_la_carpeta_propia(const std::string& path, const std::optional<std::string>& propia) {
  // System calls stop at a NUL, so the text after it would go unchecked.
  if (!propia || path.find('\0') != std::string::npos) return false;
  if (!carpetas::es_absoluta(path) || carpetas::tiene_punto_punto(path)) return false;
  auto pedida = carpetas::canonica(path), suya = carpetas::canonica(*propia);
  return pedida && suya && carpetas::mismo(*pedida, *suya);
}

}  // namespace carpeta_notas
