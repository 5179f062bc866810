#pragma once
// What one plugin operation answers: a JSON value, or the error text the page receives.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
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

// Refuses a path argument holding a NUL byte, before anything else is done with it: the system
// calls would see only the text up to the NUL. Each key may hold a text or a list of texts; the
// error text for the first key with a NUL, or nothing.
std::optional<std::string> nulo_en(const nlohmann::json& args, std::initializer_list<const char*> claves,
                                   std::string_view accion);

}  // namespace plugins
