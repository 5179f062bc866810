#pragma once
// The window registry: the main window on the main notes folder, one folder window per other
// folder, and which window holds each note file. Every rule here is plain data and plain
// functions; the only door to real windows is the small `Plataforma` seam, so tests drive the
// whole routing with a fake and temporary folders.
// Each part below has its own file: ventanas_rutas.cpp, ventanas_estado.cpp, ventanas_llevar.cpp,
// ventanas_crear.cpp, ventanas_comandos.cpp, ventanas_arranque.cpp.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ventanas {

inline constexpr const char* kPrincipal = "main";
inline constexpr const char* kEventoArchivos = "editor-open-files";

// ---------------------------------------------------------------------------------------------
// Path rules (paths are byte strings, as the file system keeps them).

bool es_absoluta(std::string_view ruta);
// Two paths are the same when their components are ("/a//b/" and "/a/b"; base::componentes).
bool misma_ruta(std::string_view a, std::string_view b);
// The canonical form (absolute, links resolved), or the path unchanged when that fails.
std::string real(const std::string& ruta);
// p strictly inside f: not the same path, and p's components begin with all of f's.
bool dentro(std::string_view p, std::string_view f);
// The parent folder ("/" for a top-level entry); the path itself when it has no parent.
std::string padre(std::string_view ruta);
bool es_archivo_regular(const std::string& ruta);  // links followed

// ---------------------------------------------------------------------------------------------
// Registry state.

struct Abierto {
  std::string dada;  // the text the window (or the desktop) spelled
  std::string real;  // real(dada)
  bool operator==(const Abierto&) const = default;
};

struct Decision {
  enum Tipo { Aqui, Otra, Principal, Nueva, Falta };
  Tipo tipo = Aqui;
  std::string etiqueta;  // Otra, Nueva
  std::string carpeta;   // Nueva
  bool operator==(const Decision&) const = default;
};

enum class Destino { aqui, otra, falta };
const char* texto(Destino d);

struct Estado {
  std::optional<std::string> principal;
  std::map<std::string, std::string> carpetas;
  std::map<std::string, std::vector<Abierto>> abiertos;
  std::map<std::string, std::vector<std::string>> encargos;
  std::vector<std::string> cola;
  std::set<std::string> permisos;
  std::uint64_t contador = 0;
  bool principal_leida = false;
  bool listo = false;

  std::string nueva_etiqueta(const std::string& carpeta);
  void anotar(const std::string& etiqueta, const std::string& ruta);
  void encargar(const std::string& etiqueta, const std::string& ruta);
  void olvidar(const std::string& etiqueta);
  // caller: the calling window's label; none for a file from the desktop.
  Decision decidir(const std::string& ruta, const std::optional<std::string>& caller);
  // True when a window other than `caller` holds a file whose real path is the same as `r`.
  bool en_otra(const std::string& r, const std::string& caller) const;
};

// One lock around one `Estado`. The lock is only ever held for short steps, never while a window
// is created, shown, notified or closed.
class Ventanas {
 public:
  template <class F>
  auto con(F&& f) {
    std::lock_guard<std::mutex> guard(mutex_);
    return f(estado_);
  }

 private:
  std::mutex mutex_;
  Estado estado_;
};

// ---------------------------------------------------------------------------------------------
// The seam to the windowing system.

struct Posicion {
  double x = 0;
  double y = 0;
  bool operator==(const Posicion&) const = default;
};

// The parts of a window definition that the registry changes; the platform keeps the rest of
// the manifest's "main" definition.
struct Definicion {
  std::string etiqueta;
  std::string titulo;
  std::optional<Posicion> posicion;  // logical units; none leaves the definition's own
};

struct Permiso {
  std::string nombre;
  std::vector<std::string> permitidos;  // path patterns
  std::vector<std::string> negados;
};

// A run-time capability: file access for one window.
struct Capacidad {
  std::string id;
  std::string ventana;
  std::vector<Permiso> permisos;
  // The notes folder granted, below which the window's writes never cross a link.
  std::optional<std::string> carpeta;
};
nlohmann::ordered_json a_json(const Capacidad& c);

class Plataforma {
 public:
  virtual ~Plataforma() = default;

  // Labels of every webview window that exists now.
  virtual std::vector<std::string> etiquetas() = 0;
  virtual bool existe(const std::string& etiqueta);
  virtual bool tiene_foco(const std::string& etiqueta) = 0;  // a failed query counts as false
  virtual bool emitir(const std::string& etiqueta, const std::string& evento,
                      const nlohmann::json& carga) = 0;
  virtual void desminimizar(const std::string& etiqueta) = 0;
  virtual void mostrar(const std::string& etiqueta) = 0;
  virtual void enfocar(const std::string& etiqueta) = 0;
  virtual void pedir_cierre(const std::string& etiqueta) = 0;
  virtual void terminar(int codigo) = 0;
  // Outer position in physical pixels and scale factor; none when they cannot be read.
  virtual std::optional<Posicion> posicion_fisica(const std::string& etiqueta) = 0;
  virtual std::optional<double> escala(const std::string& etiqueta) = 0;

