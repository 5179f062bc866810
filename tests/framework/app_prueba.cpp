// A small program over the real framework for the window tests: it serves the test pages from
// their own asset table through the real scheme, and answers a few test commands. The case to
// run is argv[1]; the page's result is printed as one line "RESULTADO <json>", then it exits.
#include <chrono>
#include <cstdio>
#include <thread>

#include "marco.h"
#include "puente.h"

const marco::TablaActivos& activos_gui();

namespace {

std::vector<std::string> g_recibidos;

void terminar(marco::Aplicacion& app, const nlohmann::json& resultado) {
  std::printf("RESULTADO %s\n", resultado.dump().c_str());
  std::fflush(stdout);
  app.salir();
}

marco::DefinicionVentana definicion(marco::Aplicacion& app, const std::string& etiqueta,
                                    const std::string& caso) {
  marco::DefinicionVentana d = *app.manifiesto().ventana("main");
  d.etiqueta = etiqueta;
  d.titulo = "Prueba " + etiqueta;
  d.ancho = 500;
  d.alto = 400;
  d.ancho_minimo = d.alto_minimo = 0;
  d.url = "index.html?caso=" + caso;
  return d;
}

bool despachar(marco::Aplicacion& app, marco::Llamada& ll) {
  const std::string& c = ll.comando;
  if (c == "eco") return ll.respuesta->ok(ll.args), true;
  if (c == "falla") return ll.respuesta->error("Esta es la frase."), true;
  if (c == "tarde") {
    marco::tareas().tarea([r = ll.respuesta] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      r->ok("tarde");
    });
    return true;
  }
  if (c == "fin")
    return ll.respuesta->ok(nullptr), terminar(app, {{"ventana", ll.ventana}, {"r", ll.args}}), true;
  if (c == "abrir_otra") {
    std::string script;
    if (ll.args.contains("global"))
      script = marco::script_global_congelado("__TARVO_VENTANA__", ll.args["global"]);
    std::string error;
    bool ok = app.crear_ventana(definicion(app, "carpeta-1", ll.args.value("caso", "")), script, &error);
    return ok ? ll.respuesta->ok(nullptr) : ll.respuesta->error(error), true;
  }
  if (c == "recibido") {
    g_recibidos.push_back(ll.ventana + ":" + ll.args.value("payload", ""));
    return ll.respuesta->ok(nullptr), true;
  }
  if (c == "lista") {
    // Both pages listen: give the focus to the second window, then send one event to the
    // focused window only.
    ll.respuesta->ok(nullptr);
    app.enfocar("carpeta-1");
    std::thread([&app] {
      std::optional<std::string> enfocada;
      for (int i = 0; i < 60 && !enfocada; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        app.en_hilo_principal_y_esperar([&] { enfocada = app.ventana_enfocada(); });
      }
      app.emitir(enfocada.value_or("ninguna"), "editor-menu", "guardar");
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      app.en_hilo_principal([&app, enfocada] {
        terminar(app, {{"enfocada", enfocada.value_or("")}, {"recibidos", g_recibidos}});
      });
    }).detach();
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string caso = argv[1];
  static marco::Manifiesto m = marco::manifiesto();
  m.activos = activos_gui();
  marco::Constructor b;
  b.despachador(despachar);
  b.al_iniciar([caso](marco::Aplicacion& app) {
    std::string error;
    if (!app.crear_ventana(definicion(app, "main", caso), {}, &error)) {
      std::printf("ERROR %s\n", error.c_str());
      app.salir();
    }
  });
  char* args[] = {argv[0], nullptr};
  return b.ejecutar(m, nullptr, 1, args);
}
