#include "app.h"

#include <gio/gio.h>

#include <csignal>
#include <memory>

#include "ai.h"
#include "app_por_omision.h"
#include "cerrojo_espejo.h"
#include "comandos.h"
#include "icono.h"
#include "instalacion.h"
#include "kelmot_chat.h"
#include "marcas.h"
#include "menu_linux.h"
#include "nombre_de_app.h"
#include "plugins_actualizar.h"
#include "plugins_archivos.h"
#include "plugins_cuenta.h"
#include "reemplazo.h"
#include "una_sola_app.h"
#include "ventanas.h"
#include "voice.h"

namespace app {

void al_evento(marco::Aplicacion& a, const marco::EventoEjecucion& e) {
  using T = marco::EventoEjecucion::Tipo;
  switch (e.tipo) {
    case T::Salida:
      ai::abort_login();
      kelmot_chat::abort();
      kelmot_chat::quitar_casas_propias();
      break;
    case T::SalidaPedida:
      ventanas::salir(a);
      break;
    case T::VentanaDestruida:
      cerrojo_espejo::soltar_de_ventana(e.etiqueta);
      ventanas::cerrada(a, e.etiqueta);
      break;
    case T::Reabrir: {
      bool visible = false;
      for (const auto& etiqueta : a.etiquetas()) visible = visible || a.visible(etiqueta);
      ventanas::al_reabrir(a, visible);
      break;
    }
    case T::ArchivosAbiertos:
      ventanas::recibir(a, e.rutas);
      break;
  }
}

void preparar(const PasosDeArranque& pasos) {
  std::optional<std::filesystem::path> carpeta;
  try {
    carpeta = pasos.carpeta_datos();
  } catch (...) {
    carpeta.reset();  // an unknown folder counts as absent, silently
  }
  pasos.una_sola_app(carpeta);
  if (carpeta && pasos.instalada()) pasos.app_por_omision(*carpeta);
  pasos.ventanas();
}

int run(int argc, char** argv, const char* ajustes_de_prueba) {
  // Writing to a tool that has exited must give an error, not end the program.
  marco::marca("main");
  std::signal(SIGPIPE, SIG_IGN);
  nombre_de_app::al_arrancar(argc, argv);
  // After the fix-up, which may run this program again with the same environment.
  plugins::reemplazo::tomar_aviso();

  marco::Constructor b;
  // Plugins (dialog, file system, then updater, process, opener) register here as they land.
  b.plugin(plugins::plugin_dialog());
  b.plugin(plugins::plugin_fs());
  b.plugin(plugins::plugin_opener());
  b.plugin(plugins::plugin_path());
  // The hosted platform's settings of this start, which the page's policy follows, and the
  // secret store of its sign-in.
  static marco::Manifiesto manifiesto = marco::manifiesto();
  b.plugin(plugins::plugin_plataforma(plugins::preparar_plataforma(manifiesto)));
  b.plugin(plugins::plugin_secretos(std::make_shared<plugins::secretos::Almacen>(
      plugins::secretos::servicio_libsecret(manifiesto.identidad.identificador))));
  // The updater and the process restart it needs (the manifest lets only the main window call them).
  auto actualizador = plugins::preparar_actualizador(manifiesto, ajustes_de_prueba);
  b.plugin(plugins::plugin_updater(actualizador));
  b.plugin(plugins::plugin_process(actualizador));
  // The page's look record and its background (the dark default look's until one is stored).
  b.fondo_guardado({"tarvo_editor_appearance", "background", "#0d0d0d"});
  b.menu(menu::de_la_app());
  b.al_menu(menu::al_menu);
  b.estado(std::make_shared<voice::VoiceState>());
  b.estado(ventanas::nuevo_registro());
  b.despachador([](marco::Aplicacion& a, marco::Llamada& ll) {
    static const comandos::Servicios servicios = comandos::servicios_reales(a);
    return comandos::despachar(servicios, ll);
  });
  // A copy started by an update is the update's last step: the earlier copy waits for it to show
  // its main window. Until then it neither clears the earlier folder (the earlier copy puts it
  // back if this one fails) nor hands the earlier copy its way out.
  static std::optional<std::optional<std::filesystem::path>> relevo_pendiente;
  b.al_iniciar([](marco::Aplicacion& a) {
    kelmot_chat::quitar_casas_muertas();
    icono::preparar(a.manifiesto().identidad.identificador);
    // An installed copy clears what an earlier update left beside its folder: it has started.
    const auto instalada = plugins::instalacion::carpeta_propia();
    if (instalada && !plugins::reemplazo::pendiente()) plugins::instalacion::quitar_restos(*instalada);
    preparar({
        [&a] { return a.carpeta_datos(); },
        [instalada] { return instalada.has_value(); },
        [](const std::optional<std::filesystem::path>& c) {
          if (plugins::reemplazo::pendiente())
            relevo_pendiente = c;
          else
            una_sola_app::al_arrancar(c);
        },
        [&a](const std::filesystem::path& c) {
          app_por_omision::al_arrancar(c, a.manifiesto().identidad.identificador);
        },
        [&a] { ventanas::al_arrancar(a); },
    });
  });
  b.al_mostrar([](marco::Aplicacion&, const std::string& etiqueta) {
    if (etiqueta != "main" || !plugins::reemplazo::pendiente()) return;
    plugins::reemplazo::avisar_ventana_mostrada();
    if (const auto instalada = plugins::instalacion::carpeta_propia())
      plugins::instalacion::quitar_restos(*instalada);
    if (relevo_pendiente) una_sola_app::al_arrancar(*relevo_pendiente);
    relevo_pendiente.reset();
  });
  return b.ejecutar(manifiesto, al_evento, argc, argv);
}

}  // namespace app
