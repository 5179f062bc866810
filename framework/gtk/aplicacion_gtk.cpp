// The GTK 3 / WebKit2GTK 4.1 implementation of the framework: application, windows, the asset
// scheme, the command bridge, events, menu and run events.
#include "../activos.h"
#include "../marco.h"
#include "../puente.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <time.h>

namespace marco {
namespace {

// ---------------------------------------------------------------- small RAII helpers

template <class T>
struct Liberar {
  void operator()(T* p) const { g_object_unref(p); }
};
// Owns one reference to a GObject and drops it at the end of the scope. It suits objects handed
// over with a full reference; widgets, which GTK parents own, are kept as plain pointers instead.
// The deleter is not run for a null pointer, so an empty holder is fine.
template <class T>
using GRef = std::unique_ptr<T, Liberar<T>>;

struct LiberarError {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, LiberarError>;

struct LiberarTexto {
  void operator()(char* s) const { g_free(s); }
};
using GTexto = std::unique_ptr<char, LiberarTexto>;

// Written once at the start of ejecutar, before the application object exists; es_hilo_principal
// compares against it, so whichever thread calls ejecutar counts as the main one.
std::thread::id g_hilo_principal;
// Atomic because worker threads read it before queueing work. correr raises it just before the
// loop starts; al_shutdown and the end of correr lower it.
std::atomic<bool> g_bucle_vivo{false};

// Queued closures for the main thread.
gboolean correr_cierre(gpointer datos) {
  auto* f = static_cast<std::function<void()>*>(datos);
  // GLib calls this from C code, and an exception must not travel through C frames, so whatever
  // the closure throws ends here and is dropped.
  try {
    (*f)();
  } catch (...) {
  }
  // Makes the closure run once: removing the source also triggers borrar_cierre, which frees the
  // heap copy of the function.
  return G_SOURCE_REMOVE;
}
void borrar_cierre(gpointer datos) { delete static_cast<std::function<void()>*>(datos); }

// Queues f for the main loop and returns at once: true means queued, not yet run. Callable from
// other threads, since g_idle_add_full is thread-safe; when the loop is not alive it returns false
// and f is discarded without running.
bool poner_en_principal(std::function<void()> f) {
  if (!g_bucle_vivo.load()) return false;
  // Default priority instead of the lower idle one, so queued closures are not held back behind
  // redraws and other pending events. The function is moved to the heap because it must outlive
  // this call.
  g_idle_add_full(G_PRIORITY_DEFAULT, correr_cierre, new std::function<void()>(std::move(f)), borrar_cierre);
  return true;
}

// With no window manager (a bare X server) nobody hands out the focus: set it ourselves.
void enfocar_sin_gestor(GtkWidget* ventana) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* g = gtk_widget_get_window(ventana);
  GdkDisplay* d = gtk_widget_get_display(ventana);
  // A widget has no GdkWindow until it is realized, and the X11 calls below are valid only on an
  // X11 display; under Wayland this returns here.
  if (!g || !GDK_IS_X11_DISPLAY(d)) return;
  const char* gestor = gdk_x11_screen_get_window_manager_name(gdk_window_get_screen(g));
  // GDK reports the name "unknown" when it finds no window manager. With any other name the focus
  // is left to that manager.
  if (gestor && std::strcmp(gestor, "unknown") != 0) return;
  // XSetInputFocus fails with an X error when the window is not viewable yet, and GDK treats an
  // untrapped X error as fatal. The trap turns that case into a focus that is simply not set.
  gdk_x11_display_error_trap_push(d);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(d), GDK_WINDOW_XID(g), RevertToParent, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(d);
#else
  (void)ventana;
#endif
}

// ---------------------------------------------------------------- answers to the page

// Holds the WebKit reply and the page's JS context; answers on the main thread.
class RespuestaWebKit final : public Respuesta {
 public:
  // Takes its own reference to both objects, because a command may answer long after the signal
  // handler that received them has returned.
  RespuestaWebKit(WebKitScriptMessageReply* r, JSCContext* c)
      : reply_(webkit_script_message_reply_ref(r)), ctx_(JSC_CONTEXT(g_object_ref(c))) {}

  // Runs when the last holder of the shared answer lets go. If nobody answered, the page gets
  // kErrorSinRespuesta, so its promise does not stay pending; this path hands the object's own
  // references to entregar. If it was answered, they are just released.
  ~RespuestaWebKit() override {
    if (!respondida_.exchange(true)) entregar(false, kErrorSinRespuesta, reply_, ctx_);
    else soltar(reply_, ctx_);
  }

  void ok(nlohmann::ordered_json valor) override {
    // The exchange is what makes the first answer win, even with two threads racing: it returns
    // the old value, so one caller sees false and goes on, and later calls to ok or error do
    // nothing.
    if (respondida_.exchange(true)) return;
    // entregar consumes one reference of each object, while the members keep theirs until the
    // destructor runs; hence the extra pair taken here.
    entregar(true, a_texto(valor), webkit_script_message_reply_ref(reply_), JSC_CONTEXT(g_object_ref(ctx_)));
  }
  void error(std::string texto) override {
    if (respondida_.exchange(true)) return;
    entregar(false, std::move(texto), webkit_script_message_reply_ref(reply_), JSC_CONTEXT(g_object_ref(ctx_)));
  }

 private:
  static void soltar(WebKitScriptMessageReply* r, JSCContext* c) {
    // The last reference may be dropped on a worker thread, but the reply and the JS context
    // belong to the main thread, so the release is sent there when needed.
    auto f = [r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    };
    if (Aplicacion::es_hilo_principal()) f();
    else poner_en_principal(f);  // leaks only when the loop is already gone
  }

