#include "respuesta.h"

#include <cstring>

namespace plugins {

std::string error_os(int numero) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in the buffer.
  const char* texto = strerror_r(numero, buffer, sizeof buffer);
  return std::string(texto) + " (os error " + std::to_string(numero) + ")";
}

std::string error_prohibida(const std::string& ruta) { return "forbidden path: " + ruta; }

}  // namespace plugins
