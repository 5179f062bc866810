/*
 * Connects the page's updater and restart commands to one shared Actualizador. Slow work goes
 * through en_tarea, which runs it on the task runtime and answers from there, while the handler
 * returns at once. A handler's return value says whether the action is known, not whether it
 * worked; the outcome travels in the answer. preparar_actualizador builds the shared object from
 * the manifest.
 */
#include "plugins_actualizar.h"

#include <cstdio>

#include "reemplazo.h"

namespace plugins {
namespace {

// The gate's own limit; a page that asks for none still gets an answer in time.
constexpr int kLimitePorOmision = 5000;
// Upper bound for the `timeout` a page may ask for.
constexpr int kLimiteMaximo = 60000;

// The task keeps its own copy of the answer's handle, since ll is just a reference and may be gone
// when the task runs. If the runtime takes no more tasks, the error is answered here, so the page
// is not left waiting.
void en_tarea(marco::Llamada& ll, std::function<void(marco::Respuesta&)> trabajo) {
  auto respuesta = ll.respuesta;
  if (!marco::tareas().tarea([respuesta, trabajo = std::move(trabajo)] { trabajo(*respuesta); }))
    respuesta->error("the task runtime is shutting down");
}

}  // namespace

marco::Plugin plugin_updater(std::shared_ptr<Actualizador> act) {
  return {"updater", [act](marco::Aplicacion& app, const std::string& accion, marco::Llamada& ll) {
            if (accion == "check") {
              int limite = kLimitePorOmision;
              // A timeout that is missing or not a number leaves 5000; 0 is raised to 1 and 90000
              // is cut to 60000.
              if (ll.args.is_object() && ll.args.contains("timeout") && ll.args["timeout"].is_number())
                limite = std::clamp(ll.args["timeout"].get<int>(), 1, kLimiteMaximo);
              en_tarea(ll, [act, limite](marco::Respuesta& r) {
                auto b = act->buscar(limite);
                // There are three outcomes: an error, null when there is no offer, and an object
                // describing the offer.
                if (!b.error.empty()) return r.error(b.error);
                if (!b.oferta) return r.ok(nullptr);
                // ordered_json keeps the fields in the order they are added.
                nlohmann::ordered_json v;
                v["version"] = b.oferta->version;
                v["currentVersion"] = act->ajustes().version;
                v["date"] = b.oferta->fecha;
                v["body"] = b.oferta->notas;
                r.ok(v);
              });
              return true;
            }
            if (accion == "download_and_install" || accion == "download" || accion == "install") {
              if (!ll.args.is_object() || !ll.args.contains("version") || !ll.args["version"].is_string()) {
                ll.respuesta->error(marco::error_argumento("version", accion, "a version text"));
                return true;
              }
              // Copied out of ll because the task may run after this handler has returned.
              const std::string version = ll.args["version"].get<std::string>();
              const std::string ventana = ll.ventana;
              en_tarea(ll, [act, &app, accion, version, ventana](marco::Respuesta& r) {
                // Progress goes to the window that made the call, not to the others.
                const auto evento = [&app, &ventana](const nlohmann::json& ev) {
                  app.emitir(ventana, kEventoActualizador, ev);
                };
                // "install" takes no evento, so that action passes no progress on from here; the
                // other two do.
                const auto e = accion == "download"  ? act->descargar(version, evento)
                               : accion == "install" ? act->instalar(version)
                                                     : act->descargar_e_instalar(version, evento);
                if (!e.empty()) {
                  std::fprintf(stderr, "Actualización: %s\n", e.c_str());
                  return r.error(e);
                }
                r.ok(nullptr);
              });
              return true;
            }
            if (accion == "close") {
              // Runs directly in the handler, not as a task, so the answer follows as soon as
              // cerrar returns.
              act->cerrar();
              ll.respuesta->ok(nullptr);
              return true;
            }
            return false;
          }};
}

marco::Plugin plugin_process(std::shared_ptr<Actualizador> act) {
  return {"process", [act](marco::Aplicacion& app, const std::string& accion, marco::Llamada& ll) {
            if (accion != "restart") return false;
            // The answer waits until the new copy shows its window or is given up on; this copy
            // keeps running meanwhile, and quits only once the new one is up.
            app.esperar_reemplazo();
            // app is captured by reference, so it must outlive the task; act is shared and kept
            // alive by the copy.
            en_tarea(ll, [act, &app](marco::Respuesta& r) {
              auto e = act->relanzar(reemplazo::lanzar_y_esperar);
              // Ends the wait begun by esperar_reemplazo, on failure as well as success, and comes
              // before the page gets its answer.
              app.reemplazo_terminado(e.empty());
              if (!e.empty()) {
                std::fprintf(stderr, "Reinicio: %s\n", e.c_str());
                return r.error(e);
              }
              r.ok(nullptr);
            });
            return true;
          }};
}

std::shared_ptr<Actualizador> preparar_actualizador(const marco::Manifiesto& m, const char* pruebas) {
  std::vector<std::string> avisos;
  // Just the first endpoint is used, and an empty list becomes an empty text instead of an access
  // past the end. Whatever ajustes_actualizador notes in avisos is printed, and the updater is
  // built all the same.
  auto ajustes =
      ajustes_actualizador(m.actualizador.endpoints.empty() ? std::string() : m.actualizador.endpoints[0],
                           m.actualizador.pubkey, m.identidad.version, pruebas, &avisos);
  for (const auto& a : avisos) std::fprintf(stderr, "Ajustes del actualizador: %s\n", a.c_str());
  return std::make_shared<Actualizador>(std::move(ajustes));
}

}  // namespace plugins
