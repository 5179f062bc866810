#pragma once
// The embedded web assets: lookup by path and decompression, and the policy text that every
// response carries. No GTK here, so the serving rules are tested without a display.

#include <optional>
#include <string>
#include <string_view>

#include "manifiesto.h"
#include "mime.h"  // mime_de: the content type by extension

namespace marco {

struct RespuestaActivo {
  int estado = 404;    // 200, or 404 for a path that is not in the table
  std::string mime;    // content type of the file's extension
  std::string cuerpo;  // decompressed bytes
  // Cache-Control: the build names every file under /assets/ by its content's hash, so those
  // are kept by the web view for good (a module preloaded once is not fetched again at its
  // import); everything else (the page itself, misses) is never stored.
  std::string_view cache = "no-store";
};

// Looks the path up ("/" means "/index.html"; a query or fragment is ignored) and decompresses
// it. A damaged stream is answered as 500 rather than served half.
RespuestaActivo servir_activo(const TablaActivos& tabla, std::string_view ruta);

// The Content-Security-Policy header value: directives in the manifest's order.
std::string texto_csp(const Manifiesto& m);

}  // namespace marco
