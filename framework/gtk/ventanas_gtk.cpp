// Windows and their web views: building a window from its definition, the window queries and
// actions the app calls, the close request the page may answer, and the navigation policy that
// keeps every view on the app's own pages.
#include "../marcas.h"
#include "../puente.h"
#include "aplicacion_gtk.h"
#include "fondo_gtk.h"
#include "primera_pintura.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstring>

namespace marco::gtk {
namespace {

// With no window manager (a bare X server) nobody hands out the focus: set it ourselves.
void enfocar_sin_gestor(GtkWidget* ventana) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* g = gtk_widget_get_window(ventana);
  GdkDisplay* d = gtk_widget_get_display(ventana);
  if (!g || !GDK_IS_X11_DISPLAY(d)) return;
  const char* gestor = gdk_x11_screen_get_window_manager_name(gdk_window_get_screen(g));
  if (gestor && std::strcmp(gestor, "unknown") != 0) return;
  gdk_x11_display_error_trap_push(d);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(d), GDK_WINDOW_XID(g), RevertToParent, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(d);
#else
  (void)ventana;
#endif
}

// ---- signal targets; `datos` is the window's label

gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer) {
  if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* a =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  std::string_view u = uri ? uri : "";
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && es_origen_propio(u)) return FALSE;
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && g_app && g_app->automatizada() &&
      u == "about:blank")
    return FALSE;
  webkit_policy_decision_ignore(d);
  // A web link the user followed goes to their browser, through GIO; nothing else leaves.
  if (webkit_navigation_action_is_user_gesture(a) &&
      (u.rfind("https://", 0) == 0 || u.rfind("http://", 0) == 0))
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  return TRUE;
}

// The microphone is for the app's own pages only: dictation's picker lists the inputs and meters
// one. A page of anywhere else (none should ever load) gets neither the microphone nor the
// names of the devices; a camera is never granted. Other kinds of request keep WebKit's answer.
gboolean al_pedir_permiso(WebKitWebView* vista, WebKitPermissionRequest* pedido, gpointer) {
  const bool microfono = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(pedido);
  const bool dispositivos = WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(pedido);
  if (!microfono && !dispositivos) return FALSE;
  const char* uri = webkit_web_view_get_uri(vista);
  auto* m = microfono ? WEBKIT_USER_MEDIA_PERMISSION_REQUEST(pedido) : nullptr;
  if (permitir_microfono(uri ? uri : "", m && webkit_user_media_permission_is_for_video_device(m),
                         m && webkit_user_media_permission_is_for_display_device(m)))
    webkit_permission_request_allow(pedido);
  else
    webkit_permission_request_deny(pedido);
  return TRUE;
}

void al_cerrar_vista(WebKitWebView*, gpointer datos) {
  if (g_app) g_app->destruir(*static_cast<std::string*>(datos));
}

void al_proceso_web_terminado(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer datos) {
  // With its page gone the window can no longer answer a close request: let it close at once.
  if (g_app) g_app->pagina_muerta(*static_cast<std::string*>(datos));
}

gboolean al_borrar(GtkWidget*, GdkEvent*, gpointer datos) {
  if (!g_app) return FALSE;
  g_app->pedir_cierre(*static_cast<std::string*>(datos));
  return TRUE;  // pedir_cierre destroys the window itself when the page will not
}

void al_foco(GObject* w, GParamSpec*, gpointer datos) {
  if (g_app)
    g_app->emitir(*static_cast<std::string*>(datos), kEventoFoco,
                  static_cast<bool>(gtk_window_is_active(GTK_WINDOW(w))));
}

void al_destruir_gtk(GtkWidget*, gpointer datos) {
  if (g_app) g_app->al_destruir(*static_cast<std::string*>(datos));
}

