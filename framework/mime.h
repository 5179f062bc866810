#pragma once
// Content type by file extension. One table for the build-time embedder (tools/tabla_activos),
// which stores each file's type in the asset table, and for the framework.

#include <string_view>

namespace marco {

inline std::string_view mime_de(std::string_view nombre) {
  struct Tipo {
    std::string_view extension, mime;
  };
  // Module scripts and workers are refused under any type but text/javascript.
  static constexpr Tipo tipos[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".bcmap", "application/octet-stream"},
  };
  for (const auto& t : tipos)
    if (nombre.size() >= t.extension.size() &&
        nombre.substr(nombre.size() - t.extension.size()) == t.extension)
      return t.mime;
  return "application/octet-stream";
}

}  // namespace marco