  // Takes ownership of one ref of r and c.
  static void entregar(bool exito, std::string texto, WebKitScriptMessageReply* r, JSCContext* c) {
    // The lambda carries everything it needs by value and does not touch this object, which may
    // already be destroyed when the main loop gets to it.
    auto f = [exito, texto = std::move(texto), r, c] {
      if (exito) {
        // The page parses the JSON text itself; values built in its own context arrive intact.
        JSCValue* v = jsc_value_new_string(c, texto.c_str());
        // The reply keeps what it needs of the value, so the reference created above is dropped
        // right after.
        webkit_script_message_reply_return_value(r, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(r, texto.c_str());
      }
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    };
    // On the main thread the page is answered before this returns; from another thread the answer
    // waits its turn in the main loop.
    if (Aplicacion::es_hilo_principal()) f();
    else poner_en_principal(std::move(f));
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::atomic<bool> respondida_{false};
};

// ---------------------------------------------------------------- the application

struct Ventana {
  // Per-window record, used on the main thread. It holds plain pointers and owns no widgets: GTK
  // destroys those, and al_destruir then removes the record.
  std::string etiqueta;
  GtkWidget* ventana = nullptr;
  WebKitWebView* vista = nullptr;
  // Net count of listen minus unlisten calls per event name, kept by plugin_propio.
  // al_pedir_cierre reads it to learn whether the page wants to be asked before closing.
  std::map<std::string, int> oyentes;  // events the page listens for
  // Turned false by pagina_muerta when the web process ends; from then on a close request destroys
  // the window without asking the page.
  bool pagina_viva = true;
};

// Windows, their records and their order are touched on the main thread only; emitir is the member
// made for calls from other threads, through the separate set of live labels. GTK signals come in
// through free functions that find this object in g_app.
class AplicacionGtk final : public Aplicacion {
 public:
  AplicacionGtk(const Manifiesto& m, Constructor&& c, ManejadorEventos eventos, bool automatizada)
      : c_(std::move(c)), eventos_(std::move(eventos)) {
    // Kept as a pointer, not a copy, so the manifest must outlive the application.
    manifiesto_ = &m;
    capacidades_ = std::make_unique<Capacidades>(m);
    // Read from c_, not from the parameter, which the initialiser list has already moved from.
    estados_ = c_.estados_;
    automatizada_ = automatizada;
    // Computed once here, since servir sends the same policy with each asset response.
    csp_ = texto_csp(m);
  }

  int correr(int argc, char** argv);

  // ---- Aplicacion
  bool crear_ventana(const DefinicionVentana& def, const std::string& script_inicial, std::string* error) override;
  bool existe(const std::string& e) const override { return ventanas_.count(e) > 0; }
  std::vector<std::string> etiquetas() const override { return orden_; }
  bool enfocada(const std::string& e) const override {
    auto* v = buscar(e);
    return v && gtk_window_is_active(GTK_WINDOW(v->ventana));
  }
  // Walks the windows in creation order and returns the label of the active one; none when the
  // focus is in another program.
  std::optional<std::string> ventana_enfocada() const override {
    for (const auto& e : orden_)
      if (enfocada(e)) return e;
    return std::nullopt;
  }
  // A minimized window still counts as visible for GTK, so that state is checked separately and
  // gives false here.
  bool visible(const std::string& e) const override {
    auto* v = buscar(e);
    return v && gtk_widget_get_visible(v->ventana) && !minimizada(e);
  }
  bool minimizada(const std::string& e) const override {
    auto* v = buscar(e);
    if (!v) return false;
    GdkWindow* g = gtk_widget_get_window(v->ventana);
    // Before the window is realized there is no GdkWindow to ask, and the answer is false.
    return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED);
  }
  void mostrar(const std::string& e) override {
    if (auto* v = buscar(e)) {
      // Showing does not restore a minimized window, and restoring does not show a hidden one, so
      // both calls are made.
      gtk_widget_show(v->ventana);
      gtk_window_deiconify(GTK_WINDOW(v->ventana));
    }
  }
  void enfocar(const std::string& e) override {
    if (auto* v = buscar(e)) {
      // Three steps: ask the window manager to raise the window, put the keyboard focus on the web
      // view inside it, and, where no manager exists, set the X focus directly.
      gtk_window_present(GTK_WINDOW(v->ventana));
      gtk_widget_grab_focus(GTK_WIDGET(v->vista));
      enfocar_sin_gestor(v->ventana);
    }
  }
  void desminimizar(const std::string& e) override {
    if (auto* v = buscar(e)) gtk_window_deiconify(GTK_WINDOW(v->ventana));
  }
  // The polite way to close. If the page listens for the close event it is told and the window
  // stays open until the page calls the "window|destroy" command; otherwise the window is
  // destroyed now.
  void pedir_cierre(const std::string& e) override {
    auto* v = buscar(e);
    if (!v) return;
    if (!al_pedir_cierre(v)) gtk_widget_destroy(v->ventana);
  }
  void destruir(const std::string& e) override {
    // Closes without asking the page. The "destroy" signal runs al_destruir during this call, so
    // the record v points to is gone when it returns.
    if (auto* v = buscar(e)) gtk_widget_destroy(v->ventana);
  }
  void poner_tema_oscuro(const std::string&, bool oscuro) override {
    // GTK 3 themes are per process.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", oscuro ? TRUE : FALSE, nullptr);
  }
  std::optional<std::pair<int, int>> posicion(const std::string& e) const override {
    auto* v = buscar(e);
    if (!v) return std::nullopt;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(v->ventana), &x, &y);
    return std::make_pair(x, y);
  }
  double escala(const std::string& e) const override {
    auto* v = buscar(e);
    // An unknown label gives 1.0, a neutral factor for callers that multiply by it.
    return v ? gtk_widget_get_scale_factor(v->ventana) : 1.0;
  }
  GtkWindow* ventana_nativa(const std::string& e) const override {
    auto* v = buscar(e);
    return v ? GTK_WINDOW(v->ventana) : nullptr;
  }
  WebKitWebView* vista_web(const std::string& e) const override {
    auto* v = buscar(e);
    return v ? v->vista : nullptr;
  }
  bool emitir(const std::string& etiqueta, const std::string& evento, const nlohmann::json& payload) override;
  void salir() override {
    // Quitting goes through the queue, so the handler that asked for it finishes first, and so
    // that other threads may call it. It does nothing when the loop is not alive.
    poner_en_principal([this] { g_application_quit(G_APPLICATION(app_)); });
  }

