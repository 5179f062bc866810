#include "activos.h"

#include <brotli/decode.h>

namespace marco {

std::string_view mime_de(std::string_view nombre) {
  struct Tipo {
    std::string_view extension, mime;
  };
  // Module scripts and workers are refused under any type but text/javascript.
  static constexpr Tipo tipos[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".map", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
      {".ttf", "font/ttf"}, {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"},
      {".bcmap", "application/octet-stream"},
  };
  for (const auto& t : tipos)
    if (nombre.size() >= t.extension.size() &&
        nombre.substr(nombre.size() - t.extension.size()) == t.extension)
      return t.mime;
  return "application/octet-stream";
}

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
    if (res != BROTLI_DECODER_RESULT_SUCCESS || decodificado != a.tamano) {
      r.estado = 500;
      r.cuerpo.clear();
      return r;
    }
    r.estado = 200;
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
