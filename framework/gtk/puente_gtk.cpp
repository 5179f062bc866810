// The command bridge over WebKit: messages from a window's page routed to the framework's own
// plugins, the registered plugins or the app's dispatcher; answers back through the message's
// reply; events sent to one window's page.
#include "../marcas.h"
#include "../puente.h"
#include "aplicacion_gtk.h"

namespace marco::gtk {
namespace {

// Holds the WebKit reply and the page's JS context; answers on the main thread. Both are WebKit
// objects, so they are released there too; when the loop is already gone they are kept (the
// process is ending).
class RespuestaWebKit final : public Respuesta {
 public:
  RespuestaWebKit(WebKitScriptMessageReply* r, JSCContext* c)
      : destino_(new Destino{GPtr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(r)),
                             base::con_ref(c)}) {}

  ~RespuestaWebKit() override {
    bool respondida = respondida_.exchange(true);
    en_principal(std::move(destino_), [respondida](Destino& d) {
      if (!respondida) d.devolver(false, kErrorSinRespuesta);
    });
  }

  void ok(nlohmann::ordered_json valor) override {
    if (respondida_.exchange(true)) return;
    en_principal(copia(), [texto = a_texto(valor)](Destino& d) { d.devolver(true, texto); });
  }
  void error(std::string texto) override {
    if (respondida_.exchange(true)) return;
    en_principal(copia(), [texto = std::move(texto)](Destino& d) { d.devolver(false, texto); });
  }

 private:
  struct Destino {
    GPtr<WebKitScriptMessageReply> reply;
    GPtr<JSCContext> ctx;

    void devolver(bool exito, const std::string& texto) {
      if (exito) {
        // The page parses the JSON text itself; values built in its own context arrive intact.
        GPtr<JSCValue> v(jsc_value_new_string(ctx.get(), texto.c_str()));
        webkit_script_message_reply_return_value(reply.get(), v.get());
      } else {
        webkit_script_message_reply_return_error_message(reply.get(), texto.c_str());
      }
    }
  };

  std::unique_ptr<Destino> copia() const {
    return std::unique_ptr<Destino>(
        new Destino{GPtr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(destino_->reply.get())),
                    base::con_ref(destino_->ctx.get())});
  }

  static void en_principal(std::unique_ptr<Destino> d, std::function<void(Destino&)> f) {
    if (Aplicacion::es_hilo_principal()) {
      f(*d);
      return;
    }
    Destino* crudo = d.release();  // kept when the loop is already gone
    poner_en_principal([crudo, f = std::move(f)] {
      std::unique_ptr<Destino> propio(crudo);
      f(*propio);
    });
  }

  std::unique_ptr<Destino> destino_;
  std::atomic<bool> respondida_{false};
};

void al_js_terminado(GObject* fuente, GAsyncResult* res, gpointer) {
  base::GFallo e;
  // A page that is gone or still loading simply misses the event.
  GPtr<JSCValue> v(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(fuente), res, base::salida(e)));
}

}  // namespace

gboolean al_mensaje_gtk(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply,
                        gpointer datos) {
  if (g_app) g_app->al_mensaje(*static_cast<std::string*>(datos), valor, reply);
  return TRUE;
}

void AplicacionGtk::al_mensaje(const std::string& etiqueta, JSCValue* valor,
                               WebKitScriptMessageReply* reply) {
  auto respuesta = std::make_shared<RespuestaWebKit>(reply, jsc_value_get_context(valor));
  Ventana* v = buscar(etiqueta);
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
  std::string_view crudo = texto ? std::string_view(texto.get()) : std::string_view();
  // Only the bridge script of the page's main frame knows the key; a child frame reaches the
  // handler too, and is refused here.
  if (!quitar_llave(crudo)) {
    respuesta->error(kErrorOrigen);
    return;
  }
  auto leido = leer_mensaje(crudo);
  texto.reset();
  if (auto* e = std::get_if<std::string>(&leido)) {
    respuesta->error(*e);
    return;
  }
  auto& m = std::get<Mensaje>(leido);
  Llamada ll{std::move(m.comando), std::move(m.args), etiqueta, respuesta};
  if (marcas_activas()) marca(("cmd " + ll.comando).c_str());
  try {
    if (ll.comando.rfind("plugin:", 0) == 0) {
      std::string resto = ll.comando.substr(7);
      auto barra = resto.find('|');
      if (barra == std::string::npos) {
        respuesta->error(error_comando_desconocido(ll.comando));
        return;
      }
      std::string plugin = resto.substr(0, barra), accion = resto.substr(barra + 1);
      if (!capacidades_->permitido(etiqueta, plugin + "|" + accion)) {
        respuesta->error(kErrorPermiso);
        return;
      }
      if (plugin_propio(*this, *v, plugin, accion, ll)) return;
      for (auto& p : c_.plugins_)
        if (p.nombre == plugin && p.manejar && p.manejar(*this, accion, ll)) return;
      respuesta->error(error_comando_desconocido(ll.comando));
      return;
    }
    if (c_.despachador_ && c_.despachador_(*this, ll)) return;
    respuesta->error(error_comando_desconocido(ll.comando));
  } catch (const std::exception& e) {
    respuesta->error(std::string("Falló el comando «") + ll.comando + "».");
  }
}

// ---- events to one window

bool AplicacionGtk::emitir(const std::string& etiqueta, const std::string& evento,
                           const nlohmann::json& payload) {
  {
    std::lock_guard lock(etiquetas_mutex_);
    if (!etiquetas_vivas_.count(etiqueta)) return false;
  }
  std::string carga = a_texto(payload);
  auto f = [this, etiqueta, evento, carga] {
    Ventana* v = buscar(etiqueta);
    if (!v) return;
    GVariantDict d;
    g_variant_dict_init(&d, nullptr);
    g_variant_dict_insert(&d, "evento", "s", evento.c_str());
    g_variant_dict_insert(&d, "carga", "s", carga.c_str());
    webkit_web_view_call_async_javascript_function(
        v->vista, "const t = window.__TARVO__; if (t) t.__entregar(evento, carga); return null;", -1,
        g_variant_dict_end(&d), nullptr, nullptr, nullptr, al_js_terminado, nullptr);
  };
  if (es_hilo_principal())
    f();
  else
    return poner_en_principal(std::move(f));
  return true;
}

}  // namespace marco::gtk