  // ---- GTK signal targets
  void al_startup();
  void al_activate();
  void al_open(GFile** archivos, int n);
  void al_shutdown();
  void al_mensaje(const std::string& etiqueta, JSCValue* valor, WebKitScriptMessageReply* reply);
  void servir(WebKitURISchemeRequest* req);
  bool al_pedir_cierre(Ventana* v);
  void al_destruir(const std::string& etiqueta);
  void pagina_muerta(const std::string& etiqueta) {
    if (auto* v = buscar(etiqueta)) v->pagina_viva = false;
  }
  void evento(EventoEjecucion::Tipo tipo, std::string etiqueta = {}, std::vector<std::string> rutas = {});
  WebKitWebView* vista_para_automatizacion();
  void accion_menu(const std::string& id) {
    if (c_.al_menu_) c_.al_menu_(*this, id);
  }

 private:
  // Returns null for an unknown label. The pointer stays valid while other windows come and go,
  // but not past the destruction of this one, so delayed closures keep the label and look it up
  // again.
  Ventana* buscar(const std::string& e) const {
    auto it = ventanas_.find(e);
    return it == ventanas_.end() ? nullptr : it->second.get();
  }
  void iniciar_una_vez();
  // Returns true when it has taken the command and answered it; false lets al_mensaje go on to the
  // registered plugins.
  bool plugin_propio(const std::string& plugin, const std::string& accion, Llamada& ll);

