// Placeholder until the window module lands: the main window opens from the manifest and the
// commands answer harmless defaults.
#include "carpeta_notas.h"
#include "finder.h"
#include "papelera.h"
#include "ventanas.h"

#include <cstdio>

namespace ventanas {

class Ventanas {};

std::shared_ptr<Ventanas> nuevo_registro() { return std::make_shared<Ventanas>(); }

namespace {
void abrir_principal(marco::Aplicacion& app) {
  if (app.existe("main")) {
    app.mostrar("main");
    app.enfocar("main");
    return;
  }
  const marco::DefinicionVentana* def = app.manifiesto().ventana("main");
  std::string error = "el manifiesto no define la ventana principal";
  if (!def || !app.crear_ventana(*def, {}, &error)) std::fprintf(stderr, "No pude abrir la ventana principal: %s\n", error.c_str());
}
}  // namespace

void al_arrancar(marco::Aplicacion& app) { abrir_principal(app); }
void recibir(marco::Aplicacion&, const std::vector<std::string>&) {}
void al_reabrir(marco::Aplicacion& app, bool hay_ventanas_visibles) {
  if (!hay_ventanas_visibles) abrir_principal(app);
}
void mostrar_principal(marco::Aplicacion& app) { abrir_principal(app); }
void salir(marco::Aplicacion& app) {
  auto etiquetas = app.etiquetas();
  if (etiquetas.empty()) app.salir();
  for (const auto& e : etiquetas) app.pedir_cierre(e);
}
void cerrada(marco::Aplicacion&, const std::string&) {}

std::vector<std::string> editor_opened_files(marco::Aplicacion&, const std::string&) { return {}; }
bool editor_ventana_tomar(marco::Aplicacion&, const std::string&, const std::string&) { return true; }
std::string editor_ventana_reclamar(marco::Aplicacion&, const std::string&, const std::string&) { return "aqui"; }
std::vector<std::string> editor_ventana_abiertas(marco::Aplicacion&, const std::string&,
                                                 const std::vector<std::string>&) {
  return {};
}
std::vector<std::string> editor_ventana_ajenas(marco::Aplicacion&, const std::string&) { return {}; }
long editor_ventana_otras(marco::Aplicacion&, const std::string&) { return 0; }
void editor_ventana_cerrar_otras(marco::Aplicacion&, const std::string&) {}
void editor_ventana_principal(marco::Aplicacion&, const std::string&, const std::optional<std::string>&) {}

}  // namespace ventanas

namespace papelera {
Resultado editor_trash_entry(marco::Aplicacion&, const std::string&, const std::string&, const std::string&) {
  return Resultado::falla("No se pudo mandar a la Papelera. No se borró nada.");
}
}  // namespace papelera

namespace finder {
Resultado editor_reveal_in_finder(marco::Aplicacion&, const std::string&, const std::string&) {
  return Resultado::falla("unavailable");
}
}  // namespace finder

namespace carpeta_notas {
Resultado editor_notes_folder_allow(marco::Aplicacion&, const std::string&, const std::string&) {
  return Resultado::ok(nullptr);
}
}  // namespace carpeta_notas