// Start-up marks (TARVO_MARCAS): the page's load and the window's map.
void al_cargar_marca(WebKitWebView*, WebKitLoadEvent e, gpointer) {
  static const char* const nombres[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
  if (e >= 0 && e < 4) marca(nombres[e]);
}

gboolean al_mapear_marca(GtkWidget*, GdkEvent*, gpointer) {
  marca("map");
  return FALSE;
}

gboolean al_mapear(GtkWidget*, GdkEvent*, gpointer datos) {
  if (g_app) g_app->al_mostrarse(*static_cast<std::string*>(datos), true, false);
  return FALSE;
}

void al_cargar(WebKitWebView*, WebKitLoadEvent e, gpointer datos) {
  if (e == WEBKIT_LOAD_FINISHED && g_app) g_app->al_mostrarse(*static_cast<std::string*>(datos), false, true);
}

void borrar_etiqueta(gpointer datos, GClosure*) { delete static_cast<std::string*>(datos); }

// Connects a signal whose handler receives the window's label (a copy the connection owns).
template <class F>
void conectar(gpointer objeto, const char* senal, F f, const std::string& etiqueta) {
  g_signal_connect_data(objeto, senal, G_CALLBACK(f), new std::string(etiqueta), borrar_etiqueta,
                        GConnectFlags(0));
}

// The pages the injected scripts run in: the app's own.
constexpr const char* kPropias[] = {"tarvo://app/*", nullptr};

// Adds a script run at document start in the app's own pages (none when empty).
void agregar_script(WebKitUserContentManager* ucm, const std::string& texto) {
  if (texto.empty()) return;
  GPtr<WebKitUserScript> us(webkit_user_script_new(texto.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPropias,
                                                   nullptr));
  webkit_user_content_manager_add_script(ucm, us.get());
}

// The content manager of one window: its bridge handler and the scripts run at document start
// in the app's own pages (the font families' one is added before the load, see crear_ventana).
GPtr<WebKitUserContentManager> contenido(const std::string& etiqueta, const std::string& script_inicial) {
  GPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  conectar(ucm.get(), (std::string("script-message-with-reply-received::") + kCanal).c_str(), al_mensaje_gtk,
           etiqueta);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), kCanal, nullptr);
  agregar_script(ucm.get(), script_puente(etiqueta));
  agregar_script(ucm.get(), script_botones_ventana());
  agregar_script(ucm.get(), script_inicial);
  if (const char* medir = g_getenv("TARVO_MEDIR_INICIO"))
    instalar_primera_pintura(ucm.get(), kPropias, std::strcmp(medir, "1") == 0 ? nullptr : medir);
  return ucm;
}

// A window whose content reaches the top edge: client-side decoration with an empty title bar, so
// the page's own top bar is the title row (it moves the window and draws the window buttons), and
// the application menu opens from the page's menu button instead of a menu bar row.
void sin_barra_de_titulo(GtkWindow* w) {
  GtkWidget* vacia = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(vacia, TRUE);
  gtk_window_set_titlebar(w, vacia);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(w), FALSE);
}

void aplicar_definicion(GtkWindow* w, const DefinicionVentana& def) {
  gtk_window_set_title(w, def.titulo.c_str());
  gtk_window_set_default_size(w, def.ancho, def.alto);
  if (def.ancho_minimo > 0 || def.alto_minimo > 0) {
    GdkGeometry g{};
    g.min_width = def.ancho_minimo;
    g.min_height = def.alto_minimo;
    gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (def.posicion)
    gtk_window_move(w, def.posicion->first, def.posicion->second);
  else if (def.centrada)
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(w, def.redimensionable);
  gtk_window_set_decorated(w, def.decoraciones);
  gtk_window_set_deletable(w, def.cerrable);
  gtk_window_set_skip_taskbar_hint(w, def.omitir_barra_de_tareas);
  gtk_window_set_keep_above(w, def.siempre_encima);
  gtk_window_set_accept_focus(w, def.enfocable);
  gtk_window_set_focus_on_map(w, def.enfocada);
}

}  // namespace

// ---- building a window

