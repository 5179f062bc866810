// Start-up and the run events: the GtkApplication and its signals, the shared web context with
// the app's scheme, the menu's actions, automation (WebDriver), SIGTERM, and the Constructor that
// assembles and runs the application.
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../activos.h"
#include "../familias.h"
#include "../marcas.h"
#include "../puente.h"
#include "../urls_archivo.h"
#include "aplicacion_gtk.h"
#include "fondo_gtk.h"

namespace marco {
namespace gtk {

AplicacionGtk* g_app = nullptr;

namespace {

// Start-up cannot go on: the one line, and the status of a failed start.
int fallo_al_iniciar(const char* causa) {
  std::fprintf(stderr, "error al iniciar Tarvo Kelmot: %s\n", causa);
  return 101;
}

// A copy that owns the application's name would take this launch's files or reopen.
bool otra_copia_recibe(const std::string& id, GApplicationFlags flags) {
  if ((flags & G_APPLICATION_NON_UNIQUE) || (flags & G_APPLICATION_REPLACE)) return false;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  GPtr<GVariant> r(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "NameHasOwner",
                                               g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(b)"),
                                               G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  gboolean tiene = FALSE;
  if (r) g_variant_get(r.get(), "(b)", &tiene);
  return tiene;
}

WebKitWebView* al_crear_vista_automatizada(WebKitAutomationSession*, gpointer) {
  return g_app ? g_app->vista_para_automatizacion() : nullptr;
}

void al_automatizacion(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer) {
  GPtr<WebKitApplicationInfo> info(webkit_application_info_new());
  webkit_application_info_set_name(
      info.get(), g_app ? g_app->manifiesto().paquete.nombre_paquete.c_str() : "tarvo-editor");
  webkit_automation_session_set_application_info(sesion, info.get());
  g_signal_connect(sesion, "create-web-view", G_CALLBACK(al_crear_vista_automatizada), nullptr);
}

void al_accion(GSimpleAction* accion, GVariant*, gpointer) {
  if (g_app) g_app->accion_menu(g_action_get_name(G_ACTION(accion)));
}

// The page's font families this machine lacks (its asset font-families.json names them all), as
// the script that hands them to the page.
std::string script_de_familias(TablaActivos tabla) {
  const RespuestaActivo r = servir_activo(tabla, "/font-families.json");
  if (r.estado != 200) return "";
  std::string s = script_familias_ausentes(familias_ausentes(nombres_de_familias(r.cuerpo)));
  marca("familias");
  return s;
}

}  // namespace

AplicacionGtk::AplicacionGtk(const Manifiesto& m, Constructor&& c, ManejadorEventos eventos,
                             bool automatizada)
    : c_(std::move(c)), eventos_(std::move(eventos)) {
  manifiesto_ = &m;
  capacidades_ = std::make_unique<Capacidades>(m);
  estados_ = c_.estados_;
  automatizada_ = automatizada;
  csp_ = texto_csp(m);
  script_familias_ = std::async(std::launch::async, script_de_familias, m.activos).share();
}

void AplicacionGtk::salir() {
  poner_en_principal([this] { g_application_quit(G_APPLICATION(app_)); });
}

void AplicacionGtk::esperar_reemplazo() { esperando_reemplazo_ = true; }

namespace {

// The application's well-known name on the session bus, and whether this copy holds it now.
bool duena_del_nombre(GDBusConnection* bus, const char* nombre) {
  GPtr<GVariant> r(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", nombre), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  if (!r) return false;
  const char* duena = nullptr;
  g_variant_get(r.get(), "(&s)", &duena);
  const char* propio = g_dbus_connection_get_unique_name(bus);
  return duena && propio && std::strcmp(duena, propio) == 0;
}

}  // namespace

void AplicacionGtk::reemplazo_terminado(bool reemplazada) {
  poner_en_principal([this, reemplazada] {
    esperando_reemplazo_ = false;
    if (reemplazada) {
      evento(EventoEjecucion::Tipo::SalidaPedida);
      return;
    }
    // The new copy may have taken the name before it failed: take it back, so a later launch
    // reaches this copy again. The objects GApplication exported are still there.
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
    if (!unica_ || !bus) return;
    constexpr guint32 kPermitirReemplazo = 1, kSinCola = 4;
    GPtr<GVariant> r(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", manifiesto_->identidad.identificador.c_str(), kPermitirReemplazo | kSinCola),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  });
}

bool AplicacionGtk::al_perder_nombre() {
  // While an update's new copy comes up, or once the name came back to this copy after it
  // failed (a late notice), losing the name is no reason to quit.
  if (esperando_reemplazo_) return TRUE;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  if (bus && duena_del_nombre(bus, manifiesto_->identidad.identificador.c_str())) return TRUE;
  evento(EventoEjecucion::Tipo::SalidaPedida);
  return TRUE;
}

void AplicacionGtk::evento(EventoEjecucion::Tipo tipo, std::string etiqueta, std::vector<std::string> rutas) {
  if (eventos_) {
    eventos_(*this, EventoEjecucion{tipo, std::move(etiqueta), std::move(rutas)});
  } else if (tipo == EventoEjecucion::Tipo::SalidaPedida) {
    salir();
  }
}

void AplicacionGtk::accion_menu(const std::string& id) {
  if (c_.al_menu_) c_.al_menu_(*this, id);
}

WebKitWebView* AplicacionGtk::vista_para_automatizacion() {
  if (auto* v = buscar("main")) return v->vista;
  if (!orden_.empty()) return buscar(orden_.front())->vista;
  if (const DefinicionVentana* def = manifiesto_->ventana("main")) {
    std::string error;
    if (crear_ventana(*def, {}, &error)) return buscar("main")->vista;
  }
  return nullptr;
}

void AplicacionGtk::registrar_menu() {
  for (const auto& id : c_.menu_->ids) {
    GPtr<GSimpleAction> a(g_simple_action_new(id.c_str(), nullptr));
    g_signal_connect(a.get(), "activate", G_CALLBACK(al_accion), nullptr);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(a.get()));
  }
  for (const auto& [id, atajos] : c_.menu_->atajos) {
    std::vector<const char*> v;
    for (const auto& s : atajos) v.push_back(s.c_str());
    v.push_back(nullptr);
    gtk_application_set_accels_for_action(app_, ("app." + id).c_str(), v.data());
  }
  if (c_.menu_->construir) {
    GPtr<GMenuModel> modelo(c_.menu_->construir(*this));
    if (modelo) gtk_application_set_menubar(app_, modelo.get());
  }
}

void AplicacionGtk::al_startup() {
  marca("startup");
  // One persistent store shared by every window, so local storage is shared and survives restarts.
  GPtr<WebKitWebsiteDataManager> datos;
  if (auto carpeta = carpeta_datos()) {
    std::string base = (*carpeta / "webkit").string();
    const char* cache_env = g_get_user_cache_dir();
    std::string cache = std::string(cache_env) + "/" + manifiesto_->identidad.identificador + "/webkit";
    datos.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                cache.c_str(), nullptr));
  } else {
    datos.reset(webkit_website_data_manager_new_ephemeral());
  }
  contexto_ = webkit_web_context_new_with_website_data_manager(datos.get());
  marca("contexto");
  if (c_.fondo_) {
    const auto& f = *c_.fondo_;
    std::optional<std::string> registro;
    if (auto carpeta = carpeta_datos()) registro = valor_guardado(*carpeta / "webkit", f.clave.c_str());
    fondo_ = registro ? fondo_del_registro(*registro, f.clave_color) : std::nullopt;
    if (!fondo_) fondo_ = color_exacto(f.por_omision);
  }
  // A memory cache, so a module the page asks for twice is fetched and compiled once: with the
  // cache off (DOCUMENT_VIEWER) a second request fetched the editor's code a second time.
  webkit_web_context_set_cache_model(contexto_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  if (!g_getenv("TARVO_SIN_SANDBOX")) {
    webkit_web_context_set_sandbox_enabled(contexto_, TRUE);
    // The web process renders with GL; inside the sandbox it cannot reach the shader cache
    // and rebuilds it at every launch (about 0.7 s with a software renderer). Give it a cache
    // folder of its own.
    if (!g_getenv("MESA_SHADER_CACHE_DIR")) {
      std::string sombras =
          std::string(g_get_user_cache_dir()) + "/" + manifiesto_->identidad.identificador + "/mesa";
      if (g_mkdir_with_parents(sombras.c_str(), 0700) == 0) {
        g_setenv("MESA_SHADER_CACHE_DIR", sombras.c_str(), TRUE);
        webkit_web_context_add_path_to_sandbox(contexto_, sombras.c_str(), FALSE);
      }
    }
  }
  webkit_web_context_register_uri_scheme(contexto_, kEsquema, servir_esquema, nullptr, nullptr);
  WebKitSecurityManager* seg = webkit_web_context_get_security_manager(contexto_);
  webkit_security_manager_register_uri_scheme_as_secure(seg, kEsquema);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seg, kEsquema);
  if (automatizada_) {
    webkit_web_context_set_automation_allowed(contexto_, TRUE);
    g_signal_connect(contexto_, "automation-started", G_CALLBACK(al_automatizacion), nullptr);
  }

  if (c_.menu_) registrar_menu();
  seguir_botones_ventana();

  g_unix_signal_add(
      SIGTERM,
      [](gpointer) -> gboolean {
        if (g_app) g_app->evento(EventoEjecucion::Tipo::SalidaPedida);
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

void AplicacionGtk::iniciar_una_vez() {
  if (iniciada_) return;
  iniciada_ = true;
  if (c_.al_iniciar_) c_.al_iniciar_(*this);
  marca("iniciada");
}

void AplicacionGtk::al_activate() {
  if (!iniciada_) {
    iniciar_una_vez();
    return;
  }
  evento(EventoEjecucion::Tipo::Reabrir);
}

void AplicacionGtk::al_open(GFile** archivos, int n) {
  std::vector<std::string> rutas;
  for (int i = 0; i < n; ++i) {
    GTexto p(g_file_get_path(archivos[i]));
    if (p) rutas.emplace_back(p.get());
  }
  // Launch files reach the registry before start-up, which then routes them.
  evento(EventoEjecucion::Tipo::ArchivosAbiertos, {}, std::move(rutas));
  iniciar_una_vez();
}

void AplicacionGtk::al_shutdown() {
  evento(EventoEjecucion::Tipo::Salida);
  g_bucle_vivo = false;
}

int AplicacionGtk::correr(int argc, char** argv) {
  // This process runs no script: its JavaScriptCore only holds the bridge's messages and replies
  // as values. Without these two, it made a JIT and a marking thread per core for them.
  // Options hold only before the engine starts, so before any WebKit object exists.
  jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
  jsc_options_set_uint("numberOfGCMarkers", 1);
  // Uniqueness needs the session bus: without one, every launch runs on its own.
  GApplicationFlags flags = GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_ALLOW_REPLACEMENT);
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") || automatizada_ || g_getenv("TARVO_NO_UNICA"))
    flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  unica_ = !(flags & G_APPLICATION_NON_UNIQUE);
  // The application registers below, before g_application_run parses the replacement option.
  for (int i = 1; i < argc && unica_; ++i)
    if (std::strcmp(argv[i], "--gapplication-replace") == 0)
      flags = GApplicationFlags(flags | G_APPLICATION_REPLACE);
  const std::string id = manifiesto_->identidad.identificador;
  // Without a display GTK would end the process in its own words when the application starts; a
  // launch that only hands its files to the running copy needs none.
  if (!gtk_init_check(nullptr, nullptr) && !otra_copia_recibe(id, flags))
    return fallo_al_iniciar("no hay una pantalla a la que conectarse (DISPLAY o WAYLAND_DISPLAY)");
  app_ = gtk_application_new(id.c_str(), flags);
  g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer) { g_app->al_startup(); }),
                   nullptr);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer) { g_app->al_activate(); }),
                   nullptr);
  g_signal_connect(
      app_, "open",
      G_CALLBACK(+[](GApplication*, GFile** f, gint n, gchar*, gpointer) { g_app->al_open(f, n); }), nullptr);
  g_signal_connect(app_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer) { g_app->al_shutdown(); }),
                   nullptr);
  g_signal_connect(app_, "name-lost",
                   G_CALLBACK(+[](GApplication*, gpointer) -> gboolean { return g_app->al_perder_nombre(); }),
                   nullptr);
  // A file address that names another machine is dropped here: GIO would open it as a local path.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
    if (i == 0 || !url_de_archivo_ajena(argv[i])) args.push_back(argv[i]);
  args.push_back(nullptr);
  g_bucle_vivo = true;
  marca("run");
  // Registered here rather than inside g_application_run, which would report a failure in GLib's
  // own words.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    g_clear_error(&error);
    g_bucle_vivo = false;
    return fallo_al_iniciar("no se pudo registrar la aplicación en el bus de la sesión");
  }
  int estado = g_application_run(G_APPLICATION(app_), static_cast<int>(args.size()) - 1, args.data());
  g_bucle_vivo = false;
  return estado;
}

}  // namespace gtk

