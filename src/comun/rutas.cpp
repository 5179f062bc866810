/*
 * Resolves per-user folders by falling from environment variables to defaults, composing paths
 * without checking that they exist. The application folders build on the user's data folder, so a
 * missing home reaches them as nullopt unless XDG_DATA_HOME is absolute.
 */
#include "rutas.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace rutas {
namespace {

// Unset, empty and relative values all count as absent, so "data/x" falls through to the caller's
// default.
std::optional<std::filesystem::path> absoluta_de_entorno(const char* nombre) {
  const char* valor = std::getenv(nombre);
  if (valor == nullptr || valor[0] != '/') return std::nullopt;
  return std::filesystem::path(valor);
}

}  // namespace

std::optional<std::filesystem::path> home() {
  if (auto desde_entorno = absoluta_de_entorno("HOME")) return desde_entorno;
  // getpwuid returns static storage, so the path is copied out at once.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> datos_usuario() {
  if (auto xdg = absoluta_de_entorno("XDG_DATA_HOME")) return xdg;
  if (auto h = home()) return *h / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> datos_de_app(const std::string& bundle_id) {
  if (auto base = datos_usuario()) return *base / bundle_id;
  return std::nullopt;
}

std::optional<std::filesystem::path> datos_app() { return datos_de_app(kBundleId); }

std::optional<std::filesystem::path> datos_voice() { return datos_de_app(kBundleIdVoice); }

std::filesystem::path temporal_usuario() {
  if (auto runtime = absoluta_de_entorno("XDG_RUNTIME_DIR")) return *runtime;
  return "/tmp";
}

}  // namespace rutas
