/*
 * Builds four plugin handlers that turn a page's call into an operation and its answer. A handler
 * returns false for an action it does not know, and true once it has taken the call, even when the
 * answer is an error or comes later. File and opener work goes through en_tarea to a task worker,
 * path work is answered on the spot, and a dialog answers from its callback. A dialog pick is also
 * granted to the window in the app's capabilities, which the scope checks of fs and opener
 * consult.
 */
#include "plugins_archivos.h"

#include <memory>

#include "dialog_ops.h"
#include "fs_ops.h"
#include "opener_ops.h"
#include "path_ops.h"

namespace plugins {
namespace {

void responder(marco::Respuesta& r, const Respuesta& hecho) {
  if (hecho.ok)
    r.ok(hecho.valor);
  else
    r.error(hecho.error);
}

// The calling window's scope of "<plugin>|<accion>", in both forms of the path as the action
// resolves it.
fs::EnAlcance alcance_de_ventana(marco::Aplicacion& app, const std::string& ventana,
                                 const std::string& plugin) {
  // The check runs later, on a worker, so it owns copies of the window and plugin names. The app
  // is held by reference and must outlive the queued work.
  return [&app, ventana, plugin](std::string_view accion, const std::string& dada, const std::string& real) {
    return app.capacidades().en_alcance_formas(ventana, plugin + "|" + std::string(accion), dada, real);
  };
}

// Runs the work on a task worker and answers from there.
void en_tarea(marco::Llamada& ll, std::function<Respuesta()> trabajo) {
  auto respuesta = ll.respuesta;
  // The task shares ownership of the answer, so it stays valid after the handler has returned and
  // its Llamada is gone.
  bool lanzada = marco::tareas().tarea([respuesta, trabajo = std::move(trabajo)] {
    // An exception from the work becomes an error answer; otherwise the page would be left
    // waiting.
    try {
      responder(*respuesta, trabajo());
    } catch (const std::exception& e) {
      respuesta->error(e.what());
    }
  });
  // A refused task never runs its body, so the answer has to be given here.
  if (!lanzada) respuesta->error("the task runtime is shutting down");
}

}  // namespace

marco::Plugin plugin_fs() {
  return {"fs", [](marco::Aplicacion& app, const std::string& accion, marco::Llamada& ll) {
            // Decided before queueing, because the framework needs the true or false now and the
            // worker only runs later.
            if (!fs::conoce(accion)) return false;
            auto alcance = alcance_de_ventana(app, ll.ventana, "fs");
            // Writes below the window's notes folder never cross a link there.
            fs::RaizDeEscritura raiz = [&app, ventana = ll.ventana](const std::string& dada) {
              return app.capacidades().raiz_de_escritura(ventana, dada);
            };
            en_tarea(ll, [accion, args = ll.args, alcance, raiz] {
              return fs::ejecutar(accion, args, alcance, raiz);
            });
            return true;
          }};
}

marco::Plugin plugin_opener() {
  return {"opener", [](marco::Aplicacion& app, const std::string& accion, marco::Llamada& ll) {
            if (accion == "open_url") {
              en_tarea(ll, [args = ll.args] { return opener::open_url(args, opener::lanzar_con_gio); });
              return true;
            }
            // Unlike a URL, a path is subject to the window's scope, so the check travels with the
            // task.
            if (accion == "open_path") {
              auto alcance = alcance_de_ventana(app, ll.ventana, "opener");
              en_tarea(ll, [args = ll.args, alcance] {
                return opener::open_path(args, alcance, opener::lanzar_con_gio);
              });
              return true;
            }
            return false;
          }};
}

marco::Plugin plugin_path() {
  return {"path", [](marco::Aplicacion& app, const std::string& accion, marco::Llamada& ll) {
            static const char* const kAcciones[] = {"resolve_directory", "basename", "dirname",   "extname",
                                                    "is_absolute",       "join",     "normalize", "resolve"};
            bool conocida = false;
            for (const char* a : kAcciones) conocida = conocida || accion == a;
            if (!conocida) return false;
            std::optional<std::string> datos;
            // The data folder may be absent; the list of user folders is then built without it.
            if (auto c = app.carpeta_datos()) datos = c->string();
            responder(*ll.respuesta, path::ejecutar(accion, ll.args, path::carpetas_del_usuario(datos)));
            return true;
          }};
}

marco::Plugin plugin_dialog() {
  return {"dialog", [](marco::Aplicacion& app, const std::string& accion, marco::Llamada& ll) {
            if (accion != "open" && accion != "save") return false;
            // Holds either a parsed request or an error text. The error still counts as handled,
            // since the action itself is known.
            auto pedido = dialog::leer_pedido(accion, ll.args);
            if (auto* e = std::get_if<std::string>(&pedido)) {
              ll.respuesta->error(*e);
              return true;
            }
            auto respuesta = ll.respuesta;
            std::string ventana = ll.ventana;
            const dialog::Pedido p = std::get<dialog::Pedido>(pedido);
            bool carpeta = p.carpeta;
            dialog::mostrar(app.ventana_nativa(ventana), p,
                            [&app, respuesta, ventana, carpeta](std::optional<std::string> elegido) {
                              // A cancelled dialog answers null and grants nothing.
                              if (!elegido) return respuesta->ok(nullptr);
                              // The pick is this window's only: a folder with all it holds, or the
                              // one file.
                              std::vector<std::string> comandos;
                              for (const auto& a : dialog::acciones_concedidas())
                                comandos.push_back("fs|" + a);
                              // The grant comes before the answer, because the page may use the
                              // path as soon as it receives it and the fs scope check would still
                              // refuse it.
                              app.capacidades().conceder({ventana}, comandos,
                                                         carpeta ? marco::patrones_de_carpeta(*elegido)
                                                                 : marco::patrones_de_archivo(*elegido));
                              respuesta->ok(*elegido);
                            });
            return true;
          }};
}

}  // namespace plugins
