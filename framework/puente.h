#pragma once
// The page side of the bridge and the wire format, without GTK: the script injected at
// document start, and the reading of one message. Messages travel as JSON text both ways.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace marco {

inline constexpr const char* kEsquema = "tarvo";
inline constexpr const char* kOrigen = "tarvo://app";      // the app's own origin
inline constexpr const char* kCanal = "tarvo";             // script-message handler name
inline constexpr std::size_t kMensajeMaximo = 128u << 20;  // bytes of one message
inline constexpr int kProfundidadMaxima = 256;             // nesting of its JSON

struct Mensaje {
  std::string comando;
  nlohmann::json args;
};

// Reads {"cmd": string, "args": any}. A missing "args" reads as {}. On failure, the framework's
// error text.
std::variant<Mensaje, std::string> leer_mensaje(std::string_view texto);

// The script that defines `window.__TARVO__` ({invoke, listen, label}, frozen) in the page of the
// window `etiqueta`; `label` is that window's label. It is injected into top frames only, and it
// puts this run's bridge key before every message it sends: WebKit offers the message handler to
// child frames too, and they never see the key.
std::string script_puente(const std::string& etiqueta);

// Takes this run's bridge key off the front of a message. False, leaving the text as it was,
// when the message does not begin with it (it came from somewhere other than the bridge
// script of a page's main frame).
bool quitar_llave(std::string_view& texto);

// A script that defines a frozen, read-only global `window.<nombre>` holding `valor`.
std::string script_global_congelado(const std::string& nombre, const nlohmann::json& valor);

// True for addresses of the app's own pages.
bool es_origen_propio(std::string_view uri);
// Whether the web view may hand a page the microphone (or, with all three false, the names of
// the devices): only a page of the app's own origin, and never a camera or the screen.
bool permitir_microfono(std::string_view uri_de_la_pagina, bool video, bool pantalla);

// JSON text of an answer or an event's payload, objects' keys in their own order; numbers that
// are not finite go out as null.
std::string a_texto(const nlohmann::ordered_json& valor);
std::string a_texto(const nlohmann::json& valor);

}  // namespace marco