  // The manifest's "main" definition; none when the manifest has no such window.
  virtual std::optional<Definicion> config_principal() = 0;
  // Builds a window (on the main thread, waiting for it); the error text on failure.
  virtual std::optional<std::string> construir(const Definicion& def,
                                               const std::optional<std::string>& script_inicial) = 0;
  virtual void tema_oscuro(const std::string& etiqueta) = 0;
  virtual void material(const std::string& etiqueta) = 0;

  // Adds a run-time capability; the framework's error text on failure.
  virtual std::optional<std::string> agregar_capacidad(const Capacidad& capacidad) = 0;
  // Lets the main window read and write one file outside its folder (a literal path, no pattern).
  virtual void permitir_archivo(const std::string& ruta) = 0;

  // The application-data folder; none when it cannot be found.
  virtual std::optional<std::filesystem::path> carpeta_datos() = 0;
};

// ---------------------------------------------------------------------------------------------
// Routing.

Destino llevar(Ventanas& v, Plataforma& p, const std::string& ruta, const std::optional<std::string>& caller);
bool avisar(Plataforma& p, const std::string& etiqueta);
void en_la_principal_como_antes(Ventanas& v, Plataforma& p, const std::string& ruta);
void abrir_en_ventana_nueva(Ventanas& v, Plataforma& p, const std::string& ruta);
std::optional<std::string> carpeta_de(Ventanas& v, const std::string& etiqueta);
std::optional<std::string> carpeta_de_barra(Ventanas& v, const std::string& etiqueta);
std::optional<std::string> enfocada(Plataforma& p);

// ---------------------------------------------------------------------------------------------
// Window creation and folder grants.

// `script_inicial`: run at document start in its page (none when empty).
bool crear_principal(Plataforma& p, const std::string& script_inicial = {});
// The start of the last note handed to window `etiqueta`, as the script its page starts with
// (empty when there is none or it cannot be read).
std::string script_de_primera_nota(Ventanas& v, const std::string& etiqueta);
std::optional<std::string> crear_ventana_de_carpeta(Ventanas& v, Plataforma& p, const std::string& etiqueta,
                                                    const std::string& carpeta);
std::optional<std::string> permitir_carpeta(Ventanas& v, Plataforma& p, const std::string& etiqueta,
                                            const std::string& carpeta);
std::vector<std::string> alcance_de(const std::string& carpeta);
std::string nombre(const std::string& carpeta);
// The script that gives a folder window its frozen `window.__TARVO_VENTANA__`.
std::string script_de_carpeta(const std::string& carpeta);
// The ten file permissions of a folder grant, in order.
const std::vector<std::string>& permisos_de_carpeta();

// ---------------------------------------------------------------------------------------------
// Window commands (they never fail) and the main-folder file.

bool tomar(Ventanas& v, const std::string& caller, const std::string& ruta);
Destino reclamar(Ventanas& v, Plataforma& p, const std::string& caller, const std::string& ruta);
std::vector<std::string> abiertas(Ventanas& v, const std::string& caller,
                                  const std::vector<std::string>& rutas);
std::vector<std::string> ajenas(Ventanas& v, const std::string& caller);
std::vector<std::string> opened_files(Ventanas& v, const std::string& caller);
std::size_t otras(Plataforma& p, const std::string& caller);
void cerrar_otras(Plataforma& p, const std::string& caller);
void principal(Ventanas& v, Plataforma& p, const std::string& caller,
               const std::optional<std::string>& carpeta);
void salir(Plataforma& p);
void leer_principal(Ventanas& v, Plataforma& p);

inline constexpr const char* kArchivoPrincipal = "carpeta-principal.json";
// The main folder that a file's text names: an object whose "carpeta" is an absolute path.
std::optional<std::string> principal_de_texto(std::string_view texto);
std::string texto_principal(const std::optional<std::string>& carpeta);
std::optional<std::string> leer_archivo_principal(const std::filesystem::path& carpeta_datos);
// Written through "carpeta-principal.json.tmp" and a rename; false on any failure.
bool escribir_archivo_principal(const std::filesystem::path& carpeta_datos,
                                const std::optional<std::string>& carpeta);

// ---------------------------------------------------------------------------------------------
// Start-up, reopen and files from the desktop.

void al_arrancar(Ventanas& v, Plataforma& p);
// A local path from a file URL ("file:///…" or "file://localhost/…", percent-decoded).
std::optional<std::string> ruta_de_url(std::string_view url);
void recibir(Ventanas& v, Plataforma& p, const std::vector<std::string>& urls);
// The same for local paths (the desktop hands GIO files over as paths): keeps existing regular
// files with UTF-8 names, then queues them before start-up is done or routes them.
void recibir_rutas(Ventanas& v, Plataforma& p, const std::vector<std::string>& rutas);
void al_reabrir(Plataforma& p, bool hay_visibles);
void mostrar_principal(Plataforma& p);
void cerrada(Ventanas& v, const std::string& etiqueta);

}  // namespace ventanas
