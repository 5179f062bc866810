#pragma once
// Our small webview application framework: one GtkApplication, windows that each hold one web
// view showing the embedded interface, the command bridge between page and native code, events
// to one window, managed state, plugin commands checked against the manifest's permissions and
// file scopes, and the task runtime. See framework/README.md for how the pieces fit.
//
// Thread rules: everything that touches a window runs on the main thread. Methods marked
// "any thread" may be called from tasks and jobs; the others must run on the main thread (use
// en_hilo_principal from elsewhere).

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "alcances.h"
#include "manifiesto.h"
#include "tareas.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GMenuModel GMenuModel;
typedef struct _WebKitWebView WebKitWebView;

namespace marco {

class Aplicacion;

// Key of a managed-state type (works with types only declared, not defined, here).
template <class T>
const void* clave_de_estado() {
  static const char clave = 0;
  return &clave;
}

// Texts of the framework itself (the page shows or logs them as they come).
std::string error_comando_desconocido(const std::string& comando);
std::string error_argumento(const std::string& clave, const std::string& comando, const std::string& detalle);
extern const char* const kErrorHiloPrincipal;  // the main thread cannot be reached
extern const char* const kErrorPermiso;        // a plugin command the window may not call
extern const char* const kErrorOrigen;         // a page that is not the app's own

// The answer to one call. Thread-safe; the first answer wins and later ones are ignored. When
// the last copy goes away unanswered, the page gets kErrorSinRespuesta. The value's objects reach
// the page with their keys in the order they were set (a plain nlohmann::json, whose objects sort
// their keys, still converts).
class Respuesta {
 public:
  virtual ~Respuesta() = default;
  virtual void ok(nlohmann::ordered_json valor) = 0;  // any thread
  virtual void error(std::string texto) = 0;          // any thread
};
extern const char* const kErrorSinRespuesta;

// One call from a page: `invoke(cmd, args)`.
struct Llamada {
  std::string comando;
  nlohmann::json args;  // whatever the page sent; the handler checks its shape
  std::string ventana;  // label of the calling window, from the web view that sent it
  std::shared_ptr<Respuesta> respuesta;
};

// The application's command handler: answers the call (now or later) and returns true, or
// returns false to leave it unhandled (the framework then answers its unknown-command error).
using Despachador = std::function<bool(Aplicacion&, Llamada&)>;

// A plugin: serves "plugin:<nombre>|<accion>" after the permission check passed. Returns false
// for an action it does not know.
struct Plugin {
  std::string nombre;
  std::function<bool(Aplicacion&, const std::string& accion, Llamada&)> manejar;
};

// Run events of the event loop.
struct EventoEjecucion {
  enum class Tipo {
    Salida,            // the loop is ending: last chance to stop child processes
    SalidaPedida,      // SIGTERM or a newer copy replaced us: run the normal quit
    VentanaDestruida,  // `etiqueta` is gone
    Reabrir,           // a second launch without files (or the desktop's activate)
    ArchivosAbiertos,  // `rutas` handed over by the desktop or a second launch
  };
  Tipo tipo;
  std::string etiqueta;
  std::vector<std::string> rutas;
};
using ManejadorEventos = std::function<void(Aplicacion&, const EventoEjecucion&)>;

// The application menu: a GMenuModel whose items use actions "app.<id>", the accelerators of
// those ids, and one callback for every activation.
struct Menu {
  std::function<GMenuModel*(Aplicacion&)> construir;                     // returns a new reference
  std::vector<std::pair<std::string, std::vector<std::string>>> atajos;  // id -> accelerators
  std::vector<std::string> ids;                                          // every action id the model uses
};
using ManejadorMenu = std::function<void(Aplicacion&, const std::string& id)>;

// Framework events a page may listen for.
inline constexpr const char* kEventoCerrarPedido = "marco:cerrar-pedido";  // payload: null
inline constexpr const char* kEventoFoco = "marco:foco";                   // payload: bool
// The desktop's window-button layout changed: payload its new GTK decoration layout (a string).
inline constexpr const char* kEventoBotonesVentana = "marco:botones-ventana";
// Files dropped from the file manager, granted to the window for reading:
// payload {"paths": [absolute paths], "x", "y": the drop point in CSS pixels of the page}.
inline constexpr const char* kEventoArchivosSoltados = "marco:archivos-soltados";
// A drag of files from the file manager over the page: payload {"x", "y"} (CSS pixels of the
// page) as it moves, null when it leaves the page or is dropped.
inline constexpr const char* kEventoArrastreArchivos = "marco:arrastre-archivos";

class Aplicacion {
 public:
  virtual ~Aplicacion() = default;

  const Manifiesto& manifiesto() const { return *manifiesto_; }
  Capacidades& capacidades() { return *capacidades_; }  // any thread
  bool automatizada() const { return automatizada_; }

  // The per-user application-data folder of the manifest's identifier (not created here).
  std::optional<std::filesystem::path> carpeta_datos() const;  // any thread

