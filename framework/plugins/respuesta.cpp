/*
 * Builds the error texts that plugin operations answer with, and looks through a call's arguments
 * for paths holding a NUL byte.
 */
#include "respuesta.h"

#include <cstring>

#include "ruta_nula.h"

namespace plugins {

std::string error_os(int numero) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in the buffer.
  const char* texto = strerror_r(numero, buffer, sizeof buffer);
  // In an English locale, 2 gives "No such file or directory (os error 2)".
  return std::string(texto) + " (os error " + std::to_string(numero) + ")";
}

std::string error_prohibida(const std::string& ruta) { return "forbidden path: " + ruta; }

}  // namespace plugins

namespace plugins {
namespace {

using base::con_nulo;

}  // namespace

std::optional<std::string> nulo_en(const nlohmann::json& args, std::initializer_list<const char*> claves,
                                   std::string_view accion) {
  // Arguments that are not an object have no keys to look up, so they pass here without a
  // complaint.
  if (!args.is_object()) return std::nullopt;
  for (const char* clave : claves) {
    auto it = args.find(clave);
    if (it != args.end() && con_nulo(*it))
      return "invalid args `" + std::string(clave) + "` for command `" + std::string(accion) +
             "`: a path may not hold a NUL byte";
  }
  return std::nullopt;
}

}  // namespace plugins