  Constructor c_;
  ManejadorEventos eventos_;
  std::string csp_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* contexto_ = nullptr;
  std::map<std::string, std::unique_ptr<Ventana>> ventanas_;
  // Labels in creation order, which the map, sorted by label, cannot give. Entries are added and
  // removed together with those of ventanas_.
  std::vector<std::string> orden_;
  mutable std::mutex etiquetas_mutex_;  // guards etiquetas_vivas_ for emitir from other threads
  // Copy of the labels in ventanas_ that other threads may read under the mutex; the map itself is
  // not locked.
  std::set<std::string> etiquetas_vivas_;
  bool iniciada_ = false;
};

// Set by ejecutar before the loop starts and not cleared afterwards. The C callbacks below reach
// the application through it.
AplicacionGtk* g_app = nullptr;

// ---------------------------------------------------------------- scheme

void servir_esquema(WebKitURISchemeRequest* req, gpointer) {
  if (g_app) g_app->servir(req);
}

void AplicacionGtk::servir(WebKitURISchemeRequest* req) {
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  GUri* u = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string host = u && g_uri_get_host(u) ? g_uri_get_host(u) : "";
  std::string ruta = u ? g_uri_get_path(u) : "";
  if (u) g_uri_unref(u);
  RespuestaActivo r = host == "app" ? servir_activo(manifiesto_->activos, ruta) : RespuestaActivo{};
  if (r.estado == 404) r.mime = "text/plain; charset=utf-8";
  // A damaged asset is reported as a failed load instead of a page with a status, so no partial
  // content reaches the engine.
  if (r.estado == 500) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "activo dañado: %s", ruta.c_str());
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  // The body moves to the heap and GBytes points into it without copying; the callback deletes the
  // string once the last reader is done, which may be well after this function returns.
  auto* cuerpo = new std::string(std::move(r.cuerpo));
  GBytes* bytes = g_bytes_new_with_free_func(cuerpo->data(), cuerpo->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, cuerpo);
  GRef<GInputStream> flujo(g_memory_input_stream_new_from_bytes(bytes));
  GRef<WebKitURISchemeResponse> resp(webkit_uri_scheme_response_new(flujo.get(), g_bytes_get_size(bytes)));
  // The stream holds its own reference to the bytes. This one is dropped only after the size was
  // read from them.
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_status(resp.get(), r.estado, nullptr);
  webkit_uri_scheme_response_set_content_type(resp.get(), r.mime.c_str());
  // set_http_headers replaces every header and takes ownership of them.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", r.mime.c_str());
  soup_message_headers_append(h, "Content-Security-Policy", csp_.c_str());
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(h, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(resp.get(), h);
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

// ---------------------------------------------------------------- bridge

gboolean al_mensaje_gtk(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply, gpointer datos) {
  if (g_app) g_app->al_mensaje(*static_cast<std::string*>(datos), valor, reply);
  // TRUE tells WebKit the message is handled here and that the reply may arrive later.
  return TRUE;
}

void AplicacionGtk::al_mensaje(const std::string& etiqueta, JSCValue* valor, WebKitScriptMessageReply* reply) {
  // Created before the checks so that each way out of this function, even one that forgets to
  // answer, ends in a reply from its destructor.
  auto respuesta = std::make_shared<RespuestaWebKit>(reply, jsc_value_get_context(valor));
  Ventana* v = buscar(etiqueta);
  // The address is read at the time of the message, so a view that is no longer showing the
  // application's own origin is refused.
  const char* uri = v ? webkit_web_view_get_uri(v->vista) : nullptr;
  if (!v || !uri || !es_origen_propio(uri)) {
    respuesta->error(kErrorOrigen);
    return;
  }
  if (!jsc_value_is_string(valor)) {
    respuesta->error("El mensaje no es texto JSON.");
    return;
  }
  GTexto texto(jsc_value_to_string(valor));
  // A view into texto, not a copy; it stays usable only while texto is held.
  std::string_view crudo = texto ? std::string_view(texto.get()) : std::string_view();
  // Only the bridge script of the page's main frame knows the key; a child frame reaches the
  // handler too, and is refused here.
  if (!quitar_llave(crudo)) {
    respuesta->error(kErrorOrigen);
    return;
  }
  auto leido = leer_mensaje(crudo);
  // Frees the raw message before the command runs, as a large payload would otherwise stay in
  // memory beside its parsed form. crudo must not be read from here on.
  texto.reset();
  if (auto* e = std::get_if<std::string>(&leido)) {
    respuesta->error(*e);
    return;
  }
  auto& m = std::get<Mensaje>(leido);
  // The command and arguments are moved out of m; the code below reads them from ll.
  Llamada ll{std::move(m.comando), std::move(m.args), etiqueta, respuesta};
  try {
    if (ll.comando.rfind("plugin:", 0) == 0) {
      // For "plugin:fs|read_file" the 7 characters of "plugin:" are cut, the bar is found at
      // position 2, and the parts are "fs" and "read_file".
      std::string resto = ll.comando.substr(7);
      auto barra = resto.find('|');
      if (barra == std::string::npos) {
        respuesta->error(error_comando_desconocido(ll.comando));
        return;
      }
      std::string plugin = resto.substr(0, barra), accion = resto.substr(barra + 1);
      // Checked before both the built-in commands and the registered plugins, so neither has to
      // repeat the test for permission to call.
      if (!capacidades_->permitido(etiqueta, plugin + "|" + accion)) {
        respuesta->error(kErrorPermiso);
        return;
      }
      if (plugin_propio(plugin, accion, ll)) return;
      // Plugins are tried in registration order. One that returns false declines the command, and
      // a later plugin with the same name can still take it.
      for (auto& p : c_.plugins_)
        if (p.nombre == plugin && p.manejar && p.manejar(*this, accion, ll)) return;
      respuesta->error(error_comando_desconocido(ll.comando));
      return;
    }
    if (c_.despachador_ && c_.despachador_(*this, ll)) return;
    respuesta->error(error_comando_desconocido(ll.comando));
  } catch (const std::exception& e) {
    // The page learns which command failed but not the exception's text. If the handler had
    // already answered before throwing, this second answer is ignored.
    respuesta->error(std::string("Falló el comando «") + ll.comando + "».");
  }
}

// The framework's own plugin commands: event bookkeeping and the few window calls a page makes
// on itself.
bool AplicacionGtk::plugin_propio(const std::string& plugin, const std::string& accion, Llamada& ll) {
  Ventana* v = buscar(ll.ventana);
  // The window may have gone; the caller then continues as for a command not handled here.
  if (!v) return false;
  if (plugin == "event" && (accion == "listen" || accion == "unlisten")) {
    auto it = ll.args.find("event");
    if (it == ll.args.end() || !it->is_string()) {
      ll.respuesta->error(error_argumento("event", ll.comando, "falta el texto"));
      return true;
    }
    // operator[] creates the counter at 0 on first use. Two listens and one unlisten leave 1; an
    // unlisten with no listen before it stays at 0 instead of going negative, which would cancel
    // out a later listen.
    int& n = v->oyentes[it->get<std::string>()];
    n = std::max(0, n + (accion == "listen" ? 1 : -1));
    ll.respuesta->ok(nullptr);
    return true;
  }
  if (plugin == "event" && (accion == "emit" || accion == "emit_to")) {
    std::string destino = ll.ventana;
    auto ev = ll.args.find("event");
    if (ev == ll.args.end() || !ev->is_string()) {
      ll.respuesta->error(error_argumento("event", ll.comando, "falta el texto"));
      return true;
    }
    if (accion == "emit_to") {
      auto t = ll.args.find("target");
      if (t == ll.args.end() || !t->is_string()) {
        ll.respuesta->error(error_argumento("target", ll.comando, "falta el texto"));
        return true;
      }
      destino = t->get<std::string>();
    }
    auto p = ll.args.find("payload");
    if (accion == "emit") {
      // Reaches the open windows in creation order, the sender included. An event sent without a
      // payload arrives as null.
      for (const auto& e : orden_) emitir(e, ev->get<std::string>(), p == ll.args.end() ? nullptr : *p);
    } else {
      // The result is not reported: the page gets a normal answer even when no window has the
      // target label.
      emitir(destino, ev->get<std::string>(), p == ll.args.end() ? nullptr : *p);
    }
    ll.respuesta->ok(nullptr);
    return true;
  }
  if (plugin == "window") {
    if (accion == "destroy") {
      ll.respuesta->ok(nullptr);
      std::string e = ll.ventana;
      // Answered first and destroyed later from the loop: destroying here would remove the window
      // and its record while its own message is still being handled. This skips the close request,
      // as it is how a page confirms one.
      poner_en_principal([this, e] { destruir(e); });
      return true;
    }
    if (accion == "is_focused") {
      ll.respuesta->ok(enfocada(ll.ventana));
      return true;
    }
    if (accion == "title") {
      // GTK returns null for a window with no title; the page gets an empty string then.
      ll.respuesta->ok(gtk_window_get_title(GTK_WINDOW(v->ventana)) ? gtk_window_get_title(GTK_WINDOW(v->ventana)) : "");
      return true;
    }
    if (accion == "is_maximized") {
      // gboolean is an int; without the cast the page would receive 1 or 0 instead of true or
      // false.
      ll.respuesta->ok(static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(v->ventana))));
      return true;
    }
    if (accion == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(GTK_WINDOW(v->ventana))) gtk_window_unmaximize(GTK_WINDOW(v->ventana));
      else gtk_window_maximize(GTK_WINDOW(v->ventana));
      ll.respuesta->ok(nullptr);
      return true;
    }
    if (accion == "start_dragging") {
      // Starts a move from where the pointer is now; fails quietly without a pointer.
      GdkDisplay* d = gtk_widget_get_display(v->ventana);
      GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
      GdkDevice* puntero = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (puntero) {
        int x = 0, y = 0;
        gdk_device_get_position(puntero, nullptr, &x, &y);
        // The move is started as if mouse button 1 were held, at the pointer's position in root
        // coordinates.
        gtk_window_begin_move_drag(GTK_WINDOW(v->ventana), 1, x, y, GDK_CURRENT_TIME);
      }
      ll.respuesta->ok(nullptr);
      return true;
    }
  }
  if (plugin == "app") {
    // ok returns nothing; the comma operator lets one line answer and then return true.
    if (accion == "name") return ll.respuesta->ok(manifiesto_->paquete.nombre), true;
    if (accion == "version") return ll.respuesta->ok(manifiesto_->paquete.version), true;
    if (accion == "identifier") return ll.respuesta->ok(manifiesto_->identidad.identificador), true;
    if (accion == "supports_multiple_windows") return ll.respuesta->ok(true), true;
  }
  return false;
}