  // Managed state, registered by type before the loop starts. Any thread.
  template <class T>
  T* estado() const {
    auto it = estados_.find(clave_de_estado<T>());
    return it == estados_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // ---- windows (main thread)
  // Builds a window from a definition, with an optional script that runs in the page before any
  // of its own (for a frozen global). False with a reason when the label is taken or GTK fails.
  virtual bool crear_ventana(const DefinicionVentana& def, const std::string& script_inicial,
                             std::string* error) = 0;
  virtual bool existe(const std::string& etiqueta) const = 0;
  virtual std::vector<std::string> etiquetas() const = 0;  // in creation order
  virtual bool enfocada(const std::string& etiqueta) const = 0;
  virtual std::optional<std::string> ventana_enfocada() const = 0;
  virtual bool visible(const std::string& etiqueta) const = 0;
  virtual bool minimizada(const std::string& etiqueta) const = 0;
  virtual void mostrar(const std::string& etiqueta) = 0;  // show + unminimize
  virtual void enfocar(const std::string& etiqueta) = 0;  // present
  virtual void desminimizar(const std::string& etiqueta) = 0;
  virtual void pedir_cierre(const std::string& etiqueta) = 0;  // as the close button does
  virtual void destruir(const std::string& etiqueta) = 0;
  virtual void poner_tema_oscuro(const std::string& etiqueta, bool oscuro) = 0;
  virtual std::optional<std::pair<int, int>> posicion(const std::string& etiqueta) const = 0;
  virtual double escala(const std::string& etiqueta) const = 0;
  virtual GtkWindow* ventana_nativa(const std::string& etiqueta) const = 0;
  virtual WebKitWebView* vista_web(const std::string& etiqueta) const = 0;

  // Sends an event to the page of one window; the payload travels as an argument, never as
  // source text. False when the window does not exist. Any thread.
  virtual bool emitir(const std::string& etiqueta, const std::string& evento,
                      const nlohmann::json& payload) = 0;

  // Ends the event loop (the Salida run event follows). Any thread.
  virtual void salir() = 0;

  // An update's new copy is starting: until `reemplazo_terminado`, losing the application's bus
  // name to it does not end this copy. Any thread.
  virtual void esperar_reemplazo() = 0;
  // The wait is over. When the new copy came up, this copy runs the normal quit (the SalidaPedida
  // run event); when it did not, this copy takes its bus name back and goes on. Any thread.
  virtual void reemplazo_terminado(bool reemplazada) = 0;

  // Runs the closure on the main thread later; false when the loop is gone. Any thread.
  bool en_hilo_principal(std::function<void()> f);
  // Runs it on the main thread and waits; runs it at once when already there. Any thread.
  bool en_hilo_principal_y_esperar(std::function<void()> f);
  static bool es_hilo_principal();

  // The process's application (null before `ejecutar` built it).
  static Aplicacion* actual();

 protected:
  const Manifiesto* manifiesto_ = nullptr;
  std::unique_ptr<Capacidades> capacidades_;
  std::unordered_map<const void*, std::shared_ptr<void>> estados_;
  bool automatizada_ = false;
};

// Assembles the application, then runs it.
class Constructor {
 public:
  Constructor& plugin(Plugin p);
  Constructor& menu(Menu m);
  Constructor& al_menu(ManejadorMenu m);
  template <class T>
  Constructor& estado(std::shared_ptr<T> s) {
    estados_[clave_de_estado<T>()] = std::move(s);
    return *this;
  }
  Constructor& despachador(Despachador d);
  // Runs once on the main thread when the application starts, after launch files (if any) have
  // reached the run-event handler.
  Constructor& al_iniciar(std::function<void(Aplicacion&)> f);
  // Runs once per window, on the main thread, when it is first both on screen (mapped) and its
  // page has loaded; receives the window's label.
  Constructor& al_mostrar(std::function<void(Aplicacion&, const std::string&)> f);
  // Where the page keeps its look: the windows show that background before their page has
  // painted (`por_omision`, "#rrggbb", when nothing is stored yet).
  struct FondoGuardado {
    std::string clave;        // the local-storage key of the look record (JSON)
    std::string clave_color;  // the key under its "colors" of the page's background
    std::string por_omision;
  };
  Constructor& fondo_guardado(FondoGuardado f);

  // Builds the application from the manifest and runs the event loop until exit. Removes
  // "--automation" from argv (WebDriver may drive the windows only with that flag). Returns the
  // exit status; writes "error al iniciar Tarvo Kelmot: {}" and returns 101 when it cannot build.
  int ejecutar(const Manifiesto& m, ManejadorEventos eventos, int argc, char** argv);

  // What ejecutar uses; exposed for tests.
  std::vector<Plugin> plugins_;
  std::optional<Menu> menu_;
  ManejadorMenu al_menu_;
  std::unordered_map<const void*, std::shared_ptr<void>> estados_;
  Despachador despachador_;
  std::function<void(Aplicacion&)> al_iniciar_;
  std::function<void(Aplicacion&, const std::string&)> al_mostrar_;
  std::optional<FondoGuardado> fondo_;
};

}  // namespace marco