bool AplicacionGtk::crear_ventana(const DefinicionVentana& def, const std::string& script_inicial,
                                  std::string* error) {
  if (!es_hilo_principal()) {
    if (error) *error = kErrorHiloPrincipal;
    return false;
  }
  if (def.etiqueta.empty() || existe(def.etiqueta)) {
    if (error) *error = "ya existe una ventana con la etiqueta «" + def.etiqueta + "»";
    return false;
  }
  marca("crear_ventana");
  auto v = std::make_unique<Ventana>();
  v->etiqueta = def.etiqueta;

  GPtr<WebKitUserContentManager> ucm = contenido(def.etiqueta, script_inicial);
  GPtr<WebKitSettings> ajustes(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(ajustes.get(), FALSE);
  webkit_settings_set_enable_developer_extras(ajustes.get(), g_getenv("TARVO_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(ajustes.get(),
                                                              g_getenv("TARVO_CONSOLA") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(ajustes.get(), FALSE);
  webkit_settings_set_enable_media_stream(ajustes.get(), TRUE);  // the microphone picker

  v->vista = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_, "user-content-manager", ucm.get(), "settings",
      ajustes.get(), "is-controlled-by-automation", automatizada_ ? TRUE : FALSE, nullptr));
  if (marcas_activas()) g_signal_connect(v->vista, "load-changed", G_CALLBACK(al_cargar_marca), nullptr);
  conectar(v->vista, "decide-policy", al_decidir, def.etiqueta);
  conectar(v->vista, "close", al_cerrar_vista, def.etiqueta);
  g_signal_connect(v->vista, "permission-request", G_CALLBACK(al_pedir_permiso), nullptr);
  conectar(v->vista, "web-process-terminated", al_proceso_web_terminado, def.etiqueta);
  if (const char* ruta = g_getenv("TARVO_CAPTURA_PRIMERA")) instalar_captura_primera(v->vista, ruta);
  tomar_soltados(v->vista, def.etiqueta);

  v->ventana = gtk_application_window_new(app_);
  GtkWindow* w = GTK_WINDOW(v->ventana);
  aplicar_definicion(w, def);
  if (def.barra_superpuesta && def.decoraciones) sin_barra_de_titulo(w);
  conectar(v->ventana, "delete-event", al_borrar, def.etiqueta);
  conectar(v->ventana, "notify::is-active", al_foco, def.etiqueta);
  conectar(v->ventana, "destroy", al_destruir_gtk, def.etiqueta);
  gtk_container_add(GTK_CONTAINER(v->ventana), GTK_WIDGET(v->vista));
  if (fondo_) aplicar_fondo(v->ventana, v->vista, *fondo_);
  if (def.maximizada) gtk_window_maximize(w);
  if (def.pantalla_completa) gtk_window_fullscreen(w);

  {
    std::lock_guard lock(etiquetas_mutex_);
    etiquetas_vivas_.insert(def.etiqueta);
  }
  Ventana* crudo = v.get();
  orden_.push_back(def.etiqueta);
  ventanas_[def.etiqueta] = std::move(v);
  if (marcas_activas()) g_signal_connect(crudo->ventana, "map-event", G_CALLBACK(al_mapear_marca), nullptr);
  conectar(crudo->ventana, "map-event", al_mapear, def.etiqueta);
  conectar(crudo->vista, "load-changed", al_cargar, def.etiqueta);
  // The window is shown, and the request to map it sent to the display, before the page's load
  // starts: starting it launches the web process (in the sandbox, its D-Bus proxy first and a
  // wait for it), which holds this thread for a few hundred milliseconds. Mapped first, the
  // window is on screen in the look's colour meanwhile (its X background, set on realize).
  if (def.visible) {
    gtk_widget_show_all(crudo->ventana);
    gdk_display_flush(gtk_widget_get_display(crudo->ventana));
  } else {
    gtk_widget_show(GTK_WIDGET(crudo->vista));
  }
  gtk_widget_grab_focus(GTK_WIDGET(crudo->vista));
  marca("mostrada");
  // The font families this machine lacks come from a lookup started with the app: the window
  // does not wait for it, only the page's load does.
  agregar_script(webkit_web_view_get_user_content_manager(crudo->vista), script_familias_.get());
  std::string url = std::string(kOrigen) + "/" + (def.url.empty() ? "index.html" : def.url);
  marca("load_uri");
  webkit_web_view_load_uri(crudo->vista, url.c_str());
  return true;
}

void AplicacionGtk::al_mostrarse(const std::string& etiqueta, bool mapeada, bool cargada) {
  Ventana* v = buscar(etiqueta);
  if (!v) return;
  v->mapeada = v->mapeada || mapeada;
  v->cargada = v->cargada || cargada;
  if (!v->mapeada || !v->cargada || v->mostrada) return;
  v->mostrada = true;
  if (c_.al_mostrar_) c_.al_mostrar_(*this, etiqueta);
}

// ---- closing

bool AplicacionGtk::al_pedir_cierre(Ventana* v) {
  auto it = v->oyentes.find(kEventoCerrarPedido);
  if (!v->pagina_viva || it == v->oyentes.end() || it->second <= 0) return false;
  emitir(v->etiqueta, kEventoCerrarPedido, nullptr);
  return true;
}

void AplicacionGtk::pedir_cierre(const std::string& e) {
  auto* v = buscar(e);
  if (!v) return;
  if (!al_pedir_cierre(v)) gtk_widget_destroy(v->ventana);
}

void AplicacionGtk::destruir(const std::string& e) {
  if (auto* v = buscar(e)) gtk_widget_destroy(v->ventana);
}

void AplicacionGtk::pagina_muerta(const std::string& etiqueta) {
  if (auto* v = buscar(etiqueta)) v->pagina_viva = false;
}

void AplicacionGtk::al_destruir(const std::string& etiqueta) {
  auto it = ventanas_.find(etiqueta);
  if (it == ventanas_.end()) return;
  ventanas_.erase(it);
  orden_.erase(std::remove(orden_.begin(), orden_.end(), etiqueta), orden_.end());
  {
    std::lock_guard lock(etiquetas_mutex_);
    etiquetas_vivas_.erase(etiqueta);
  }
  evento(EventoEjecucion::Tipo::VentanaDestruida, etiqueta);
}

// ---- queries and actions

Ventana* AplicacionGtk::buscar(const std::string& e) const {
  auto it = ventanas_.find(e);
  return it == ventanas_.end() ? nullptr : it->second.get();
}

bool AplicacionGtk::existe(const std::string& e) const { return ventanas_.count(e) > 0; }

std::vector<std::string> AplicacionGtk::etiquetas() const { return orden_; }

bool AplicacionGtk::enfocada(const std::string& e) const {
  auto* v = buscar(e);
  return v && gtk_window_is_active(GTK_WINDOW(v->ventana));
}

std::optional<std::string> AplicacionGtk::ventana_enfocada() const {
  for (const auto& e : orden_)
    if (enfocada(e)) return e;
  return std::nullopt;
}

bool AplicacionGtk::visible(const std::string& e) const {
  auto* v = buscar(e);
  return v && gtk_widget_get_visible(v->ventana) && !minimizada(e);
}

bool AplicacionGtk::minimizada(const std::string& e) const {
  auto* v = buscar(e);
  if (!v) return false;
  GdkWindow* g = gtk_widget_get_window(v->ventana);
  return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED);
}

