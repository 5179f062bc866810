// A small copy of the application for the window tests: the real framework, window module,
// menu, run events and command dispatcher, with a test page that reports what it sees (its folder global, the
// events it gets, the answers of the window commands) as lines on standard output. The test
// drives it with lines on standard input.
//
//   INFORME <label> <json>   a page reported something (after "invocar <label> {cmd, args}":
//                            {"tipo": "invocado", "datos": {ok} or {error}})
//   VENTANAS <json>          the labels of the open windows
//   XID <label> <id>         the X window of a label
//   SALIDA                   the event loop is ending

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "comandos.h"
#include "glib_ptr.h"
#include "marco.h"
#include "menu_linux.h"
#include "pagina_de_prueba.h"
#include "plugins_archivos.h"
#include "ventanas.h"

namespace {

const char* const kPagina = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>prueba</title><script type="module" src="/prueba.js"></script></head>
<body>prueba</body></html>
)";

const char* const kScript = R"JS(
const T = window.__TARVO__;
const informar = (tipo, datos) => T.invoke('prueba_informe', {tipo, datos});
T.listen('editor-menu', (e) => informar('editor-menu', e.payload));
T.listen('editor-open-files', (e) => informar('editor-open-files', e.payload));
T.listen('prueba-reclamar', async (e) => {
  let r;
  try { r = await T.invoke('editor_ventana_reclamar', {ruta: e.payload}); } catch (x) { r = 'error: ' + x; }
  informar('reclamar', r);
});
T.listen('prueba-invocar', async (e) => {
  let r;
  try { r = {ok: await T.invoke(e.payload.cmd, e.payload.args)}; } catch (x) { r = {error: String(x)}; }
  informar('invocado', r);
});
const g = window.__TARVO_VENTANA__;
let escrito = true;
try { g.carpeta = 'otra cosa'; } catch (x) { escrito = false; }
informar('lista', {
  carpeta: g === undefined ? null : g.carpeta,
  congelado: g === undefined ? null : Object.isFrozen(g),
  escrito,
});
)JS";

void linea(const std::string& s) { std::cout << s << std::endl; }

void orden(marco::Aplicacion& app, const std::string& texto) {
  std::istringstream in(texto);
  std::string que, etiqueta;
  in >> que >> etiqueta;
  std::string resto;
  std::getline(in, resto);
  if (!resto.empty() && resto.front() == ' ') resto.erase(0, 1);
  if (que == "reclamar") {
    app.emitir(etiqueta, "prueba-reclamar", resto);
  } else if (que == "invocar") {
    app.emitir(etiqueta, "prueba-invocar", nlohmann::json::parse(resto, nullptr, false));
  } else if (que == "xid") {
    GtkWindow* w = app.ventana_nativa(etiqueta);
    GdkWindow* g = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
    linea("XID " + etiqueta + " " + std::to_string(g ? gdk_x11_window_get_xid(g) : 0));
  } else if (que == "ventanas") {
    linea("VENTANAS " + nlohmann::json(app.etiquetas()).dump());
  } else if (que == "cerrar") {
    app.pedir_cierre(etiqueta);
  } else if (que == "principal") {
    ventanas::mostrar_principal(app);
  } else if (que == "menu") {
    menu::al_menu(app, etiqueta);
  }
}

gboolean al_leer(GIOChannel* canal, GIOCondition condicion, gpointer) {
  if (condicion & (G_IO_HUP | G_IO_ERR)) return G_SOURCE_REMOVE;
  gchar* crudo = nullptr;
  gsize largo = 0;
  GIOStatus estado = g_io_channel_read_line(canal, &crudo, &largo, nullptr, nullptr);
  base::GTexto texto(crudo);
  if (estado != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
  std::string s(texto.get(), largo);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  if (auto* app = marco::Aplicacion::actual()) orden(*app, s);
  return G_SOURCE_CONTINUE;
}

void al_evento(marco::Aplicacion& a, const marco::EventoEjecucion& e) {
  if (e.tipo == marco::EventoEjecucion::Tipo::Salida) linea("SALIDA");
  app::al_evento(a, e);
}

// The page's reports, then the real dispatcher of the native commands.
bool despachar(marco::Aplicacion& a, marco::Llamada& ll) {
  if (ll.comando == "prueba_informe") {
    linea("INFORME " + ll.ventana + " " + ll.args.dump());
    ll.respuesta->ok(nullptr);
    return true;
  }
  static const comandos::Servicios servicios = comandos::servicios_reales(a);
  return comandos::despachar(servicios, ll);
}

}  // namespace

int main(int argc, char** argv) {
  static const prueba_marco::PaginaDePrueba pagina(kPagina, kScript);

  static marco::Manifiesto m;
  m.identidad = {"Tarvo Kelmot", "0.0.1", "com.vantrelle.tarvoEditor.PruebaVentanas"};
  m.paquete.nombre_paquete = "tarvo-editor-prueba";
  marco::DefinicionVentana principal;
  principal.etiqueta = "main";
  principal.titulo = "Tarvo Kelmot";
  principal.ancho = 480;
  principal.alto = 320;
  m.ventanas = {principal};
  m.csp = {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}};
  m.activos = pagina.tabla();

  marco::Constructor b;
  b.menu(menu::de_la_app());
  b.al_menu(menu::al_menu);
  b.plugin(plugins::plugin_fs());
  b.estado(ventanas::nuevo_registro());
  b.despachador(despachar);
  b.al_iniciar([](marco::Aplicacion& a) {
    ventanas::al_arrancar(a);
    base::GPtr<GIOChannel> canal(g_io_channel_unix_new(0));
    g_io_add_watch(canal.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), al_leer, nullptr);
    linea("LISTO");
  });
  return b.ejecutar(m, al_evento, argc, argv);
}
