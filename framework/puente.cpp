/*
 * Reads the messages pages send, builds the scripts put into pages, and tells the app's own
 * addresses from others. script_puente writes the run's key into the page function, which sends it
 * before each message; quitar_llave takes it off, and what is left is the JSON leer_mensaje
 * expects, so the key must come off first. Both sides share one key, made on first use.
 */
#include "puente.h"

#include <cstdio>
#include <random>

#include "marco.h"

namespace marco {

const char* const kErrorHiloPrincipal = "No se pudo llegar al hilo principal de la aplicación.";
const char* const kErrorPermiso = "Esta ventana no tiene permiso para ese comando.";
const char* const kErrorOrigen = "Solo las páginas de la aplicación pueden usar sus comandos.";
const char* const kErrorSinRespuesta = "El comando terminó sin responder.";

std::string error_comando_desconocido(const std::string& comando) {
  return "No existe el comando «" + comando + "».";
}

std::string error_argumento(const std::string& clave, const std::string& comando,
                            const std::string& detalle) {
  return "Argumento «" + clave + "» inválido para el comando «" + comando + "»: " + detalle;
}

std::variant<Mensaje, std::string> leer_mensaje(std::string_view texto) {
  // Checked before the parse, so an oversized message costs no parsing.
  if (texto.size() > kMensajeMaximo) return std::string("El mensaje es demasiado grande.");
  nlohmann::json j;
  bool hondo = false;
  try {
    j = nlohmann::json::parse(texto.begin(), texto.end(),
                              [&](int profundidad, nlohmann::json::parse_event_t, nlohmann::json&) {
                                // Depth 256 passes and 257 sets the flag. From then on the
                                // callback refuses every value it is asked about, so the rest is
                                // read but not kept.
                                if (profundidad > kProfundidadMaxima) hondo = true;
                                return !hondo;
                              });
  } catch (const nlohmann::json::exception&) {
    return std::string("El mensaje no es JSON válido.");
  }
  // Must come before the shape test: a message whose values were dropped would fail that test and
  // get the wrong error.
  if (hondo) return std::string("El mensaje está anidado demasiado hondo.");
  if (!j.is_object() || !j.contains("cmd") || !j["cmd"].is_string())
    return std::string("El mensaje no tiene la forma {cmd, args}.");
  Mensaje m;
  m.comando = j["cmd"].get<std::string>();
  auto it = j.find("args");
  // A null "args" counts as missing. Any other type passes through unchanged, so a command may
  // receive an array or a number here.
  m.args = (it == j.end() || it->is_null()) ? nlohmann::json::object() : std::move(*it);
  return m;
}

namespace {

// 128 random bits as hex, drawn once per run.
const std::string& llave() {
  static const std::string l = [] {
    std::random_device azar;
    std::string t;
    // Each draw is padded to eight digits, so the key has 32 characters even when a draw is small.
    for (int i = 0; i < 4; ++i) {
      char parte[9];
      std::snprintf(parte, sizeof parte, "%08x", static_cast<unsigned>(azar()));
      t += parte;
    }
    return t;
  }();
  return l;
}

}  // namespace

// Only the view moves forward; the text still lies in the caller's buffer, which must outlive it.
bool quitar_llave(std::string_view& texto) {
  const std::string& l = llave();
  if (texto.size() < l.size() || texto.substr(0, l.size()) != l) return false;
  texto.remove_prefix(l.size());
  return true;
}

// In the page, invoke resolves to the parsed reply when it is text and to null otherwise. listen
// sends a notice only for the first handler of an event name, and another when the last one
// leaves. Each call wraps its handler anew, so the same function added twice counts twice and is
// removed separately. Delivery walks a copy of the set, so handlers may unsubscribe while it runs,
// and one that throws does not stop the others. The function text is built once, since only the
// label differs between windows.
std::string script_puente(const std::string& etiqueta) {
  // The label goes in as JSON text read by JSON.parse, so no page source is built from it.
  // The key lives in the closure only; postMessage is taken before any page script runs.
  static const std::string funcion = R"JS((etiqueta) => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const canal = handlers && handlers.tarvo;
  if (!canal || Object.prototype.hasOwnProperty.call(window, '__TARVO__')) return;
  const llave = ')JS" + llave() + R"JS(';
  const publicar = canal.postMessage.bind(canal);
  const enviar = (m) => publicar(llave + m);
  const texto = (e) => (e !== null && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e);
  const oyentes = new Map();
  const invoke = (cmd, args) => {
    let mensaje;
    try {
      mensaje = JSON.stringify({cmd: String(cmd), args: args === undefined ? {} : args});
    } catch (e) {
      return Promise.reject(texto(e));
    }
    return enviar(mensaje).then(
      (r) => (typeof r === 'string' ? JSON.parse(r) : null),
      (e) => { throw texto(e); });
  };
  const avisar = (accion, evento) => {
    enviar(JSON.stringify({cmd: 'plugin:event|' + accion, args: {event: evento}})).catch(() => {});
  };
  const listen = (evento, handler) => {
    const nombre = String(evento);
    let lista = oyentes.get(nombre);
    if (!lista) {
      lista = new Set();
      oyentes.set(nombre, lista);
      avisar('listen', nombre);
    }
    const propio = (e) => handler(e);
    lista.add(propio);
    let activo = true;
    return () => {
      if (!activo) return;
      activo = false;
      lista.delete(propio);
      if (lista.size === 0 && oyentes.get(nombre) === lista) {
        oyentes.delete(nombre);
        avisar('unlisten', nombre);
      }
    };
  };
  const entregar = (evento, carga) => {
    const lista = oyentes.get(evento);
    if (!lista) return;
    const payload = JSON.parse(carga);
    for (const h of [...lista]) {
      try { h({event: evento, payload}); } catch (e) { console.error(e); }
    }
  };
  const api = {invoke, listen, label: String(etiqueta)};
  Object.defineProperty(api, '__entregar', {value: entregar, enumerable: false});
  Object.defineProperty(window, '__TARVO__', {
    value: Object.freeze(api), writable: false, configurable: false, enumerable: false,
  });
})JS";
  // The inner call turns the label into JSON text and the outer one makes that text a string
  // literal for the script, so a quote in the label is escaped twice and cannot end the literal.
  return "(" + funcion + ")(JSON.parse(" + a_texto(nlohmann::json(a_texto(nlohmann::json(etiqueta)))) + "));";
}

