// Build-time embedder of the web assets: compresses every file of a folder into one brotli
// stream each and writes a C++ table of them (the bytes go into a blob that the generated
// source pulls in with .incbin). Leaves the output alone when the input has not changed, so the
// build does not recompile it every time.
//
// Usage: tabla_activos <salida.cpp> <carpeta> <nombre-de-funcion> [calidad]
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string_view mime_de(std::string_view nombre) {
  // Same table as the scheme's (framework/activos.cpp).
  struct Tipo {
    std::string_view extension, mime;
  };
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
    if (nombre.size() >= t.extension.size() && nombre.substr(nombre.size() - t.extension.size()) == t.extension)
      return t.mime;
  return "application/octet-stream";
}

std::vector<uint8_t> leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void fnv(uint64_t& h, const void* datos, size_t n) {
  auto* b = static_cast<const uint8_t*>(datos);
  for (size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 1099511628211ull;
  }
}

std::string literal(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "uso: %s salida.cpp carpeta nombre [calidad]\n", argv[0]);
    return 2;
  }
  const fs::path salida = argv[1], carpeta = argv[2];
  const std::string nombre = argv[3];
  const int calidad = argc > 4 ? std::stoi(argv[4]) : BROTLI_MAX_QUALITY;

  std::vector<std::string> rutas;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(carpeta, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) rutas.push_back(fs::relative(it->path(), carpeta).generic_string());
  if (ec || rutas.empty()) {
    std::fprintf(stderr, "tabla_activos: no hay archivos en %s\n", carpeta.c_str());
    return 1;
  }
  std::sort(rutas.begin(), rutas.end());

  std::vector<std::vector<uint8_t>> crudos;
  uint64_t huella = 14695981039346656037ull;
  fnv(huella, &calidad, sizeof calidad);
  fnv(huella, nombre.data(), nombre.size());
  for (const auto& r : rutas) {
    crudos.push_back(leer(carpeta / r));
    fnv(huella, r.data(), r.size() + 1);
    uint64_t n = crudos.back().size();
    fnv(huella, &n, sizeof n);
    fnv(huella, crudos.back().data(), crudos.back().size());
  }
  char linea[64];
  std::snprintf(linea, sizeof linea, "// huella %016llx\n", static_cast<unsigned long long>(huella));
  fs::path blob = salida;
  blob.replace_extension(".bin");
  {
    std::ifstream previo(salida);
    std::string primera;
    if (previo && std::getline(previo, primera) && primera + "\n" == linea && fs::exists(blob)) return 0;
  }

  std::vector<uint8_t> todo;
  std::string filas;
  size_t total_crudo = 0;
  for (size_t i = 0; i < rutas.size(); ++i) {
    const auto& raw = crudos[i];
    std::string_view mime = mime_de(rutas[i]);
    bool texto = mime.rfind("text/", 0) == 0 || mime == "application/json" || mime == "image/svg+xml";
    size_t tam = BrotliEncoderMaxCompressedSize(raw.size());
    if (tam == 0) tam = raw.size() + 1024;
    std::vector<uint8_t> enc(tam);
    if (!BrotliEncoderCompress(calidad, BROTLI_MAX_WINDOW_BITS, texto ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                               raw.size(), raw.data(), &tam, enc.data())) {
      std::fprintf(stderr, "tabla_activos: brotli falló con %s\n", rutas[i].c_str());
      return 1;
    }
    while (todo.size() % 16) todo.push_back(0);
    size_t desde = todo.size();
    todo.insert(todo.end(), enc.begin(), enc.begin() + tam);
    total_crudo += raw.size();
    filas += "    {" + literal("/" + rutas[i]) + ", " + literal(std::string(mime)) + ", blob + " +
             std::to_string(desde) + ", " + std::to_string(tam) + "ul, " + std::to_string(raw.size()) + "ul},\n";
  }
  std::ofstream(blob, std::ios::binary).write(reinterpret_cast<const char*>(todo.data()), todo.size());

  std::string simbolo = "tarvo_blob_" + nombre;
  std::string ruta_blob = fs::absolute(blob).string();
  std::string fuente = linea;
  fuente += "// Generated by tools/tabla_activos. Do not edit.\n#include \"manifiesto.h\"\n\n";
  fuente += "__asm__(\".section .rodata\\n.balign 16\\n.global " + simbolo + "\\n" + simbolo + ":\\n.incbin \\\"" +
            ruta_blob + "\\\"\\n.previous\\n\");\n";
  fuente += "extern \"C\" const unsigned char " + simbolo + "[];\n\nnamespace {\nconst unsigned char* const blob = " +
            simbolo + ";\nconst marco::ActivoEmbebido entradas[] = {\n" + filas + "};\n}  // namespace\n\n";
  fuente += "const marco::TablaActivos& " + nombre + "() {\n  static const marco::TablaActivos t{entradas, " +
            std::to_string(rutas.size()) + "};\n  return t;\n}\n";
  std::ofstream(salida, std::ios::binary) << fuente;
  std::fprintf(stderr, "tabla_activos: %zu archivos, %zu -> %zu bytes\n", rutas.size(), total_crudo, todo.size());
  return 0;
}
