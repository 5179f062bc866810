#pragma once
// An answer that records what the dispatcher said, and lets a test wait for a late one.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "marco.h"
#include "puente.h"

struct RespuestaFalsa : marco::Respuesta {
  std::mutex m;
  std::condition_variable cv;
  std::optional<nlohmann::ordered_json> valor;
  std::optional<std::string> texto;
  int veces = 0;

  void ok(nlohmann::ordered_json v) override {
    std::lock_guard l(m);
    ++veces;
    if (!valor && !texto) valor = std::move(v);
    cv.notify_all();
  }
  void error(std::string t) override {
    std::lock_guard l(m);
    ++veces;
    if (!valor && !texto) texto = std::move(t);
    cv.notify_all();
  }
  bool esperar(std::chrono::milliseconds plazo = std::chrono::seconds(5)) {
    std::unique_lock l(m);
    return cv.wait_for(l, plazo, [&] { return valor || texto; });
  }
  // The value as the page receives it.
  std::string texto_del_valor() {
    std::lock_guard l(m);
    return valor ? marco::a_texto(*valor) : std::string();
  }
  bool respondida() {
    std::lock_guard l(m);
    return valor || texto;
  }
};
