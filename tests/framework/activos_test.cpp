// The embedded asset table (built by the real generator from a small folder) and the generated
// manifest: round trip, content types, misses, the policy text, identity, windows, permissions.
#include "activos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "alcances.h"
#include "manifiesto.h"

// The table made from CARPETA_PRUEBA. The app's own table is a different one, reached through
// marco::manifiesto().activos.
const marco::TablaActivos& activos_prueba();

namespace {

namespace fs = std::filesystem;

// Binary mode, since the comparison is byte by byte. A file that cannot be opened reads as an
// empty string.
std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FrameworkActivos, CadaArchivoVuelveByteAByte) {
  const auto& t = activos_prueba();
  size_t archivos = 0;
  for (const auto& e : fs::recursive_directory_iterator(CARPETA_PRUEBA)) {
    // Folders have no entry in the table; asking for one is a miss.
    if (!e.is_regular_file()) continue;
    ++archivos;
    // Table paths start with a slash and are relative to the folder: sub/modulo.mjs is asked for
    // as "/sub/modulo.mjs".
    std::string ruta = "/" + fs::relative(e.path(), CARPETA_PRUEBA).generic_string();
    auto r = marco::servir_activo(t, ruta);
    EXPECT_EQ(r.estado, 200) << ruta;
    EXPECT_EQ(r.cuerpo, leer(e.path())) << ruta;
  }
  // The loop shows that each file is in the table; equal counts then show that the table holds
  // nothing else.
  EXPECT_EQ(t.cantidad, archivos);
}