// ---------------------------------------------------------------- events to one window

void al_js_terminado(GObject* fuente, GAsyncResult* res, gpointer) {
  GError* e = nullptr;
  // Finishing the call is what yields the result or the error, and both belong to this function.
  // The script returns null, so the value is only released.
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(fuente), res, &e);
  if (v) g_object_unref(v);
  if (e) g_error_free(e);  // a page that is gone or still loading simply misses the event
}

// Sends an event to the page of one window, from whatever thread. False means the label is not
// alive or the loop is not running; true means the event was handed on, not that the page received
// it.
bool AplicacionGtk::emitir(const std::string& etiqueta, const std::string& evento, const nlohmann::json& payload) {
  {
    std::lock_guard lock(etiquetas_mutex_);
    if (!etiquetas_vivas_.count(etiqueta)) return false;
  }
  // Turned into text on the calling thread, so the queued closure does not depend on the caller's
  // payload object.
  std::string carga = a_texto(payload);
  auto f = [this, etiqueta, evento, carga] {
    // Looked up again on the main thread, because the window may be destroyed between the check
    // above and this moment.
    Ventana* v = buscar(etiqueta);
    if (!v) return;
    GVariantDict d;
    g_variant_dict_init(&d, nullptr);
    // Name and payload travel as arguments of the script function, not pasted into its source, so
    // quotes or line breaks in them need no escaping.
    g_variant_dict_insert(&d, "evento", "s", evento.c_str());
    g_variant_dict_insert(&d, "carga", "s", carga.c_str());
    webkit_web_view_call_async_javascript_function(
        v->vista, "const t = window.__TARVO__; if (t) t.__entregar(evento, carga); return null;", -1,
        g_variant_dict_end(&d), nullptr, nullptr, nullptr, al_js_terminado, nullptr);
  };
  // From the main thread the call is issued at once; from others it joins the queue.
  if (es_hilo_principal()) f();
  else return poner_en_principal(std::move(f));
  return true;
}

// ---------------------------------------------------------------- windows

gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer) {
  // Other decisions, such as those on responses, keep WebKit's default handling.
  if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  std::string_view u = uri ? uri : "";
  // Navigation inside the application goes ahead in the same view. A new window is not allowed
  // this way even for its own pages: it falls through and is ignored.
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && es_origen_propio(u)) return FALSE;
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && g_app && g_app->automatizada() && u == "about:blank")
    return FALSE;
  // The view stays where it is. A clicked https link is then opened in the browser; the same
  // address set by a script without a user gesture is just dropped, and so is a clicked file:
  // link.
  webkit_policy_decision_ignore(d);
  // A web link the user followed goes to their browser, through GIO; nothing else leaves.
  if (webkit_navigation_action_is_user_gesture(a) && (u.rfind("https://", 0) == 0 || u.rfind("http://", 0) == 0))
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  return TRUE;
}

void al_cerrar_vista(WebKitWebView*, gpointer datos) {
  if (g_app) g_app->destruir(*static_cast<std::string*>(datos));
}

void al_proceso_web_terminado(WebKitWebView* vista, WebKitWebProcessTerminationReason, gpointer datos) {
  // With its page gone the window can no longer answer a close request: let it close at once.
  (void)vista;
  if (g_app) g_app->pagina_muerta(*static_cast<std::string*>(datos));
}

gboolean al_borrar(GtkWidget*, GdkEvent*, gpointer datos) {
  if (!g_app) return FALSE;
  g_app->pedir_cierre(*static_cast<std::string*>(datos));
  // TRUE stops GTK's default handler, which would destroy the window even when the page has been
  // asked and may want to keep it.
  return TRUE;  // pedir_cierre destroys the window itself when the page will not
}

void al_foco(GObject* w, GParamSpec*, gpointer datos) {
  if (g_app)
    g_app->emitir(*static_cast<std::string*>(datos), kEventoFoco, static_cast<bool>(gtk_window_is_active(GTK_WINDOW(w))));
}

void al_destruir_gtk(GtkWidget*, gpointer datos) {
  // Runs for each way a window can go, so the bookkeeping is cleaned up in one place.
  if (g_app) g_app->al_destruir(*static_cast<std::string*>(datos));
}

void borrar_etiqueta(gpointer datos, GClosure*) { delete static_cast<std::string*>(datos); }

// Start-up measurement (bench/startup): with TARVO_MEDIR_INICIO set, the first frame painted
// after the page's scripts ran is reported once on standard output, on the monotonic clock.
constexpr const char* kScriptPintura =
    "requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.tarvo_pintura.postMessage('')));";

void al_pintar(WebKitUserContentManager*, gpointer, gpointer) {
  // Reports once per process, though each window's page posts the message. Signals arrive on the
  // main thread, so a plain static is enough.
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Nanoseconds in one integer: 12 s and 345 ns print as 12000000345. Flushed at once because
  // output to a pipe is buffered and the reader may be waiting for it.
  std::printf("PRIMERA_PINTURA %lld\n", t.tv_sec * 1000000000LL + t.tv_nsec);
  std::fflush(stdout);
}

template <class F>
void conectar(gpointer objeto, const char* senal, F f, const std::string& etiqueta) {
  // Each connection gets its own copy of the label, freed by borrar_etiqueta when the handler is
  // disconnected or its object goes away. Handlers thus do not depend on the Ventana record, which
  // may be erased first.
  g_signal_connect_data(objeto, senal, G_CALLBACK(f), new std::string(etiqueta), borrar_etiqueta, GConnectFlags(0));
}

