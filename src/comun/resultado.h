#pragma once
// A command's answer: its JSON value on success, or the sentence the user sees on failure.
// Failures are values here, never exceptions. Objects in the value keep their keys in the order
// they were set, which is the order the web interface receives.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

class Resultado {
 public:
  static Resultado ok(nlohmann::ordered_json valor = nullptr) {
    return Resultado(true, std::move(valor), {});
  }
  static Resultado falla(std::string frase) { return Resultado(false, nullptr, std::move(frase)); }

  bool es_ok() const { return ok_; }
  const nlohmann::ordered_json& valor() const { return valor_; }
  const std::string& error() const { return error_; }

  bool operator==(const Resultado&) const = default;

 private:
  Resultado(bool ok, nlohmann::ordered_json valor, std::string error)
      : ok_(ok), valor_(std::move(valor)), error_(std::move(error)) {}

  bool ok_;
  nlohmann::ordered_json valor_;
  std::string error_;
};

// For test failure messages: "ok:<json>" or "falla:<sentence>".
std::string describir(const Resultado& r);
