#pragma once
// The GTK 3 / WebKit2GTK 4.1 application, shared by the files of framework/gtk/: windows and web
// views (ventanas_gtk.cpp), the asset scheme (esquema_gtk.cpp), the command bridge and events
// (puente_gtk.cpp), the framework's own plugins (plugins_propios.cpp), the main-thread queue
// (hilo_principal.cpp) and start-up with the run events (arranque_gtk.cpp). Nothing outside
// framework/gtk/ includes this header; the app sees only marco.h.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../marco.h"
#include "webkit_ptr.h"

namespace marco::gtk {

using base::GPtr;
using base::GTexto;

// ---- the main thread (hilo_principal.cpp)
extern std::thread::id g_hilo_principal;
extern std::atomic<bool> g_bucle_vivo;
// Queues the closure for the main thread; false when the loop is gone.
bool poner_en_principal(std::function<void()> f);

// One window: its GTK window, its web view and the events its page listens for.
struct Ventana {
  std::string etiqueta;
  GtkWidget* ventana = nullptr;    // owned by GTK (destroyed with gtk_widget_destroy)
  WebKitWebView* vista = nullptr;  // child of `ventana`
  std::map<std::string, int> oyentes;
  bool pagina_viva = true;
  // On screen, page loaded, and whether the app heard of it (Constructor::al_mostrar).
  bool mapeada = false;
  bool cargada = false;
  bool mostrada = false;
};

class AplicacionGtk final : public Aplicacion {
 public:
  AplicacionGtk(const Manifiesto& m, Constructor&& c, ManejadorEventos eventos, bool automatizada);

  int correr(int argc, char** argv);

  // ---- Aplicacion (ventanas_gtk.cpp, puente_gtk.cpp)
  bool crear_ventana(const DefinicionVentana& def, const std::string& script_inicial,
                     std::string* error) override;
  bool existe(const std::string& e) const override;
  std::vector<std::string> etiquetas() const override;
  bool enfocada(const std::string& e) const override;
  std::optional<std::string> ventana_enfocada() const override;
  bool visible(const std::string& e) const override;
  bool minimizada(const std::string& e) const override;
  void mostrar(const std::string& e) override;
  void enfocar(const std::string& e) override;
  void desminimizar(const std::string& e) override;
  void pedir_cierre(const std::string& e) override;
  void destruir(const std::string& e) override;
  void poner_tema_oscuro(const std::string&, bool oscuro) override;
  std::optional<std::pair<int, int>> posicion(const std::string& e) const override;
  double escala(const std::string& e) const override;
  GtkWindow* ventana_nativa(const std::string& e) const override;
  WebKitWebView* vista_web(const std::string& e) const override;
  bool emitir(const std::string& etiqueta, const std::string& evento, const nlohmann::json& payload) override;
  void salir() override;
  void esperar_reemplazo() override;
  void reemplazo_terminado(bool reemplazada) override;

  Ventana* buscar(const std::string& e) const;

  // ---- GTK signal targets
  void al_startup();
  void al_activate();
  void al_open(GFile** archivos, int n);
  void al_shutdown();
  void al_mensaje(const std::string& etiqueta, JSCValue* valor, WebKitScriptMessageReply* reply);
  void servir(WebKitURISchemeRequest* req);
  bool al_pedir_cierre(Ventana* v);
  void al_destruir(const std::string& etiqueta);
  void pagina_muerta(const std::string& etiqueta);
  // A window was mapped or its page loaded: the first time both hold, al_mostrar runs.
  void al_mostrarse(const std::string& etiqueta, bool mapeada, bool cargada);
  bool al_perder_nombre();
  void evento(EventoEjecucion::Tipo tipo, std::string etiqueta = {}, std::vector<std::string> rutas = {});
  WebKitWebView* vista_para_automatizacion();
  void accion_menu(const std::string& id);
  GtkApplication* gtk() const { return app_; }

 private:
  void iniciar_una_vez();
  void registrar_menu();

  Constructor c_;
  ManejadorEventos eventos_;
  std::string csp_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* contexto_ = nullptr;
  std::map<std::string, std::unique_ptr<Ventana>> ventanas_;
  std::vector<std::string> orden_;
  mutable std::mutex etiquetas_mutex_;  // guards etiquetas_vivas_ for emitir from other threads
  std::set<std::string> etiquetas_vivas_;
  bool iniciada_ = false;
  bool unica_ = false;  // owns the application's bus name (not non-unique)
  std::atomic<bool> esperando_reemplazo_{false};
  std::optional<GdkRGBA> fondo_;  // what a window shows before its page paints
  // The page's font families this machine lacks, as a document-start script (familias.h): found
  // on a thread of its own while the application starts.
  std::shared_future<std::string> script_familias_;
};

// The process's application, for GTK callbacks (set once by Constructor::ejecutar).
extern AplicacionGtk* g_app;

// The scheme handler registered on the web context (esquema_gtk.cpp).
void servir_esquema(WebKitURISchemeRequest* req, gpointer);

// The script-message handler of one window (puente_gtk.cpp); `datos` is its label.
gboolean al_mensaje_gtk(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply,
                        gpointer datos);

// Takes drops of files from the file manager on a window's web view (soltar_gtk.cpp).
void tomar_soltados(WebKitWebView* vista, const std::string& etiqueta);

// The framework's own plugin commands (event, window, app) for the window `v` (plugins_propios.cpp).
// False for a plugin or action it does not serve.
bool plugin_propio(AplicacionGtk& app, Ventana& v, const std::string& plugin, const std::string& accion,
                   Llamada& ll);

// The desktop's decoration layout as a document-start script (window.__TARVO_DECORATION__), and
// the watch that sends every window the new layout when the desktop changes it (botones_gtk.cpp).
std::string script_botones_ventana();
void seguir_botones_ventana();

// "clipboard|read_image": answers the clipboard's image as PNG in base64, or null (portapapeles_gtk.cpp).
void leer_imagen_del_portapapeles(Ventana& v, Llamada& ll);

}  // namespace marco::gtk