TEST(FrameworkActivos, TiposPorExtension) {
  const auto& t = activos_prueba();
  EXPECT_EQ(marco::servir_activo(t, "/index.html").mime, "text/html; charset=utf-8");
  EXPECT_EQ(marco::servir_activo(t, "/sub/modulo.mjs").mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(marco::servir_activo(t, "/estilo.css").mime, "text/css; charset=utf-8");
  EXPECT_EQ(marco::servir_activo(t, "/ruido.png").mime, "image/png");
  EXPECT_EQ(marco::mime_de("a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(marco::mime_de("a.wasm"), "application/wasm");
  EXPECT_EQ(marco::mime_de("sin-extension"), "application/octet-stream");
}

TEST(FrameworkActivos, RaizConsultaYAusentes) {
  const auto& t = activos_prueba();
  // Both "/" and the empty path stand for the index page, and a query or fragment is cut off
  // before the lookup.
  EXPECT_EQ(marco::servir_activo(t, "/").cuerpo, leer(fs::path(CARPETA_PRUEBA) / "index.html"));
  EXPECT_EQ(marco::servir_activo(t, "").estado, 200);
  EXPECT_EQ(marco::servir_activo(t, "/estilo.css?v=3#x").estado, 200);
  // The lookup is exact: case counts, the leading slash is required, and ".." is not resolved, so
  // "/sub/../index.html" misses though it would lead to a real file.
  for (const char* p :
       {"/no.html", "/sub", "/sub/", "/INDEX.HTML", "index.html", "/../index.html", "/sub/../index.html"})
    EXPECT_EQ(marco::servir_activo(t, p).estado, 404) << p;
  // An empty file is a hit with an empty body, which must not be confused with a miss.
  auto vacio = marco::servir_activo(t, "/vacio.txt");
  EXPECT_EQ(vacio.estado, 200);
  EXPECT_TRUE(vacio.cuerpo.empty());
}

TEST(FrameworkActivos, SoloLosArchivosConHuellaSeGuardan) {
  const auto& t = activos_prueba();
  // A name carrying a fingerprint changes with its content, so the answer may be kept for 31536000
  // seconds, which is 365 days.
  EXPECT_EQ(marco::servir_activo(t, "/assets/modulo-Ab12.js").cache, "max-age=31536000, immutable");
  // Being under /assets/ is not enough: the last path is a miss, and a stored miss would hide the
  // file if it appeared later.
  for (const char* p : {"/", "/index.html", "/estilo.css", "/sub/modulo.mjs", "/assets/no-esta.js"})
    EXPECT_EQ(marco::servir_activo(t, p).cache, "no-store") << p;
}

TEST(FrameworkActivos, UnFlujoDanadoNoSeSirveAMedias) {
  const auto& t = activos_prueba();
  // Copies the entries but not the bytes they point to, so the shared table stays intact while one
  // entry is redirected.
  std::vector<marco::ActivoEmbebido> copia(t.entradas, t.entradas + t.cantidad);
  // Declared outside the loop because the changed entry points into it until the request below is
  // served.
  std::vector<unsigned char> roto;
  for (auto& e : copia) {
    if (std::string(e.ruta) != "/index.html") continue;
    // Half of the compressed stream: it begins well and ends too soon, so the damage shows only
    // while decompressing.
    roto.assign(e.datos, e.datos + e.comprimido / 2);
    e.datos = roto.data();
    e.comprimido = roto.size();
  }
  marco::TablaActivos mala{copia.data(), copia.size()};
  auto r = marco::servir_activo(mala, "/index.html");
  EXPECT_EQ(r.estado, 500);
  // What was decompressed before the break must not leak into the answer.
  EXPECT_TRUE(r.cuerpo.empty());
}

TEST(FrameworkManifiesto, TextoDeLaPolitica) {
  std::string base = URL_BASE_DATOS;
  std::string ws = base.rfind("https://", 0) == 0 ? "wss://" + base.substr(8) : "ws://" + base.substr(7);
  // The whole text is compared, so the order of directives and of sources inside them counts as
  // well.
  EXPECT_EQ(
      marco::texto_csp(marco::manifiesto()),
      std::string("default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
                  "img-src 'self' data: blob: https:; font-src 'self' data:; connect-src 'self' "
                  "ws://127.0.0.1:1430 http://127.0.0.1:1430 ws://localhost:1430 ") +
          base + " " + ws + " " + URL_SITIO + " " + URL_ARCHIVOS +
          "; media-src 'self' blob:; object-src 'none'; base-uri 'self'");
}

TEST(FrameworkManifiesto, IdentidadVentanaYActualizador) {
  const auto& m = marco::manifiesto();
  EXPECT_EQ(m.identidad.producto, "Tarvo Kelmot");
  EXPECT_EQ(m.identidad.version, "1.6.18");
  EXPECT_EQ(m.identidad.identificador, "com.vantrelle.tarvoEditor");
  EXPECT_EQ(m.paquete.descripcion, "Tarvo Kelmot — editor de notas liviano compatible con Tarvo");
  EXPECT_EQ(m.paquete.nombre_paquete, "tarvo-editor");
  EXPECT_EQ(m.paquete.autores, std::vector<std::string>{"Vantrelle"});
  ASSERT_EQ(m.ventanas.size(), 1u);
  const auto* v = m.ventana("main");
  // Stops the test here, as the lines below read through the pointer.
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->url, "index.html");
  EXPECT_EQ(v->titulo, "Tarvo Kelmot");
  EXPECT_EQ(std::make_pair(v->ancho, v->alto), std::make_pair(1200, 800));
  EXPECT_EQ(std::make_pair(v->ancho_minimo, v->alto_minimo), std::make_pair(720, 480));
  EXPECT_FALSE(v->crear_al_inicio);
  EXPECT_FALSE(v->posicion);
  EXPECT_FALSE(v->soltar_archivos_nativo);
  EXPECT_TRUE(v->transparente && v->barra_superpuesta && v->titulo_oculto);
  ASSERT_EQ(m.actualizador.endpoints.size(), 1u);
  EXPECT_EQ(m.actualizador.endpoints[0], std::string(URL_SITIO) + "/downloads/updater/latest.json");
  EXPECT_EQ(m.actualizador.pubkey.size(), 152u);
  EXPECT_GT(m.activos.cantidad, 0u);
  EXPECT_EQ(marco::servir_activo(m.activos, "/index.html").estado, 200);
}

TEST(FrameworkManifiesto, PermisosPorGrupoDeVentanas) {
  marco::Capacidades c(marco::manifiesto());
  // "main" and the folder windows belong to different permission groups; these commands must be in
  // both.
  for (const char* w : {"main", "carpeta-7"}) {
    for (const char* cmd : {"fs|read_file", "fs|write_text_file", "dialog|open", "opener|open_url",
                            "event|listen", "window|destroy", "window|start_dragging", "app|version"})
      EXPECT_TRUE(c.permitido(w, cmd)) << w << " " << cmd;
  }
  // Updating, restarting and opening a path with the system are kept to the main window.
  for (const char* cmd :
       {"updater|check", "updater|download_and_install", "process|restart", "opener|open_path"}) {
    EXPECT_TRUE(c.permitido("main", cmd)) << cmd;
    EXPECT_FALSE(c.permitido("carpeta-7", cmd)) << cmd;
  }
  // Near misses of a window label: no hyphen, another case, a trailing space, a slash after the
  // number, and the empty label.
  for (const char* w : {"carpetax", "Main", "main ", "otra", "carpeta-1/x", ""})
    EXPECT_FALSE(c.permitido(w, "fs|read_file")) << w;
  // Commands are matched whole, so an unknown name or a trailing space is refused.
  EXPECT_FALSE(c.permitido("main", "fs|delete_everything"));
  EXPECT_FALSE(c.permitido("main", "fs|read_file "));
}

}  // namespace
