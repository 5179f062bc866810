/*
 * Checks that an entry may be shown in the file manager and turns each outcome into success or one
 * of two codes. reveal_in_finder resolves the window's folder, applies the extra rule of the main
 * window, has entry_in_folder check the path and only then calls the reveal it was given.
 */
#include "finder_reglas.h"

#include <cerrno>

#include "carpetas_rutas.h"

namespace finder {

std::string io_error(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return kMissing;
  return kUnavailable;
}

std::variant<std::filesystem::path, std::string> entry_in_folder(
    const std::string& path, const std::filesystem::path& root, const std::filesystem::path& canonical_root) {
  if (!carpetas::es_absoluta(path)) return std::string(kUnavailable);
  // Compares components as written, so with root "/n" the path "/n/../x" passes here; the next
  // test refuses it for its "..".
  if (!carpetas::dentro(path, root)) return std::string(kUnavailable);
  if (carpetas::tiene_punto_punto(path)) return std::string(kUnavailable);
  std::error_code error;
  auto canonica = carpetas::canonica(path, error);
  if (!canonica) return io_error(error);
  // Refuses links that lead out of the folder.
  if (!carpetas::dentro(*canonica, canonical_root)) return std::string(kUnavailable);
  return *canonica;
}

Resultado reveal_in_finder(const std::string& path, const Llamada& llamada, const Mostrar& mostrar) {
  try {
    if (!llamada.root) return Resultado::falla(kUnavailable);
    std::error_code error;
    auto raiz = carpetas::canonica(*llamada.root, error);
    if (!raiz) return Resultado::falla(io_error(error));

    if (llamada.es_principal) {
      // The scope is asked first. Home counts only when the scope is absent or says no, and then
      // an unknown home refuses the call.
      bool permitida = llamada.alcance_app && llamada.alcance_app(*raiz);
      if (!permitida) {
        auto casa = llamada.home ? carpetas::canonica(*llamada.home) : std::nullopt;
        if (!casa || !carpetas::dentro_o_igual(*raiz, *casa)) return Resultado::falla(kUnavailable);
      }
    }

    auto entrada = entry_in_folder(path, *llamada.root, *raiz);
    if (auto* codigo = std::get_if<std::string>(&entrada)) return Resultado::falla(*codigo);

    Mostrado mostrado = mostrar(std::get<std::filesystem::path>(entrada));
    if (mostrado.ok) return Resultado::ok();
    if (mostrado.error_io) return Resultado::falla(io_error(mostrado.error_io));
    return Resultado::falla(kUnavailable);
  } catch (...) {
    return Resultado::falla(kUnavailable);
  }
}

}  // namespace finder
