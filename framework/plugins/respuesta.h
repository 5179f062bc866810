#pragma once
// What one plugin operation answers: a JSON value, or the error text the page receives.

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace plugins {

struct Respuesta {
  bool ok = true;
  nlohmann::json valor;
  std::string error;

  static Respuesta con(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
  static Respuesta falla(std::string texto) { return {false, nullptr, std::move(texto)}; }
};

// "{strerror} (os error {N})": the page reads the number from the parentheses.
std::string error_os(int numero);

// The scope refusal; the page looks for "forbidden path".
std::string error_prohibida(const std::string& ruta);

}  // namespace plugins
