/*
 * Answers the page's calls for the platform settings and the sign-in secrets, and works out those
 * settings at start. The settings are captured by value when the plugin is made, so later calls
 * see the same ones; secrets go to one shared store from a task worker.
 */
#include "plugins_cuenta.h"

#include <glib.h>

#include <cstdio>

namespace plugins {
namespace {

void responder(marco::Respuesta& r, const Respuesta& hecho) {
  if (hecho.ok)
    r.ok(hecho.valor);
  else
    r.error(hecho.error);
}

}  // namespace

marco::Plugin plugin_plataforma(plataforma::Ajustes ajustes) {
  return {"plataforma", [ajustes](marco::Aplicacion&, const std::string& accion, marco::Llamada& ll) {
            if (accion != "ajustes") return false;
            responder(*ll.respuesta, plataforma::ejecutar(ajustes, accion));
            return true;
          }};
}

marco::Plugin plugin_secretos(std::shared_ptr<secretos::Almacen> almacen) {
  return {"secretos", [almacen](marco::Aplicacion&, const std::string& accion, marco::Llamada& ll) {
            if (accion != "leer" && accion != "guardar" && accion != "borrar") return false;
            // The Secret Service may take a while (D-Bus, an unlock prompt): off the main thread.
            auto respuesta = ll.respuesta;
            // The task shares ownership of the store and the answer, so both last until the work
            // is done.
            bool lanzada = marco::tareas().tarea([almacen, respuesta, accion, args = ll.args] {
              responder(*respuesta, secretos::ejecutar(*almacen, accion, args));
            });
            if (!lanzada) respuesta->error("the task runtime is shutting down");
            return true;
          }};
}

plataforma::Ajustes preparar_plataforma(marco::Manifiesto& manifiesto) {
  // The build's defaults are kept apart from the loaded result because the policy step needs both.
  // That step changes the manifest in place, so a policy read from it earlier would miss these
  // settings.
  auto defecto = plataforma::de_la_compilacion(marco::ajustes_plataforma());
  std::filesystem::path config =
      std::filesystem::path(g_get_user_config_dir()) / manifiesto.identidad.identificador;
  std::vector<std::string> avisos;
  auto ajustes = plataforma::cargar(defecto, config, &avisos);
  for (const auto& a : avisos) std::fprintf(stderr, "Ajustes de la plataforma: %s\n", a.c_str());
  plataforma::aplicar_a_csp(manifiesto, defecto, ajustes);
  return ajustes;
}

}  // namespace plugins