// dump keeps its default handler here and throws on invalid UTF-8, so both the name and the value
// must be valid.
std::string script_global_congelado(const std::string& nombre, const nlohmann::json& valor) {
  // The value goes in as JSON text read by JSON.parse, so no page source is built from data.
  return "Object.defineProperty(window, " + nlohmann::json(nombre).dump() +
         ", {value: Object.freeze(JSON.parse(" + nlohmann::json(valor.dump()).dump() +
         ")), writable: false, configurable: false, enumerable: false});";
}

bool es_origen_propio(std::string_view uri) {
  std::string_view o = kOrigen;
  // The slash after the origin is required: without it, a host that merely begins with "app", such
  // as "apple", would match. The bare origin is refused too.
  return uri.size() > o.size() && uri.substr(0, o.size()) == o && uri[o.size()] == '/';
}

bool permitir_microfono(std::string_view uri_de_la_pagina, bool video, bool pantalla) {
  return es_origen_propio(uri_de_la_pagina) && !video && !pantalla;
}

// nlohmann writes NaN and infinities as null.
std::string a_texto(const nlohmann::ordered_json& valor) {
  // Invalid UTF-8 becomes the replacement character instead of throwing, and the indent of -1
  // keeps the text on one line.
  return valor.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string a_texto(const nlohmann::json& valor) {
  return valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace marco