// True when the page was asked and the decision is now its own. A dead page, or one with no
// listener for the event, gives false and the caller closes the window itself.
bool AplicacionGtk::al_pedir_cierre(Ventana* v) {
  auto it = v->oyentes.find(kEventoCerrarPedido);
  if (!v->pagina_viva || it == v->oyentes.end() || it->second <= 0) return false;
  emitir(v->etiqueta, kEventoCerrarPedido, nullptr);
  return true;
}

bool AplicacionGtk::crear_ventana(const DefinicionVentana& def, const std::string& script_inicial,
                                  std::string* error) {
  if (!es_hilo_principal()) {
    if (error) *error = kErrorHiloPrincipal;
    return false;
  }
  // Labels identify windows in every lookup here, so they must be unique and not empty; an empty
  // one gets the same message as a duplicate.
  if (def.etiqueta.empty() || existe(def.etiqueta)) {
    if (error) *error = "ya existe una ventana con la etiqueta «" + def.etiqueta + "»";
    return false;
  }
  auto v = std::make_unique<Ventana>();
  v->etiqueta = def.etiqueta;

  GRef<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  // The part after "::" limits the signal to the channel kCanal. It is connected before the
  // handler is registered, so a message cannot arrive with nobody listening.
  conectar(ucm.get(), (std::string("script-message-with-reply-received::") + kCanal).c_str(), al_mensaje_gtk,
           def.etiqueta);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), kCanal, nullptr);
  const char* propias[] = {"tarvo://app/*", nullptr};
  // The bridge is added first, the window's initial script second. Both go into the top frame of
  // the application's own pages at document start, before the page's own scripts; an empty script
  // is skipped.
  for (const std::string* s : {&script_puente(), &script_inicial}) {
    if (s->empty()) continue;
    WebKitUserScript* us = webkit_user_script_new(s->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, propias, nullptr);
    webkit_user_content_manager_add_script(ucm.get(), us);
    webkit_user_script_unref(us);
  }

  if (g_getenv("TARVO_MEDIR_INICIO")) {
    g_signal_connect(ucm.get(), "script-message-received::tarvo_pintura", G_CALLBACK(al_pintar), nullptr);
    webkit_user_content_manager_register_script_message_handler(ucm.get(), "tarvo_pintura");
    WebKitUserScript* us = webkit_user_script_new(kScriptPintura, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, propias, nullptr);
    webkit_user_content_manager_add_script(ucm.get(), us);
    webkit_user_script_unref(us);
  }

  GRef<WebKitSettings> ajustes(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(ajustes.get(), FALSE);
  // Each of these two debugging aids is switched on by the mere presence of its environment
  // variable, even with an empty value.
  webkit_settings_set_enable_developer_extras(ajustes.get(), g_getenv("TARVO_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(ajustes.get(), g_getenv("TARVO_CONSOLA") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(ajustes.get(), FALSE);

  // The context, the content manager and the automation flag can be given only while the view is
  // being built, so it is created through its properties. contexto_ must exist by now, which
  // al_startup sees to.
  v->vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_, "user-content-manager",
                                          ucm.get(), "settings", ajustes.get(), "is-controlled-by-automation",
                                          automatizada_ ? TRUE : FALSE, nullptr));
  conectar(v->vista, "decide-policy", al_decidir, def.etiqueta);
  conectar(v->vista, "close", al_cerrar_vista, def.etiqueta);
  conectar(v->vista, "web-process-terminated", al_proceso_web_terminado, def.etiqueta);

  v->ventana = gtk_application_window_new(app_);
  GtkWindow* w = GTK_WINDOW(v->ventana);
  gtk_window_set_title(w, def.titulo.c_str());
  gtk_window_set_default_size(w, def.ancho, def.alto);
  if (def.ancho_minimo > 0 || def.alto_minimo > 0) {
    GdkGeometry g{};
    g.min_width = def.ancho_minimo;
    g.min_height = def.alto_minimo;
    gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  // An explicit position wins over centring when the definition has both.
  if (def.posicion) gtk_window_move(w, def.posicion->first, def.posicion->second);
  else if (def.centrada) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(w, def.redimensionable);
  gtk_window_set_decorated(w, def.decoraciones);
  gtk_window_set_deletable(w, def.cerrable);
  gtk_window_set_skip_taskbar_hint(w, def.omitir_barra_de_tareas);
  gtk_window_set_keep_above(w, def.siempre_encima);
  gtk_window_set_accept_focus(w, def.enfocable);
  gtk_window_set_focus_on_map(w, def.enfocada);
  conectar(v->ventana, "delete-event", al_borrar, def.etiqueta);
  conectar(v->ventana, "notify::is-active", al_foco, def.etiqueta);
  conectar(v->ventana, "destroy", al_destruir_gtk, def.etiqueta);
  // The window takes ownership of the view here; destroying the window destroys the view too.
  gtk_container_add(GTK_CONTAINER(v->ventana), GTK_WIDGET(v->vista));
  if (def.maximizada) gtk_window_maximize(w);
  if (def.pantalla_completa) gtk_window_fullscreen(w);

  std::string url = std::string(kOrigen) + "/" + (def.url.empty() ? "index.html" : def.url);
  webkit_web_view_load_uri(v->vista, url.c_str());
  {
    std::lock_guard lock(etiquetas_mutex_);
    // From here on emitir accepts the label from other threads. Its closures run on this same
    // thread, so they cannot look for the window before the record below is stored.
    etiquetas_vivas_.insert(def.etiqueta);
  }
  // v is moved into the map on the next lines; the record itself does not change address, so this
  // pointer stays good.
  Ventana* crudo = v.get();
  orden_.push_back(def.etiqueta);
  ventanas_[def.etiqueta] = std::move(v);
  if (def.visible) gtk_widget_show_all(crudo->ventana);
  else gtk_widget_show(GTK_WIDGET(crudo->vista));
  gtk_widget_grab_focus(GTK_WIDGET(crudo->vista));
  return true;
}

void AplicacionGtk::al_destruir(const std::string& etiqueta) {
  auto it = ventanas_.find(etiqueta);
  // GTK can emit "destroy" more than once for a widget; the second time the record is gone and the
  // event below is not repeated.
  if (it == ventanas_.end()) return;
  ventanas_.erase(it);
  orden_.erase(std::remove(orden_.begin(), orden_.end(), etiqueta), orden_.end());
  {
    std::lock_guard lock(etiquetas_mutex_);
    etiquetas_vivas_.erase(etiqueta);
  }
  // Sent last, so a handler that asks for the remaining windows no longer finds this one.
  evento(EventoEjecucion::Tipo::VentanaDestruida, etiqueta);
}

void AplicacionGtk::evento(EventoEjecucion::Tipo tipo, std::string etiqueta, std::vector<std::string> rutas) {
  if (eventos_) {
    // With a handler set, the decision is entirely its own: an exit request does not quit unless
    // the handler calls salir. Without one, exit requests quit and the other events are dropped.
    eventos_(*this, EventoEjecucion{tipo, std::move(etiqueta), std::move(rutas)});
  } else if (tipo == EventoEjecucion::Tipo::SalidaPedida) {
    salir();
  }
}

// ---------------------------------------------------------------- automation

WebKitWebView* al_crear_vista_automatizada(WebKitAutomationSession*, gpointer) {
  return g_app ? g_app->vista_para_automatizacion() : nullptr;
}

WebKitWebView* AplicacionGtk::vista_para_automatizacion() {
  // Automation gets the "main" window if it is open, else the oldest one, else a "main" created
  // from the manifest; null when none of these works.
  if (auto* v = buscar("main")) return v->vista;
  if (!orden_.empty()) return buscar(orden_.front())->vista;
  if (const DefinicionVentana* def = manifiesto_->ventana("main")) {
    std::string error;
    if (crear_ventana(*def, {}, &error)) return buscar("main")->vista;
  }
  return nullptr;
}

void al_automatizacion(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_app ? g_app->manifiesto().paquete.nombre_paquete.c_str() : "tarvo-editor");
  webkit_automation_session_set_application_info(sesion, info);
  webkit_application_info_unref(info);
  g_signal_connect(sesion, "create-web-view", G_CALLBACK(al_crear_vista_automatizada), nullptr);
}

