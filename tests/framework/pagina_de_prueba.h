#pragma once
// A test page served by the real scheme from memory: its HTML at /index.html and its module
// script at /prueba.js, brotli-compressed as the embedded asset tables hold them. The table
// points into the object, which therefore stays where it was made.

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "manifiesto.h"

namespace prueba_marco {

class PaginaDePrueba {
 public:
  PaginaDePrueba(const std::string& html, const std::string& script)
      : activos_{comprimir("/index.html", "text/html", html),
                 comprimir("/prueba.js", "text/javascript", script)} {
    for (const auto& a : activos_)
      tabla_.push_back({a.ruta.c_str(), a.mime.c_str(),
                        reinterpret_cast<const unsigned char*>(a.comprimido.data()), a.comprimido.size(),
                        a.tamano});
  }
  PaginaDePrueba(const PaginaDePrueba&) = delete;
  PaginaDePrueba& operator=(const PaginaDePrueba&) = delete;

  marco::TablaActivos tabla() const { return {tabla_.data(), tabla_.size()}; }

 private:
  struct Activo {
    std::string ruta, mime, comprimido;
    unsigned long tamano;
  };

  static Activo comprimir(std::string ruta, std::string mime, const std::string& texto) {
    std::string salida(BrotliEncoderMaxCompressedSize(texto.size()) + 16, '\0');
    size_t n = salida.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, texto.size(),
                          reinterpret_cast<const uint8_t*>(texto.data()), &n,
                          reinterpret_cast<uint8_t*>(salida.data()));
    salida.resize(n);
    return {std::move(ruta), std::move(mime), std::move(salida), texto.size()};
  }

  std::vector<Activo> activos_;
  std::vector<marco::ActivoEmbebido> tabla_;
};

}  // namespace prueba_marco
