/*
 * Finds a command by name, reads its JSON arguments and answers the call through its Respuesta.
 * despachar looks up the entry, reads the keys with Lector and calls the matching function of
 * Servicios, either at once or through como_tarea on a worker, which may in turn wait for a
 * blocking job in correr_trabajo. servicios_reales fills Servicios from the application and leaves
 * fields empty when the state they need does not exist, so despachar tests a function before using
 * it. The command table is built once, and lookups return pointers into it.
 */
#include "comandos.h"

#include "acento_nativo.h"
#include "ai.h"
#include "cancelados.h"
#include "carpeta_notas.h"
#include "finder.h"
#include "papelera.h"
#include "ventanas.h"
#include "voice.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace comandos {
namespace {

using nlohmann::json;

// Joins a table row to its case in despachar. A new command needs a value here, a row in entradas
// and a case in the switch.
enum class Id {
  OpenedFiles, VentanaTomar, VentanaReclamar, VentanaAbiertas, VentanaAjenas, VentanaOtras, VentanaCerrarOtras,
  VentanaPrincipal, NotesFolderAllow, TrashEntry, RevealInFinder, NativeAccent, VoiceStart, VoiceLevel,
  VoiceCancel, VoiceStatus, VoiceStop, AiStatus, AiLoginStart, AiLoginState, AiLoginCode, AiOpenLoginUrl,
  KelmotChat, KelmotChatReady, KelmotChatCancel,
};

// Keeps the public description next to the private id: tabla and buscar give out the first,
// despachar switches on the second.
struct Entrada {
  Comando comando;
  Id id;
};

// Built on first use and never changed afterwards, which keeps the pointers held by por_largo and
// returned by buscar valid. despachar does not read the Clase, so the two must be kept in step:
// Sync commands are answered inside the switch, Tarea ones go through como_tarea, and Trabajo ones
// also through correr_trabajo.
const std::vector<Entrada>& entradas() {
  static const std::vector<Entrada> e = {
      {{"editor_opened_files", Clase::Sync}, Id::OpenedFiles},
      {{"editor_ventana_tomar", Clase::Sync}, Id::VentanaTomar},
      {{"editor_ventana_reclamar", Clase::Tarea}, Id::VentanaReclamar},
      {{"editor_ventana_abiertas", Clase::Sync}, Id::VentanaAbiertas},
      {{"editor_ventana_ajenas", Clase::Sync}, Id::VentanaAjenas},
      {{"editor_ventana_otras", Clase::Sync}, Id::VentanaOtras},
      {{"editor_ventana_cerrar_otras", Clase::Sync}, Id::VentanaCerrarOtras},
      {{"editor_ventana_principal", Clase::Sync}, Id::VentanaPrincipal},
      {{"editor_notes_folder_allow", Clase::Sync}, Id::NotesFolderAllow},
      {{"editor_trash_entry", Clase::Trabajo}, Id::TrashEntry},
      {{"editor_reveal_in_finder", Clase::Tarea}, Id::RevealInFinder},
      {{"editor_native_accent", Clase::Sync}, Id::NativeAccent},
      {{"editor_voice_start", Clase::Sync}, Id::VoiceStart},
      {{"editor_voice_level", Clase::Sync}, Id::VoiceLevel},
      {{"editor_voice_cancel", Clase::Sync}, Id::VoiceCancel},
      {{"editor_voice_status", Clase::Sync}, Id::VoiceStatus},
      {{"editor_voice_stop", Clase::Trabajo}, Id::VoiceStop},
      {{"editor_ai_status", Clase::Trabajo}, Id::AiStatus},
      {{"editor_ai_login_start", Clase::Sync}, Id::AiLoginStart},
      {{"editor_ai_login_state", Clase::Sync}, Id::AiLoginState},
      {{"editor_ai_login_code", Clase::Sync}, Id::AiLoginCode},
      {{"editor_ai_open_login_url", Clase::Sync}, Id::AiOpenLoginUrl},
      {{"editor_kelmot_chat", Clase::Trabajo}, Id::KelmotChat},
      {{"editor_kelmot_chat_ready", Clase::Trabajo}, Id::KelmotChatReady},
      {{"editor_kelmot_chat_cancel", Clase::Sync}, Id::KelmotChatCancel},
  };
  return e;
}

// The lengths of "editor_ai_status" (16) and "editor_ventana_cerrar_otras" (27), the shortest and
// longest names. They must follow the table: a longer name would index past the groups while they
// are built, and a shorter one would never be found.
constexpr size_t kLargoMinimo = 16, kLargoMaximo = 27;

// The commands grouped by name length, so a name is compared only with those of its length.
const std::vector<const Entrada*>& por_largo(size_t largo) {
  static const auto grupos = [] {
    // One slot more than the longest length, so that 27 is itself a valid index; slots 0 to 15
    // stay empty.
    std::vector<std::vector<const Entrada*>> g(kLargoMaximo + 1);
    for (const auto& e : entradas()) g[e.comando.nombre.size()].push_back(&e);
    return g;
  }();
  return grupos[largo];
}

const Entrada* buscar_entrada(std::string_view nombre) {
  // Must come before por_largo, which indexes without a check: a name of 30 characters would read
  // past its 28 groups.
  if (nombre.size() < kLargoMinimo || nombre.size() > kLargoMaximo) return nullptr;
  for (const Entrada* e : por_largo(nombre.size()))
    if (e->comando.nombre == nombre) return e;
  return nullptr;
}

const char* const kSinTarea = "No se pudo iniciar la tarea del comando.";

// Reads the JSON keys of one call, stopping at the first that cannot be had.
class Lector {
 public:
  // Once a key has failed, the readers return empty values and keep the first message. A caller
  // can therefore read all its keys in a row and test ok() once, before using any of them.
  Lector(const json& args, const std::string& comando) : args_(args), comando_(comando) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  std::string texto(const char* clave) {
    // A key holding null counts as present, so it is reported as "se esperaba un texto" and not as
    // missing.
    const json* v = valor(clave, "falta el texto");
    if (!v) return {};
    if (!v->is_string()) return fallar(clave, "se esperaba un texto"), std::string();
    return v->get<std::string>();
  }

