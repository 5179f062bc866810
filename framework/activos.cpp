/*
 * Serves the web assets embedded in the program and writes the manifest's policy as header text. A
 * request path is reduced to a table entry, whose Brotli stream is unpacked into the response
 * body.
 */
#include "activos.h"

#include <brotli/decode.h>

namespace marco {

RespuestaActivo servir_activo(const TablaActivos& tabla, std::string_view ruta) {
  if (auto corte = ruta.find_first_of("?#"); corte != std::string_view::npos) ruta = ruta.substr(0, corte);
  if (ruta.empty() || ruta == "/") ruta = "/index.html";
  for (unsigned long i = 0; i < tabla.cantidad; ++i) {
    const ActivoEmbebido& a = tabla.entradas[i];
    if (ruta != a.ruta) continue;
    RespuestaActivo r;
    r.mime = a.mime;
    r.cuerpo.resize(a.tamano);
    size_t decodificado = a.tamano;
    auto res = BrotliDecoderDecompress(a.comprimido, a.datos, &decodificado,
                                       reinterpret_cast<uint8_t*>(r.cuerpo.data()));
    // decodificado goes in as the room available and comes back as the bytes written. A stream
    // that unpacks cleanly but short is refused too, since the resized body would otherwise end in
    // zero bytes.
    if (res != BROTLI_DECODER_RESULT_SUCCESS || decodificado != a.tamano) {
      r.estado = 500;
      r.cuerpo.clear();
      return r;
    }
    r.estado = 200;
    if (ruta.starts_with("/assets/")) r.cache = "max-age=31536000, immutable";
    return r;
  }
  return RespuestaActivo{404, "text/plain; charset=utf-8", {}};
}

std::string texto_csp(const Manifiesto& m) {
  std::string texto;
  for (const auto& [directiva, fuentes] : m.csp) {
    if (!texto.empty()) texto += "; ";
    texto += directiva;
    for (const auto& f : fuentes) texto += " " + f;
  }
  return texto;
}

}  // namespace marco