// ---------------------------------------------------------------- menu actions

void al_accion(GSimpleAction* accion, GVariant*, gpointer) {
  if (g_app) g_app->accion_menu(g_action_get_name(G_ACTION(accion)));
}

// ---------------------------------------------------------------- lifecycle

void AplicacionGtk::al_startup() {
  // One persistent store shared by every window, so local storage is shared and survives restarts.
  GRef<WebKitWebsiteDataManager> datos;
  // Under the data folder, "webkit" holds what must last and the cache goes to the user's cache
  // folder. Without a usable home folder the store lives in memory and is lost at exit.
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
  webkit_web_context_set_cache_model(contexto_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (!g_getenv("TARVO_SIN_SANDBOX")) {
    // WebKit requires the sandbox and its extra paths to be set before the first web process
    // starts, which is why this happens at start-up, before a window exists.
    webkit_web_context_set_sandbox_enabled(contexto_, TRUE);
    // The web process renders with GL; inside the sandbox it cannot reach the shader cache
    // and rebuilds it at every launch (about 0.7 s with a software renderer). Give it a cache
    // folder of its own.
    if (!g_getenv("MESA_SHADER_CACHE_DIR")) {
      std::string sombras =
          std::string(g_get_user_cache_dir()) + "/" + manifiesto_->identidad.identificador + "/mesa";
      if (g_mkdir_with_parents(sombras.c_str(), 0700) == 0) {
        // The web process inherits this variable. It is set only once the folder exists; if
        // creating it fails, start-up goes on without the cache. FALSE below makes the folder
        // writable inside the sandbox.
        g_setenv("MESA_SHADER_CACHE_DIR", sombras.c_str(), TRUE);
        webkit_web_context_add_path_to_sandbox(contexto_, sombras.c_str(), FALSE);
      }
    }
  }
  webkit_web_context_register_uri_scheme(contexto_, kEsquema, servir_esquema, nullptr, nullptr);
  WebKitSecurityManager* seg = webkit_web_context_get_security_manager(contexto_);
  // Pages of the scheme count as a secure context, as https pages do; the next call lets requests
  // to it take part in CORS.
  webkit_security_manager_register_uri_scheme_as_secure(seg, kEsquema);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seg, kEsquema);
  if (automatizada_) {
    webkit_web_context_set_automation_allowed(contexto_, TRUE);
    g_signal_connect(contexto_, "automation-started", G_CALLBACK(al_automatizacion), nullptr);
  }

  if (c_.menu_) {
    for (const auto& id : c_.menu_->ids) {
      GSimpleAction* a = g_simple_action_new(id.c_str(), nullptr);
      g_signal_connect(a, "activate", G_CALLBACK(al_accion), nullptr);
      // Actions added to the application are reached with the "app." prefix, so the id "abrir"
      // becomes "app.abrir" in menus and in the shortcuts below.
      g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(a));
      g_object_unref(a);
    }
    for (const auto& [id, atajos] : c_.menu_->atajos) {
      std::vector<const char*> v;
      for (const auto& s : atajos) v.push_back(s.c_str());
      // GTK expects a null-terminated list. The pointers refer to strings held by c_.menu_, valid
      // during the call.
      v.push_back(nullptr);
      gtk_application_set_accels_for_action(app_, ("app." + id).c_str(), v.data());
    }
    if (c_.menu_->construir) {
      GMenuModel* modelo = c_.menu_->construir(*this);
      if (modelo) {
        gtk_application_set_menubar(app_, modelo);
        g_object_unref(modelo);
      }
    }
  }

  // GLib delivers the signal from the main loop, not in signal context, so ordinary code may run.
  // Keeping the source installed lets a later SIGTERM ask again if the handler did not quit.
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
  // Marked before the callback runs, so an activation that arrives during start-up does not start
  // it twice.
  iniciada_ = true;
  if (c_.al_iniciar_) c_.al_iniciar_(*this);
}