  std::optional<std::string> texto_o_nulo(const char* clave) {
    if (!ok() || !args_.is_object()) return fallar_si_no_objeto(clave), std::nullopt;
    auto it = args_.find(clave);
    // An absent key and an explicit null mean the same and are no error; only another type fails.
    if (it == args_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return fallar(clave, "se esperaba un texto o null"), std::nullopt;
    return it->get<std::string>();
  }

  // A path: a text without a NUL byte, which the system calls would take as its end.
  std::string ruta(const char* clave) { return sin_nulo(clave, texto(clave)); }

  std::optional<std::string> ruta_o_nula(const char* clave) {
    auto r = texto_o_nulo(clave);
    // The returned text is dropped on purpose: the call is made for the error it records, which
    // the next line turns into nullopt.
    if (r) sin_nulo(clave, *r);
    return ok() ? r : std::nullopt;
  }

  Rutas rutas(const char* clave) {
    Rutas r = textos(clave);
    // One path with a NUL byte discards the whole list, so no caller acts on the rest of it.
    for (const auto& e : r) sin_nulo(clave, e);
    return ok() ? r : Rutas();
  }

  Rutas textos(const char* clave) {
    const json* v = valor(clave, "falta la lista");
    Rutas r;
    if (!v) return r;
    if (!v->is_array()) return fallar(clave, "se esperaba una lista de textos"), r;
    for (const auto& e : *v) {
      // Returns a fresh empty list, not the texts gathered so far.
      if (!e.is_string()) return fallar(clave, "se esperaba una lista de textos"), Rutas();
      r.push_back(e.get<std::string>());
    }
    return r;
  }

  // A list of records read by its module's reader, which explains what it refused.
  template <class T>
  std::vector<T> registros(const char* clave, bool (*leer)(const json&, std::vector<T>&, std::string&)) {
    const json* v = valor(clave, "falta la lista");
    std::vector<T> r;
    if (!v) return r;
    std::string mensaje;
    // On refusal the list comes back empty, whatever the reader had put in r, and its message is
    // wrapped with the key and the command.
    if (!leer(*v, r, mensaje)) {
      if (ok()) error_ = marco::error_argumento(clave, comando_, mensaje);
      return {};
    }
    return r;
  }

 private:
  // Null means either an earlier failure or a missing key, and in both cases error_ is already
  // set. Otherwise the pointer leads into args_ and lives as long as the arguments do.
  const json* valor(const char* clave, const char* si_falta) {
    if (!ok()) return nullptr;
    if (!args_.is_object()) return fallar(clave, si_falta), nullptr;
    auto it = args_.find(clave);
    if (it == args_.end()) return fallar(clave, si_falta), nullptr;
    return &*it;
  }
  void fallar_si_no_objeto(const char* clave) {
    if (ok() && !args_.is_object()) fallar(clave, "los argumentos no son un objeto");
  }
  std::string sin_nulo(const char* clave, std::string valor) {
    if (valor.find('\0') == std::string::npos) return valor;
    fallar(clave, "una ruta no puede tener un byte nulo");
    return {};
  }
  void fallar(const char* clave, const char* detalle) {
    // The first failure stays; later ones are ignored, so the answer names the first bad key in
    // reading order.
    if (ok()) error_ = marco::error_argumento(clave, comando_, detalle);
  }

  // References, not copies: the call must outlive its reader. This is why a task builds a new
  // Lector from its own copy of the call.
  const json& args_;
  const std::string& comando_;
  // Empty means no failure so far; ok() tests nothing else.
  std::string error_;
};

void responder(marco::Respuesta& r, const Resultado& res) {
  if (res.es_ok()) r.ok(res.valor());
  else r.error(res.error());
}

json lista(const Rutas& r) { return json(r); }

std::string falta_estado(const std::string& comando) {
  return marco::error_argumento("estado", comando, "la aplicación no tiene el estado que este comando usa");
}

// A task: runs `cuerpo` on a worker; the call is answered by the body.
void como_tarea(const Servicios& s, marco::Llamada& ll, std::function<void(marco::Llamada&)> cuerpo) {
  // The worker may run after despachar has returned, so it gets a copy of the call and not a
  // reference to ll.
  marco::Llamada copia = ll;
  // A missing s.tarea and a false answer are treated alike: the body is taken as not run, and the
  // call is answered here with kSinTarea.
  if (!s.tarea || !s.tarea([copia, cuerpo = std::move(cuerpo)]() mutable {
        // An exception leaving the body is caught on the worker and becomes an error answer, so
        // the page is not left waiting.
        try {
          cuerpo(copia);
        } catch (...) {
          copia.respuesta->error(std::string("Falló el comando «") + copia.comando + "».");
        }
      }))
    ll.respuesta->error(kSinTarea);
}

// The blocking part of a job; its failure (an exception, or a job never run) gives `fijo`.
Resultado correr_trabajo(const std::function<std::future<Resultado>(std::function<Resultado()>)>& bloqueante,
                         std::function<Resultado()> job, const char* fijo) {
  try {
    if (!bloqueante) return Resultado::falla(fijo);
    // get() blocks the calling thread until the job ends and rethrows what the job threw, so this
    // is called only from como_tarea bodies, never directly in the switch.
    return bloqueante(std::move(job)).get();
  } catch (...) {
    return Resultado::falla(fijo);
  }
}

}  // namespace

// Copies of the public halves, in the order of entradas.
const std::vector<Comando>& tabla() {
  static const std::vector<Comando> t = [] {
    std::vector<Comando> v;
    for (const auto& e : entradas()) v.push_back(e.comando);
    return v;
  }();
  return t;
}

// The pointer leads into entradas and not into tabla's copies, so compare commands by name, not by
// address. It stays valid while the program runs.
const Comando* buscar(std::string_view nombre) {
  const Entrada* e = buscar_entrada(nombre);
  return e ? &e->comando : nullptr;
}

// JSON has no NaN or infinity; null takes their place.
json numero(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json numero_simple(float v) {
  if (!std::isfinite(v)) return nullptr;
  char buf[32];
  // Without a precision, to_chars writes the shortest decimal that reads back as the same float.
  // Reading that text as a double makes 0.1f come out as 0.1, where a plain cast would give
  // 0.10000000149011612. The text of a float is far shorter than the 32 bytes, which leaves room
  // for the terminator that strtod needs.
  auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return json(static_cast<double>(v));
  *fin = '\0';
  return json(std::strtod(buf, nullptr));
}

bool despachar(const Servicios& s, marco::Llamada& ll) {
  const Entrada* e = buscar_entrada(ll.comando);
  // False means an unknown name and leaves the call unanswered. A known command returns true even
  // when it is answered with an error.
  if (!e) return false;
  marco::Respuesta& r = *ll.respuesta;
  const std::string& w = ll.ventana;
  Lector leer(ll.args, ll.comando);
  // Captures by reference, so it is only for cases answered before despachar returns; task bodies
  // call falta_estado with their own copy.
  auto sin_estado = [&] { r.error(falta_estado(ll.comando)); };

  switch (e->id) {
    case Id::OpenedFiles:
      // The comma answers the call and still returns true, since the command was recognised.
      if (!s.opened_files) return sin_estado(), true;
      r.ok(lista(s.opened_files(w)));
      return true;
    case Id::VentanaTomar: {
      std::string ruta = leer.ruta("ruta");
      // Arguments are judged before the service, so a bad argument is reported even when the state
      // is missing too.
      if (!leer.ok()) return r.error(leer.error()), true;
      if (!s.ventana_tomar) return sin_estado(), true;
      r.ok(s.ventana_tomar(w, ruta));
      return true;
    }
    case Id::VentanaReclamar:
      // The function is copied into the closure because the worker may run once s is out of reach;
      // the other tasks do the same. An empty one is reported from inside the task.
      como_tarea(s, ll, [f = s.ventana_reclamar](marco::Llamada& c) {
        Lector l(c.args, c.comando);
        std::string ruta = l.ruta("ruta");
        if (!l.ok()) return c.respuesta->error(l.error());
        if (!f) return c.respuesta->error(falta_estado(c.comando));
        c.respuesta->ok(f(c.ventana, ruta));
      });
      return true;
    case Id::VentanaAbiertas: {
      Rutas rutas = leer.rutas("rutas");
      if (!leer.ok()) return r.error(leer.error()), true;
      if (!s.ventana_abiertas) return sin_estado(), true;
      r.ok(lista(s.ventana_abiertas(w, rutas)));
      return true;
    }
    case Id::VentanaAjenas:
      if (!s.ventana_ajenas) return sin_estado(), true;
      r.ok(lista(s.ventana_ajenas(w)));
      return true;
    case Id::VentanaOtras:
      if (!s.ventana_otras) return sin_estado(), true;
      r.ok(s.ventana_otras(w));
      return true;
    case Id::VentanaCerrarOtras:
      if (!s.ventana_cerrar_otras) return sin_estado(), true;
      s.ventana_cerrar_otras(w);
      // Commands without a result answer null.
      r.ok(nullptr);
      return true;
    case Id::VentanaPrincipal: {
      // A missing or null "carpeta" reaches the service as nullopt; only a wrong type or a NUL
      // byte is refused.
      auto carpeta = leer.ruta_o_nula("carpeta");
      if (!leer.ok()) return r.error(leer.error()), true;
      if (!s.ventana_principal) return sin_estado(), true;
      s.ventana_principal(w, carpeta);
      r.ok(nullptr);
      return true;
    }
    case Id::NotesFolderAllow: {
      std::string path = leer.ruta("path");
      if (!leer.ok()) return r.error(leer.error()), true;
      if (!s.notes_folder_allow) return sin_estado(), true;
      responder(r, s.notes_folder_allow(w, path));
      return true;
    }
    case Id::TrashEntry:
      // Two stages: the task reads the arguments and waits, while the move itself runs as a job on
      // the blocking pool.
      como_tarea(s, ll, [f = s.trash_entry, b = s.bloqueante](marco::Llamada& c) {
        Lector l(c.args, c.comando);
        std::string path = l.ruta("path");
        std::string root = l.ruta("root");
        if (!l.ok()) return c.respuesta->error(l.error());
        if (!f) return c.respuesta->error(falta_estado(c.comando));
        // Taken out of the call so that the job's [=] captures this text and not the whole call.
        std::string ventana = c.ventana;
        responder(*c.respuesta, correr_trabajo(b, [=] { return f(ventana, path, root); }, kPapeleraFallo));
      });
      return true;
    case Id::RevealInFinder:
      como_tarea(s, ll, [f = s.reveal_in_finder](marco::Llamada& c) {
        Lector l(c.args, c.comando);
        std::string path = l.ruta("path");
        if (!l.ok()) return c.respuesta->error(l.error());
        if (!f) return c.respuesta->error(falta_estado(c.comando));
        // Runs on the task's own worker, without the blocking pool, so an exception gets
        // como_tarea's general message and not a fixed sentence.
        responder(*c.respuesta, f(c.ventana, path));
      });
      return true;
    case Id::NativeAccent: {
      std::string texto = leer.texto("accent");
      if (!leer.ok()) return r.error(leer.error()), true;
      auto color = acento_nativo::leer(texto);
      if (!color) return r.error(kAcentoInvalido), true;
      // Copied because the closure may run after this function has returned. When it is empty the
      // closure does nothing and the call still answers null.
      auto aplicar = s.aplicar_acento;
      // Answered as soon as the closure is handed over, without waiting for it to run.
      if (!s.en_hilo_principal || !s.en_hilo_principal([aplicar, c = *color] {
            if (aplicar) aplicar(c.r, c.g, c.b);
          }))
        return r.error(marco::kErrorHiloPrincipal), true;
      r.ok(nullptr);
      return true;
    }
    case Id::VoiceStart: {
      auto dispositivo = leer.texto_o_nulo("deviceName");
      if (!leer.ok()) return r.error(leer.error()), true;
      if (!s.voice_start) return sin_estado(), true;
      responder(r, s.voice_start(dispositivo));
      return true;
    }
    case Id::VoiceLevel:
      if (!s.voice_level) return sin_estado(), true;
      // Narrowed to float so that numero_simple can give the short decimal; a level that is not
      // finite answers null.
      r.ok(numero_simple(static_cast<float>(s.voice_level())));
      return true;
    case Id::VoiceCancel:
      if (!s.voice_cancel) return sin_estado(), true;
      s.voice_cancel();
      r.ok(nullptr);
      return true;
    case Id::VoiceStatus:
      if (!s.voice_status) return sin_estado(), true;
      r.ok(s.voice_status());
      return true;
    case Id::VoiceStop:
      como_tarea(s, ll, [f = s.voice_stop, b = s.bloqueante](marco::Llamada& c) {
        if (!f) return c.respuesta->error(falta_estado(c.comando));
        // There are no arguments to read, so the service itself is the job.
        responder(*c.respuesta, correr_trabajo(b, f, kDictadoFallo));
      });
      return true;
    case Id::AiStatus:
      como_tarea(s, ll, [f = s.ai_status, b = s.bloqueante](marco::Llamada& c) {
        Lector l(c.args, c.comando);
        std::string provider = l.texto("provider");
        if (!l.ok()) return c.respuesta->error(l.error());
        if (!f) return c.respuesta->error(falta_estado(c.comando));
        responder(*c.respuesta, correr_trabajo(b, [=] { return f(provider); }, kProveedorFallo));
      });
      return true;
    // These three differ only in the key they read and the service they call: AiLoginCode, for
    // one, reads "code" and calls s.ai_login_code.
    case Id::AiLoginStart:
    case Id::AiLoginCode:
    case Id::AiOpenLoginUrl: {
      const char* clave = e->id == Id::AiLoginStart ? "provider" : e->id == Id::AiLoginCode ? "code" : "url";
      const auto& f = e->id == Id::AiLoginStart ? s.ai_login_start
                      : e->id == Id::AiLoginCode ? s.ai_login_code
                                                 : s.ai_open_login_url;
      std::string valor = leer.texto(clave);
      if (!leer.ok()) return r.error(leer.error()), true;
      if (!f) return sin_estado(), true;
      responder(r, f(valor));
      return true;
    }
    case Id::AiLoginState:
      if (!s.ai_login_state) return sin_estado(), true;
      responder(r, s.ai_login_state());
      return true;
    case Id::KelmotChat:
      como_tarea(s, ll, [f = s.kelmot_chat, b = s.bloqueante](marco::Llamada& c) {
        Lector l(c.args, c.comando);
        kelmot_chat::ChatRequest p;
        // Reading order decides which error is answered: a call lacking both "provider" and
        // "question" is told about "provider". Only "model" may be absent or null.
        p.request = l.texto("request");
        p.provider = l.texto("provider");
        p.items = l.registros<kelmot_chat::ChatItem>("items", kelmot_chat::leer_items);
        p.history = l.registros<kelmot_chat::ChatTurn>("history", kelmot_chat::leer_historia);
        p.question = l.texto("question");
        p.model = l.texto_o_nulo("model");
        if (!l.ok()) return c.respuesta->error(l.error());
        // The request id is checked before any tool is looked up.
        if (p.request.empty() || p.request.size() > 80) return c.respuesta->error(kIaFallo);
        if (!f) return c.respuesta->error(falta_estado(c.comando));
        // The request is moved into the job, so p must not be read after this line.
        responder(*c.respuesta, correr_trabajo(b, [f, p = std::move(p)] { return f(p); }, kIaFallo));
      });
      return true;
    case Id::KelmotChatReady:
      como_tarea(s, ll, [f = s.kelmot_chat_ready, b = s.bloqueante](marco::Llamada& c) {
        Lector l(c.args, c.comando);
        std::string provider = l.texto("provider");
        if (!l.ok()) return c.respuesta->error(l.error());
        if (!f) return c.respuesta->error(falta_estado(c.comando));
        responder(*c.respuesta, correr_trabajo(b, [=] { return f(provider); }, kIaFallo));
      });
      return true;
    case Id::KelmotChatCancel: {
      std::string id = leer.texto("request");
      if (!leer.ok()) return r.error(leer.error()), true;
      // A missing service is skipped without an error, so once the id is read the answer is null
      // either way.
      if (s.cancelar_chat) s.cancelar_chat(id);
      r.ok(nullptr);
      return true;
    }
  }
  // Each id has a case that returns, so only an id added without one gets here, and it is then
  // treated as an unknown name.
  return false;
}

void conectar_ia(Servicios& s) {
  s.ai_status = [](const std::string& p) { return ai::provider_status(p); };
  s.ai_login_start = [](const std::string& p) { return ai::login_start(p); };
  s.ai_login_state = [] { return ai::login_state(); };
  s.ai_login_code = [](const std::string& c) { return ai::login_code(c); };
  s.ai_open_login_url = [](const std::string& u) { return ai::open_login_url(u); };
  s.kelmot_chat = [](const kelmot_chat::ChatRequest& p) { return kelmot_chat::chat(p); };
  s.kelmot_chat_ready = [](const std::string& p) { return kelmot_chat::chat_ready(p); };
  // Only passes the id to cancelled_ids(), without a task or a job, so the call is answered at
  // once.
  s.cancelar_chat = [](const std::string& id) { cancelled_ids().agregar(id); };
}

Servicios servicios_reales(marco::Aplicacion& app) {
  // The closures below keep this pointer, so the application must outlive the returned Servicios.
  marco::Aplicacion* a = &app;
  Servicios s;
  // Without this state the fields inside stay empty, trash_entry and reveal_in_finder included,
  // and their commands answer with falta_estado.
  if (app.estado<ventanas::Ventanas>()) {
    s.opened_files = [a](const std::string& w) { return ventanas::editor_opened_files(*a, w); };
    s.ventana_tomar = [a](const std::string& w, const std::string& r) { return ventanas::editor_ventana_tomar(*a, w, r); };
    s.ventana_reclamar = [a](const std::string& w, const std::string& r) {
      return ventanas::editor_ventana_reclamar(*a, w, r);
    };
    s.ventana_abiertas = [a](const std::string& w, const Rutas& r) { return ventanas::editor_ventana_abiertas(*a, w, r); };
    s.ventana_ajenas = [a](const std::string& w) { return ventanas::editor_ventana_ajenas(*a, w); };
    s.ventana_otras = [a](const std::string& w) { return ventanas::editor_ventana_otras(*a, w); };
    s.ventana_cerrar_otras = [a](const std::string& w) { ventanas::editor_ventana_cerrar_otras(*a, w); };
    s.ventana_principal = [a](const std::string& w, const std::optional<std::string>& c) {
      ventanas::editor_ventana_principal(*a, w, c);
    };
    s.notes_folder_allow = [a](const std::string& w, const std::string& p) {
      return carpeta_notas::editor_notes_folder_allow(*a, w, p);
    };
    s.trash_entry = [a](const std::string& w, const std::string& p, const std::string& r) {
      return papelera::editor_trash_entry(*a, w, p, r);
    };
    s.reveal_in_finder = [a](const std::string& w, const std::string& p) {
      return finder::editor_reveal_in_finder(*a, w, p);
    };
  }
  s.aplicar_acento = [](double r, double g, double b) { acento_nativo::aplicar({r, g, b}); };
  // The closures hold the pointer found here and do not look the state up again, so it must stay
  // in place as long as they are used.
  if (auto* voz = app.estado<voice::VoiceState>()) {
    s.voice_start = [voz](const std::optional<std::string>& d) { return voice::editor_voice_start(*voz, d); };
    s.voice_level = [voz] { return voice::editor_voice_level(*voz); };
    s.voice_cancel = [voz] { voice::editor_voice_cancel(*voz); };
    s.voice_stop = [voz] { return voice::editor_voice_stop(*voz); };
  }
  // Set outside the block above because it takes no VoiceState: the status can be asked even when
  // there is none.
  s.voice_status = [] { return voice::editor_voice_status(); };
  conectar_ia(s);
  s.en_hilo_principal = [a](std::function<void()> f) { return a->en_hilo_principal(std::move(f)); };
  s.tarea = [](std::function<void()> t) { return marco::tareas().tarea(std::move(t)); };
  // Returns the future that correr_trabajo waits on.
  s.bloqueante = [](std::function<Resultado()> job) { return marco::tareas().bloqueante(std::move(job)); };
  return s;
}

}  // namespace comandos
