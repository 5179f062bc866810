#include "comandos.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <variant>

#include "acento_nativo.h"
#include "ai.h"
#include "cancelados.h"
#include "carpeta_notas.h"
#include "cerrojo_espejo.h"
#include "finder.h"
#include "kelmot_chat.h"
#include "papelera.h"
#include "ruta_nula.h"
#include "temporales.h"
#include "ventanas.h"
#include "voice.h"

namespace comandos {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------- argument keys

enum class Forma { Texto, TextoONulo, Textos, Registros };

// One key a command reads: its form, and for a list of records the module's own reader.
struct Clave {
  const char* nombre;
  Forma forma;
  bool (*registros)(const json&, std::string& mensaje) = nullptr;
  bool ruta = false;  // a path: a NUL byte in it is refused, since the system calls would end it there
};

constexpr Clave texto(const char* c) { return {c, Forma::Texto}; }
constexpr Clave texto_o_nulo(const char* c) { return {c, Forma::TextoONulo}; }
constexpr Clave textos(const char* c) { return {c, Forma::Textos}; }
constexpr Clave ruta(const char* c) { return {c, Forma::Texto, nullptr, true}; }
constexpr Clave ruta_o_nula(const char* c) { return {c, Forma::TextoONulo, nullptr, true}; }
constexpr Clave rutas(const char* c) { return {c, Forma::Textos, nullptr, true}; }

using base::con_nulo;
template <class T, bool (*leer)(const json&, std::vector<T>&, std::string&)>
constexpr Clave registros(const char* c) {
  return {c, Forma::Registros, [](const json& v, std::string& mensaje) {
            std::vector<T> r;
            return leer(v, r, mensaje);
          }};
}

const char* const kRutaConNulo = "una ruta no puede tener un byte nulo";

// The framework's argument error for the first key that cannot be had, or nothing.
std::optional<std::string> revisar(const std::vector<Clave>& claves, const json& args,
                                   const std::string& comando) {
  auto error = [&](const Clave& c, const std::string& detalle) {
    return marco::error_argumento(c.nombre, comando, detalle);
  };
  for (const Clave& c : claves) {
    const char* si_falta = c.forma == Forma::Texto ? "falta el texto" : "falta la lista";
    if (!args.is_object())
      return error(c, c.forma == Forma::TextoONulo ? "los argumentos no son un objeto" : si_falta);
    auto it = args.find(c.nombre);
    if (c.forma == Forma::TextoONulo) {
      if (it != args.end() && !it->is_null() && !it->is_string())
        return error(c, "se esperaba un texto o null");
      if (c.ruta && it != args.end() && con_nulo(*it)) return error(c, kRutaConNulo);
      continue;
    }
    if (it == args.end()) return error(c, si_falta);
    switch (c.forma) {
      case Forma::Texto:
        if (!it->is_string()) return error(c, "se esperaba un texto");
        break;
      case Forma::Textos:
        if (!it->is_array()) return error(c, "se esperaba una lista de textos");
        for (const auto& e : *it)
          if (!e.is_string()) return error(c, "se esperaba una lista de textos");
        break;
      case Forma::Registros: {
        std::string mensaje;
        if (!c.registros(*it, mensaje)) return error(c, mensaje);
        break;
      }
      case Forma::TextoONulo:
        break;
    }
    if (c.ruta && con_nulo(*it)) return error(c, kRutaConNulo);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the table

// One command: name and kind, the keys of its arguments in reading order, its real body, and for
// a job the sentence of a job that failed or never ran. `comprobar` runs after the keys were
// read and before anything else; its sentence, if any, is the answer.
struct Fila {
  Comando comando;
  std::vector<Clave> claves;
  Resultado (*cuerpo)(const Pedido&);
  const char* fallo = nullptr;
  const char* (*comprobar)(const json& args) = nullptr;
};

// The running application when it keeps the window registry, or null.
marco::Aplicacion* con_ventanas(const Pedido& p) {
  marco::Aplicacion* a = p.servicios.app;
  return a && a->estado<ventanas::Ventanas>() ? a : nullptr;
}
voice::VoiceState* voz(const Pedido& p) {
  return p.servicios.app ? p.servicios.app->estado<voice::VoiceState>() : nullptr;
}

Resultado lista(const Rutas& r) { return Resultado::ok(json(r)); }

// Answered as soon as the closure is handed over to the main thread, without waiting for it.
Resultado acento(const Pedido& p) {
  auto color = acento_nativo::leer(p.texto("accent"));
  if (!color) return Resultado::falla(kAcentoInvalido);
  const Servicios& s = p.servicios;
  auto aplicar = s.aplicar_acento;
  if (!s.en_hilo_principal || !s.en_hilo_principal([aplicar, c = *color] {
        if (aplicar) aplicar(c.r, c.g, c.b);
      }))
    return Resultado::falla(marco::kErrorHiloPrincipal);
  return Resultado::ok();
}

// A mirror state key: not empty, not absurdly long.
const char* clave_de_cerrojo(const json& args) {
  const auto& clave = args["key"].get_ref<const std::string&>();
  return clave.empty() || clave.size() > cerrojo_espejo::kLargoMaximo ? kCerrojoFallo : nullptr;
}

// The request id is checked before any tool is looked up.
const char* id_de_chat(const json& args) {
  const auto& id = args["request"].get_ref<const std::string&>();
  return id.empty() || id.size() > 80 ? kIaFallo : nullptr;
}

Resultado chat(const Pedido& p) {
  kelmot_chat::ChatRequest r;
  std::string mensaje;
  r.request = p.texto("request");
  r.provider = p.texto("provider");
  kelmot_chat::leer_items(p.args["items"], r.items, mensaje);
  kelmot_chat::leer_historia(p.args["history"], r.history, mensaje);
  r.question = p.texto("question");
  r.model = p.texto_o_nulo("model");
  return kelmot_chat::chat(r);
}

const std::vector<Fila>& filas() {
  using C = Clase;
  using P = const Pedido&;
  static const std::vector<Fila> t = {
      // ---- windows and note folders
      {{"editor_opened_files", C::Sync},
       {},
       [](P p) {
         auto* a = con_ventanas(p);
         return a ? lista(ventanas::editor_opened_files(*a, p.ventana)) : p.sin_estado();
       }},
      {{"editor_ventana_tomar", C::Sync},
       {ruta("ruta")},
       [](P p) {
         auto* a = con_ventanas(p);
         return a ? Resultado::ok(ventanas::editor_ventana_tomar(*a, p.ventana, p.texto("ruta")))
                  : p.sin_estado();
       }},
      {{"editor_ventana_reclamar", C::Tarea},
       {ruta("ruta")},
       [](P p) {
         auto* a = con_ventanas(p);
         return a ? Resultado::ok(ventanas::editor_ventana_reclamar(*a, p.ventana, p.texto("ruta")))
                  : p.sin_estado();
       }},
      {{"editor_ventana_abiertas", C::Sync},
       {rutas("rutas")},
       [](P p) {
         auto* a = con_ventanas(p);
         return a ? lista(ventanas::editor_ventana_abiertas(*a, p.ventana, p.textos("rutas")))
                  : p.sin_estado();
       }},
      {{"editor_ventana_ajenas", C::Sync},
       {},
       [](P p) {
         auto* a = con_ventanas(p);
         return a ? lista(ventanas::editor_ventana_ajenas(*a, p.ventana)) : p.sin_estado();
       }},
      {{"editor_ventana_otras", C::Sync},
       {},
       [](P p) {
         auto* a = con_ventanas(p);
         return a ? Resultado::ok(ventanas::editor_ventana_otras(*a, p.ventana)) : p.sin_estado();
       }},
      {{"editor_ventana_cerrar_otras", C::Sync},
       {},
       [](P p) {
         auto* a = con_ventanas(p);
         if (!a) return p.sin_estado();
         ventanas::editor_ventana_cerrar_otras(*a, p.ventana);
         return Resultado::ok();
       }},
      {{"editor_ventana_principal", C::Sync},
       {ruta_o_nula("carpeta")},
       [](P p) {
         auto* a = con_ventanas(p);
         if (!a) return p.sin_estado();
         ventanas::editor_ventana_principal(*a, p.ventana, p.texto_o_nulo("carpeta"));
         return Resultado::ok();
       }},
      {{"editor_notes_folder_allow", C::Sync},
       {ruta("path")},
       [](P p) {
         auto* a = con_ventanas(p);
         if (!a) return p.sin_estado();
         Resultado r = carpeta_notas::editor_notes_folder_allow(*a, p.ventana, p.texto("path"));
         // A write cut short by a kill left its hidden temporary file there: sweep them once.
         if (r.es_ok()) plugins::temporales::barrer_una_vez(p.texto("path"));
         return r;
       }},
      {{"editor_trash_entry", C::Trabajo},
       {ruta("path"), ruta("root")},
       [](P p) {
         auto* a = con_ventanas(p);
         return a ? papelera::editor_trash_entry(*a, p.ventana, p.texto("path"), p.texto("root"))
                  : p.sin_estado();
       },
       kPapeleraFallo},
      {{"editor_reveal_in_finder", C::Tarea},
       {ruta("path")},
       [](P p) {
         auto* a = con_ventanas(p);
         return a ? finder::editor_reveal_in_finder(*a, p.ventana, p.texto("path")) : p.sin_estado();
       }},
      // ---- the mirror's state lock, across running copies of the app
      {{"editor_mirror_lock", C::Tarea},
       {texto("key")},
       [](P p) {
         if (!p.servicios.app) return p.sin_estado();
         auto datos = p.servicios.app->carpeta_datos();
         if (!datos) return Resultado::falla(kCerrojoFallo);
         using cerrojo_espejo::Toma;
         switch (cerrojo_espejo::tomar(*datos, p.texto("key"), p.ventana)) {
           case Toma::Tomado:
             return Resultado::ok(true);
           case Toma::Ocupado:
             return Resultado::ok(false);
           case Toma::Fallo:
             break;
         }
         return Resultado::falla(kCerrojoFallo);
       },
       nullptr,
       clave_de_cerrojo},
      {{"editor_mirror_unlock", C::Sync},
       {texto("key")},
       [](P p) {
         cerrojo_espejo::soltar(p.texto("key"));
         return Resultado::ok();
       }},
      // ---- accent of native panels
      {{"editor_native_accent", C::Sync}, {texto("accent")}, acento},
      // ---- dictation
      {{"editor_voice_start", C::Sync},
       {texto_o_nulo("deviceName")},
       [](P p) {
         auto* v = voz(p);
         return v ? voice::editor_voice_start(*v, p.texto_o_nulo("deviceName")) : p.sin_estado();
       }},
      {{"editor_voice_level", C::Sync},
       {},
       [](P p) {
         auto* v = voz(p);
         if (!v) return p.sin_estado();
         auto nivel = voice::editor_voice_level(*v);
         return nivel ? Resultado::ok(numero_simple(static_cast<float>(*nivel)))
                      : Resultado::falla(voice::fallo_de_microfono());
       }},
      {{"editor_voice_cancel", C::Sync},
       {},
       [](P p) {
         auto* v = voz(p);
         if (!v) return p.sin_estado();
         voice::editor_voice_cancel(*v);
         return Resultado::ok();
       }},
      {{"editor_voice_status", C::Sync}, {}, [](P) { return Resultado::ok(voice::editor_voice_status()); }},
      {{"editor_voice_stop", C::Trabajo},
       {},
       [](P p) {
         auto* v = voz(p);
         return v ? voice::editor_voice_stop(*v) : p.sin_estado();
       },
       kDictadoFallo},
      // ---- AI tools and chat
      {{"editor_ai_status", C::Trabajo},
       {texto("provider")},
       [](P p) { return ai::provider_status(p.texto("provider")); },
       kProveedorFallo},
      {{"editor_ai_login_start", C::Sync},
       {texto("provider")},
       [](P p) { return ai::login_start(p.texto("provider")); }},
      {{"editor_ai_login_state", C::Sync}, {}, [](P) { return ai::login_state(); }},
      {{"editor_ai_login_code", C::Sync},
       {texto("code")},
       [](P p) { return ai::login_code(p.texto("code")); }},
      {{"editor_ai_open_login_url", C::Sync},
       {texto("url")},
       [](P p) { return ai::open_login_url(p.texto("url")); }},
      {{"editor_kelmot_chat", C::Trabajo},
       {texto("request"), texto("provider"),
        registros<kelmot_chat::ChatItem, kelmot_chat::leer_items>("items"),
        registros<kelmot_chat::ChatTurn, kelmot_chat::leer_historia>("history"), texto("question"),
        texto_o_nulo("model")},
       chat,
       kIaFallo,
       id_de_chat},
      {{"editor_kelmot_chat_ready", C::Trabajo},
       {texto("provider")},
       [](P p) { return kelmot_chat::chat_ready(p.texto("provider")); },
       kIaFallo},
      {{"editor_kelmot_chat_cancel", C::Sync},
       {texto("request")},
       [](P p) {
         cancelled_ids().agregar(p.texto("request"));
         return Resultado::ok();
       }},
  };
  return t;
}

constexpr size_t kLargoMinimo = 16, kLargoMaximo = 27;

// The commands grouped by name length, so a name is compared only with those of its length.
const std::vector<const Fila*>& por_largo(size_t largo) {
  static const auto grupos = [] {
    std::vector<std::vector<const Fila*>> g(kLargoMaximo + 1);
    for (const auto& f : filas()) g[f.comando.nombre.size()].push_back(&f);
    return g;
  }();
  return grupos[largo];
}

const Fila* buscar_fila(std::string_view nombre) {
  if (nombre.size() < kLargoMinimo || nombre.size() > kLargoMaximo) return nullptr;
  for (const Fila* f : por_largo(nombre.size()))
    if (f->comando.nombre == nombre) return f;
  return nullptr;
}

// ---------------------------------------------------------------- running a row

const char* const kSinTarea = "No se pudo iniciar la tarea del comando.";

std::string falta_estado(const std::string& comando) {
  return marco::error_argumento("estado", comando, "la aplicación no tiene el estado que este comando usa");
}

void responder(marco::Respuesta& r, const Resultado& res) {
  if (res.es_ok())
    r.ok(res.valor());
  else
    r.error(res.error());
}

// Checks the arguments and finds the body; the sentence of a refused call otherwise.
std::variant<const Cuerpo*, Resultado> preparar(const Servicios& s, const Fila& f, const marco::Llamada& ll) {
  if (auto error = revisar(f.claves, ll.args, ll.comando)) return Resultado::falla(*error);
  if (f.comprobar)
    if (const char* frase = f.comprobar(ll.args)) return Resultado::falla(frase);
  auto it = s.cuerpos.find(f.comando.nombre);
  if (it == s.cuerpos.end() || !it->second) return Resultado::falla(falta_estado(ll.comando));
  return &it->second;
}

// Checks the arguments, then runs the body here.
Resultado correr(const Servicios& s, const Fila& f, const marco::Llamada& ll) {
  auto preparado = preparar(s, f, ll);
  if (auto* refusal = std::get_if<Resultado>(&preparado)) return *refusal;
  return (*std::get<const Cuerpo*>(preparado))(Pedido{ll.comando, ll.ventana, ll.args, s});
}

// A job's call, answered exactly once: by the job, or with the job's fixed sentence when the job
// failed, could not be queued, or was dropped before it ran.
class LlamadaDeTrabajo {
 public:
  LlamadaDeTrabajo(std::shared_ptr<const Servicios> s, marco::Llamada ll, const Cuerpo& cuerpo,
                   const char* fijo)
      : servicios_(std::move(s)), llamada_(std::move(ll)), cuerpo_(cuerpo), fijo_(fijo) {}
  LlamadaDeTrabajo(const LlamadaDeTrabajo&) = delete;
  LlamadaDeTrabajo& operator=(const LlamadaDeTrabajo&) = delete;
  ~LlamadaDeTrabajo() {
    if (!respondida_) llamada_.respuesta->error(fijo_);
  }

  void correr() {
    Resultado res = Resultado::falla(fijo_);
    try {
      res = cuerpo_(Pedido{llamada_.comando, llamada_.ventana, llamada_.args, *servicios_});
    } catch (...) {
    }
    respondida_ = true;
    responder(*llamada_.respuesta, res);
  }

 private:
  std::shared_ptr<const Servicios> servicios_;
  marco::Llamada llamada_;
  const Cuerpo& cuerpo_;  // lives in the services, which this call keeps
  const char* fijo_;
  bool respondida_ = false;
};

// A job's checks run on the task worker; its body runs on the blocking pool, and the worker is
// free again as soon as the job is queued.
void empezar_trabajo(const std::shared_ptr<const Servicios>& s, const Fila& f, const marco::Llamada& ll) {
  auto preparado = preparar(*s, f, ll);
  if (auto* refusal = std::get_if<Resultado>(&preparado)) return responder(*ll.respuesta, *refusal);
  auto llamada = std::make_shared<LlamadaDeTrabajo>(s, ll, *std::get<const Cuerpo*>(preparado), f.fallo);
  // Not queued, or dropped unrun: the last owner of `llamada` answers with the fixed sentence.
  if (s->bloqueante) s->bloqueante([llamada] { llamada->correr(); });
}

}  // namespace

// ---------------------------------------------------------------- Pedido

std::string Pedido::texto(const char* clave) const { return args.at(clave).get<std::string>(); }

std::optional<std::string> Pedido::texto_o_nulo(const char* clave) const {
  auto it = args.find(clave);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

Rutas Pedido::textos(const char* clave) const { return args.at(clave).get<Rutas>(); }

Resultado Pedido::sin_estado() const { return Resultado::falla(falta_estado(comando)); }

// ---------------------------------------------------------------- public

const std::vector<Comando>& tabla() {
  static const std::vector<Comando> t = [] {
    std::vector<Comando> v;
    for (const auto& f : filas()) v.push_back(f.comando);
    return v;
  }();
  return t;
}

const Comando* buscar(std::string_view nombre) {
  const Fila* f = buscar_fila(nombre);
  return f ? &f->comando : nullptr;
}

json numero(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json numero_simple(float v) {
  if (!std::isfinite(v)) return nullptr;
  char buf[32];
  auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return json(static_cast<double>(v));
  *fin = '\0';
  return json(std::strtod(buf, nullptr));
}

// The kind picks the thread: Sync answers here; Tarea runs on a task worker and Trabajo on the
// blocking pool after its checks on a task worker (with a copy of the services, which the
// dispatcher's caller may not keep that long).
bool despachar(const Servicios& s, marco::Llamada& ll) {
  const Fila* f = buscar_fila(ll.comando);
  if (!f) return false;
  if (f->comando.clase == Clase::Sync) {
    responder(*ll.respuesta, correr(s, *f, ll));
    return true;
  }
  auto propios = std::make_shared<const Servicios>(s);
  marco::Llamada copia = ll;
  const bool trabajo = f->comando.clase == Clase::Trabajo;
  if (!s.tarea || !s.tarea([propios, f, copia, trabajo]() {
        try {
          if (trabajo)
            empezar_trabajo(propios, *f, copia);
          else
            responder(*copia.respuesta, correr(*propios, *f, copia));
        } catch (...) {
          copia.respuesta->error(std::string("Falló el comando «") + copia.comando + "».");
        }
      }))
    ll.respuesta->error(kSinTarea);
  return true;
}

void conectar_cuerpos(Servicios& s) {
  for (const auto& f : filas()) s.cuerpos[f.comando.nombre] = f.cuerpo;
  s.aplicar_acento = [](double r, double g, double b) { acento_nativo::aplicar({r, g, b}); };
}

Servicios servicios_reales(marco::Aplicacion& app) {
  marco::Aplicacion* a = &app;
  Servicios s;
  conectar_cuerpos(s);
  s.app = a;
  s.en_hilo_principal = [a](std::function<void()> f) { return a->en_hilo_principal(std::move(f)); };
  s.tarea = [](std::function<void()> t) { return marco::tareas().tarea(std::move(t)); };
  s.bloqueante = [](std::function<void()> job) { return marco::tareas().bloqueante(std::move(job)); };
  return s;
}

}  // namespace comandos
