#pragma once
// The hosted platform's settings: the database project's address and public client key, and
// the cloud files service's address. The build fixes defaults; the user's configuration file
// (`plataforma.json` in the app's config folder) or, for tests, the environment variable
// TARVO_PLATAFORMA (the same JSON text) replaces them at start. Addresses must be https; http is
// accepted only for loopback hosts. The page reads them with
//   plugin:plataforma|ajustes {} -> {"url", "clave", "archivos"}
// and the content security policy's connect-src follows them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manifiesto.h"
#include "respuesta.h"

namespace plugins::plataforma {

struct Ajustes {
  std::string url_base_datos;
  std::string clave_publica;
  std::string url_archivos;
};

inline constexpr const char* kVariable = "TARVO_PLATAFORMA";
inline constexpr const char* kArchivo = "plataforma.json";

// The build's values.
Ajustes de_la_compilacion(const marco::AjustesPlataforma& a);

// An https address, or http on a loopback host (127.0.0.0/8, localhost, [::1]); no user
// information, query, fragment, blanks or control characters.
bool direccion_valida(const std::string& url);

// "scheme://host[:port]" of a valid address; its web-socket form (https -> wss, http -> ws).
std::string origen(const std::string& url);
std::string origen_ws(const std::string& url);

// The user's JSON text over the defaults ({"baseDatos", "clavePublica", "archivos"}, each
// optional). A field that is missing keeps its default, except "archivos", which follows a
// "baseDatos" that was given (the platform serves the files too); a bad one keeps its default and
// adds a line to `avisos`. A text that is not a JSON object changes nothing (one line).
Ajustes combinar(const Ajustes& defecto, const std::string& texto, std::vector<std::string>* avisos);

// The settings of this start: the environment variable when set, else the file in
// `carpeta_config` (the app's config folder) when present, else the defaults.
Ajustes cargar(const Ajustes& defecto, const std::optional<std::filesystem::path>& carpeta_config,
               std::vector<std::string>* avisos);

// connect-src of the manifest with the build's platform sources replaced by the origins of
// `efectivos` (and the web-socket form of the database).
void aplicar_a_csp(marco::Manifiesto& m, const Ajustes& defecto, const Ajustes& efectivos);

// plugin:plataforma|ajustes
Respuesta ejecutar(const Ajustes& a, const std::string& accion);

}  // namespace plugins::plataforma