// ---- public, platform-bound pieces

Aplicacion* Aplicacion::actual() { return gtk::g_app; }

std::optional<std::filesystem::path> Aplicacion::carpeta_datos() const {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::nullopt;
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / manifiesto_->identidad.identificador;
}

Constructor& Constructor::plugin(Plugin p) {
  plugins_.push_back(std::move(p));
  return *this;
}
Constructor& Constructor::menu(Menu m) {
  menu_ = std::move(m);
  return *this;
}
Constructor& Constructor::al_menu(ManejadorMenu m) {
  al_menu_ = std::move(m);
  return *this;
}
Constructor& Constructor::despachador(Despachador d) {
  despachador_ = std::move(d);
  return *this;
}
Constructor& Constructor::al_iniciar(std::function<void(Aplicacion&)> f) {
  al_iniciar_ = std::move(f);
  return *this;
}
Constructor& Constructor::al_mostrar(std::function<void(Aplicacion&, const std::string&)> f) {
  al_mostrar_ = std::move(f);
  return *this;
}
Constructor& Constructor::fondo_guardado(FondoGuardado f) {
  fondo_ = std::move(f);
  return *this;
}

int Constructor::ejecutar(const Manifiesto& m, ManejadorEventos eventos, int argc, char** argv) {
  gtk::g_hilo_principal = std::this_thread::get_id();
  // Our own flag is taken out before GApplication, which refuses options it does not know.
  bool automatizada = false;
  int quedan = argc > 0 ? 1 : 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0)
      automatizada = true;
    else
      argv[quedan++] = argv[i];
  }
  if (quedan < argc) argv[quedan] = nullptr;
  if (m.ventanas.empty() || m.activos.cantidad == 0)
    return gtk::fallo_al_iniciar("el manifiesto no tiene ventanas o páginas");
  auto* app = new gtk::AplicacionGtk(m, std::move(*this), std::move(eventos), automatizada);
  gtk::g_app = app;
  int estado = app->correr(quedan, argv);
  // Windows are gone; tasks still running may hold the application, so it is not freed.
  return estado;
}

}  // namespace marco
