#pragma once
// The application manifest as plain data. The real one is generated at build time from
// manifest/manifest.json (marco::manifiesto()); tests may build their own.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marco {

struct Identidad {
  std::string producto;       // "Tarvo Kelmot"
  std::string version;        // semantic version, compared by the updater
  std::string identificador;  // bundle id; also names the app-data folder
};

struct Paquete {
  std::string nombre, version, descripcion, nombre_paquete;
  std::vector<std::string> autores;
};

// One window definition. The registry clones it (with its own label and title) for every window.
struct DefinicionVentana {
  std::string etiqueta = "main";
  std::string url = "index.html";  // relative to the app's own origin
  std::string titulo;
  int ancho = 800, alto = 600;
  int ancho_minimo = 0, alto_minimo = 0;
  std::optional<std::pair<int, int>> posicion;  // none: the system places it
  bool crear_al_inicio = false;
  bool centrada = false;
  bool soltar_archivos_nativo = false;  // off: drops reach the page as DOM events
  bool transparente = false;
  bool barra_superpuesta = false;  // content reaches the top edge, window buttons float over it
  bool titulo_oculto = false;
  bool redimensionable = true, maximizable = true, minimizable = true, cerrable = true;
  bool enfocada = true, enfocable = true, visible = true, decoraciones = true, sombra = true;
  bool pantalla_completa = false, maximizada = false, siempre_encima = false;
  bool omitir_barra_de_tareas = false, navegacion_privada = false;
};

// Allowed and denied path patterns of one scope. "$HOME" at the start of a pattern is the
// user's home folder, expanded when a path is checked.
struct Alcance {
  std::vector<std::string> permitir;
  std::vector<std::string> negar;
};

// What one group of windows may call among the plugin commands ("fs|read_file").
struct GrupoPermisos {
  std::string id;
  std::vector<std::string> ventanas;        // label patterns: "main", "carpeta-*"
  std::vector<std::string> comandos;        // "plugin|accion"
  std::map<std::string, Alcance> alcances;  // per command
};

struct Actualizador {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key file, base64
};

struct ActivoEmbebido {
  const char* ruta;            // "/index.html"
  const char* mime;            // Content-Type
  const unsigned char* datos;  // one brotli stream
  unsigned long comprimido;
  unsigned long tamano;  // bytes once decompressed
};

struct TablaActivos {
  const ActivoEmbebido* entradas = nullptr;
  unsigned long cantidad = 0;
};

struct Manifiesto {
  Identidad identidad;
  Paquete paquete;
  std::vector<DefinicionVentana> ventanas;
  std::string dist;                 // where the built web assets came from
  std::string servidor_desarrollo;  // loopback development server
  std::vector<std::string> iconos;
  std::vector<std::pair<std::string, std::vector<std::string>>> csp;  // directives in order
  bool api_global = true;
  Actualizador actualizador;
  Alcance alcance_global;
  std::vector<GrupoPermisos> permisos;
  TablaActivos activos;

  // The window definition with that label, if any.
  const DefinicionVentana* ventana(const std::string& etiqueta) const {
    for (const auto& v : ventanas)
      if (v.etiqueta == etiqueta) return &v;
    return nullptr;
  }
};

// The manifest compiled into the program (generated).
const Manifiesto& manifiesto();

// Settings of the hosted platform fixed at build time (generated from CMake cache variables).
struct AjustesPlataforma {
  const char* url_base_datos;            // hosted database project
  const char* clave_publica_base_datos;  // its public client key (not a secret)
  const char* url_sitio;                 // maker's web site: update manifest and packages
  const char* url_archivos;              // cloud files service
};
const AjustesPlataforma& ajustes_plataforma();

}  // namespace marco
