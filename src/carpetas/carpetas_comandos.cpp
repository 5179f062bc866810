// The three notes-folder commands over the running application: each takes what it needs of
// the calling window from the registry, then runs the plain rules.

#include "carpeta_notas.h"
#include "carpeta_notas_reglas.h"
#include "finder.h"
#include "finder_reglas.h"
#include "papelera.h"
#include "papelera_reglas.h"
#include "rutas.h"
#include "ventanas_estado.h"
#include "ventanas_linux.h"

namespace papelera {

Resultado editor_trash_entry(marco::Aplicacion& app, const std::string& ventana, const std::string& path,
                             const std::string& root) {
  // Without the registry a folder window could not be told from the main window, whose rules
  // are wider: refuse rather than guess.
  auto* registro = app.estado<ventanas::Ventanas>();
  if (!registro) return Resultado::falla(kNoSeBorro);
  std::optional<std::filesystem::path> carpeta;
  if (auto c = ventanas::carpeta_de(*registro, ventana)) carpeta = *c;
  return trash_entry(path, root, carpeta, rutas::home(), move_to_trash);
}

}  // namespace papelera

namespace finder {

Resultado editor_reveal_in_finder(marco::Aplicacion& app, const std::string& ventana,
                                  const std::string& path) {
  auto* registro = app.estado<ventanas::Ventanas>();
  if (!registro) return Resultado::falla(kUnavailable);
  Llamada llamada;
  if (auto c = ventanas::carpeta_de_barra(*registro, ventana)) llamada.root = *c;
  llamada.es_principal = ventana == "main";
  llamada.home = rutas::home();
  llamada.alcance_app = [&app, ventana](const std::filesystem::path& raiz) {
    return app.capacidades().en_alcance(ventana, "fs|read_dir", raiz.string());
  };
  return reveal_in_finder(path, llamada, mostrar_en_carpeta);
}

}  // namespace finder

namespace carpeta_notas {

Resultado editor_notes_folder_allow(marco::Aplicacion& app, const std::string& ventana,
                                    const std::string& path) {
  auto* registro = app.estado<ventanas::Ventanas>();
  // Only the main window chooses a notes folder. A folder window was granted its own folder when
  // it opened and may name only that one again: any other grant would widen its reach.
  if (ventana != "main") {
    std::optional<std::string> propia;
    if (registro) propia = ventanas::carpeta_de(*registro, ventana);
    return es_la_carpeta_propia(path, propia) ? Resultado::ok() : Resultado::falla(kNoEncuentro);
  }
  auto permitir = [&](const std::string& carpeta) {
    if (!registro) return false;
    ventanas::PlataformaMarco plataforma(app);
    return !ventanas::permitir_carpeta(*registro, plataforma, ventana, carpeta).has_value();
  };
  return notes_folder_allow(path, rutas::home(), permitir);
}

}  // namespace carpeta_notas