void AplicacionGtk::al_activate() {
  // The first activation starts the application; later ones, such as a second launch passed on to
  // this process, are reported as Reabrir.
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
    // Files without a local path, such as remote addresses, give null and are left out.
    if (p) rutas.emplace_back(p.get());
  }
  // Launch files reach the registry before start-up, which then routes them.
  evento(EventoEjecucion::Tipo::ArchivosAbiertos, {}, std::move(rutas));
  iniciar_una_vez();
}

void AplicacionGtk::al_shutdown() {
  // The exit event goes out while g_bucle_vivo is still true; only then is new work refused.
  evento(EventoEjecucion::Tipo::Salida);
  g_bucle_vivo = false;
}

int AplicacionGtk::correr(int argc, char** argv) {
  // Uniqueness needs the session bus: without one, every launch runs on its own.
  GApplicationFlags flags = GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_ALLOW_REPLACEMENT);
  // Automation also runs as a separate process, so a test session does not end up in an editor
  // that is already open.
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") || automatizada_ || g_getenv("TARVO_NO_UNICA"))
    flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  app_ = gtk_application_new(manifiesto_->identidad.identificador.c_str(), flags);
  // These handlers use g_app without checking it; ejecutar sets it before calling correr. The plus
  // sign turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer) { g_app->al_startup(); }), nullptr);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer) { g_app->al_activate(); }), nullptr);
  g_signal_connect(app_, "open",
                   G_CALLBACK(+[](GApplication*, GFile** f, gint n, gchar*, gpointer) { g_app->al_open(f, n); }),
                   nullptr);
  g_signal_connect(app_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer) { g_app->al_shutdown(); }), nullptr);
  // Raised when another process takes over the application's bus name. TRUE stops the default
  // handler, which would quit at once, so the exit goes through the same event as SIGTERM.
  g_signal_connect(app_, "name-lost", G_CALLBACK(+[](GApplication*, gpointer) -> gboolean {
                     g_app->evento(EventoEjecucion::Tipo::SalidaPedida);
                     return TRUE;
                   }),
                   nullptr);
  // Raised before the loop runs, so that work queued during start-up is accepted and runs when the
  // loop reaches it.
  g_bucle_vivo = true;
  int estado = g_application_run(G_APPLICATION(app_), argc, argv);
  // Needed besides al_shutdown: a launch that hands its files to a running instance returns
  // without emitting "shutdown".
  g_bucle_vivo = false;
  return estado;
}

}  // namespace

// ---------------------------------------------------------------- public, platform-bound pieces

bool Aplicacion::en_hilo_principal(std::function<void()> f) { return poner_en_principal(std::move(f)); }

bool Aplicacion::en_hilo_principal_y_esperar(std::function<void()> f) {
  // Queueing from the main thread and waiting would block the very loop that has to run f, so it
  // is run directly.
  if (es_hilo_principal()) {
    f();
    return true;
  }
  struct Espera {
    std::mutex m;
    std::condition_variable cv;
    bool hecho = false;
  };
  // Shared with the closure, because this function may give up and return while the closure is
  // still queued.
  auto espera = std::make_shared<Espera>();
  bool puesto = poner_en_principal([f = std::move(f), espera] {
    f();
    // The flag is set under the mutex, so the waiting thread cannot miss the change between its
    // test and its wait.
    std::lock_guard lock(espera->m);
    espera->hecho = true;
    espera->cv.notify_all();
  });
  if (!puesto) return false;
  std::unique_lock lock(espera->m);
  // The loop may end before it runs the closure: check now and then instead of waiting forever.
  while (!espera->hecho) {
    espera->cv.wait_for(lock, std::chrono::milliseconds(100));
    // False means the loop ended before f was seen to finish; a result written by f is not to be
    // relied on then.
    if (!g_bucle_vivo.load() && !espera->hecho) return false;
  }
  return true;
}

bool Aplicacion::es_hilo_principal() { return std::this_thread::get_id() == g_hilo_principal; }

Aplicacion* Aplicacion::actual() { return g_app; }

std::optional<std::filesystem::path> Aplicacion::carpeta_datos() const {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask. With HOME=/home/u the base becomes
  // /home/u/.local/share, and the manifest's identifier is added to it; with no absolute HOME
  // either, there is no data folder.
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
  // Appends, where the other setters replace the earlier value. The order of these calls is the
  // order in which al_mensaje tries the plugins.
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

// Runs the application on the calling thread until it quits and returns its exit status. The
// builder's contents are moved into the application, so a builder serves for one run.
int Constructor::ejecutar(const Manifiesto& m, ManejadorEventos eventos, int argc, char** argv) {
  g_hilo_principal = std::this_thread::get_id();
  // Our own flag is taken out before GApplication, which refuses options it does not know.
  bool automatizada = false;
  // Compacts argv in place, with the program name kept. For {"tarvo", "--automation", "a.md"} the
  // flag is skipped, "a.md" moves to position 1 and quedan ends as 2.
  int quedan = argc > 0 ? 1 : 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automatizada = true;
    else argv[quedan++] = argv[i];
  }
  // Restores the null that must close argv; when nothing was removed, the original one is still in
  // place.
  if (quedan < argc) argv[quedan] = nullptr;
  if (m.ventanas.empty() || m.activos.cantidad == 0) {
    std::fprintf(stderr, "error al iniciar Tarvo Kelmot: el manifiesto no tiene ventanas o páginas\n");
    return 101;
  }
  auto* app = new AplicacionGtk(m, std::move(*this), std::move(eventos), automatizada);
  // Must come before correr, whose signal handlers find the application through this pointer.
  g_app = app;
  int estado = app->correr(quedan, argv);
  // Windows are gone; tasks still running may hold the application, so it is not freed.
  return estado;
}

}  // namespace marco