void AplicacionGtk::mostrar(const std::string& e) {
  if (auto* v = buscar(e)) {
    gtk_widget_show(v->ventana);
    gtk_window_deiconify(GTK_WINDOW(v->ventana));
  }
}

void AplicacionGtk::enfocar(const std::string& e) {
  if (auto* v = buscar(e)) {
    gtk_window_present(GTK_WINDOW(v->ventana));
    gtk_widget_grab_focus(GTK_WIDGET(v->vista));
    enfocar_sin_gestor(v->ventana);
  }
}

void AplicacionGtk::desminimizar(const std::string& e) {
  if (auto* v = buscar(e)) gtk_window_deiconify(GTK_WINDOW(v->ventana));
}

void AplicacionGtk::poner_tema_oscuro(const std::string&, bool oscuro) {
  // GTK 3 themes are per process. Each setting loads the whole theme again and restyles every
  // widget, even with the value unchanged: it is set only when it changes.
  GtkSettings* ajustes = gtk_settings_get_default();
  gboolean actual = FALSE;
  g_object_get(ajustes, "gtk-application-prefer-dark-theme", &actual, nullptr);
  if (static_cast<bool>(actual) == oscuro) return;
  g_object_set(ajustes, "gtk-application-prefer-dark-theme", oscuro ? TRUE : FALSE, nullptr);
}

std::optional<std::pair<int, int>> AplicacionGtk::posicion(const std::string& e) const {
  auto* v = buscar(e);
  if (!v) return std::nullopt;
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(v->ventana), &x, &y);
  return std::make_pair(x, y);
}

double AplicacionGtk::escala(const std::string& e) const {
  auto* v = buscar(e);
  return v ? gtk_widget_get_scale_factor(v->ventana) : 1.0;
}

GtkWindow* AplicacionGtk::ventana_nativa(const std::string& e) const {
  auto* v = buscar(e);
  return v ? GTK_WINDOW(v->ventana) : nullptr;
}

WebKitWebView* AplicacionGtk::vista_web(const std::string& e) const {
  auto* v = buscar(e);
  return v ? v->vista : nullptr;
}

}  // namespace marco::gtk
