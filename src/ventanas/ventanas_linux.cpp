/*
 * Carries out the registry's window requests on the application object, which it borrows by
 * reference. Window queries and changes go to the main thread through en_principal, which holds
 * the calling worker until the result is in. Creating a window waits in the same way but reports
 * its errors, a close request is only posted, and an event is passed straight on. Folder grants
 * take another path: agregar_capacidad hands them to conceder, which turns each permission name
 * into a command and adds it to the application's run-time scopes.
 */
#include "ventanas_linux.h"

#include "marco.h"

namespace ventanas {
namespace {

// Window work happens on the main thread; routing may run on a task worker, which then waits.
template <class F>
auto en_principal(marco::Aplicacion& app, F&& f) {
  using R = decltype(f());
  // A void job has no result to store, so it needs its own branch; the other one requires a result
  // type that can be default-built and assigned.
  if constexpr (std::is_void_v<R>) {
    app.en_hilo_principal_y_esperar(std::forward<F>(f));
  } else {
    // If the job never reaches the main thread, r keeps this empty value, so the caller sees
    // false, an empty list or none.
    R r{};
    app.en_hilo_principal_y_esperar([&] { r = f(); });
    return r;
  }
}

// Every file command of the main window's own group, for a single file handed to it.
const std::vector<std::string>& comandos_de_archivo() {
  // The entries use the same "plugin|command" form that comando_de_permiso produces, because both
  // end up in Capacidades::conceder.
  static const std::vector<std::string> lista = {
      "fs|read_text_file", "fs|write_text_file", "fs|read_file", "fs|write_file", "fs|open",   "fs|write",
      "fs|read_dir",       "fs|lstat",           "fs|mkdir",     "fs|exists",     "fs|remove", "fs|rename"};
  return lista;
}

}  // namespace

std::string comando_de_permiso(const std::string& permiso) {
  auto dos_puntos = permiso.find(':');
  // A name without a colon has no plugin part and passes through unchanged.
  if (dos_puntos == std::string::npos) return permiso;
  std::string plugin = permiso.substr(0, dos_puntos);
  std::string accion = permiso.substr(dos_puntos + 1);
  // Only a leading "allow-" is dropped, and before the hyphens change: "allow-read-dir" becomes
  // "read-dir", then "read_dir".
  if (accion.rfind("allow-", 0) == 0) accion.erase(0, 6);
  for (char& c : accion)
    if (c == '-') c = '_';
  return plugin + "|" + accion;
}

std::vector<std::string> PlataformaMarco::etiquetas() {
  return en_principal(app_, [&] { return app_.etiquetas(); });
}

bool PlataformaMarco::existe(const std::string& etiqueta) {
  return en_principal(app_, [&] { return app_.existe(etiqueta); });
}

bool PlataformaMarco::tiene_foco(const std::string& etiqueta) {
  return en_principal(app_, [&] { return app_.enfocada(etiqueta); });
}

bool PlataformaMarco::emitir(const std::string& etiqueta, const std::string& evento,
                             const nlohmann::json& carga) {
  return app_.emitir(etiqueta, evento, carga);
}

void PlataformaMarco::desminimizar(const std::string& etiqueta) {
  en_principal(app_, [&] { app_.desminimizar(etiqueta); });
}

void PlataformaMarco::mostrar(const std::string& etiqueta) {
  en_principal(app_, [&] { app_.mostrar(etiqueta); });
}

void PlataformaMarco::enfocar(const std::string& etiqueta) {
  en_principal(app_, [&] { app_.enfocar(etiqueta); });
}

// The label is copied into the job because the caller's string may be gone by the time it runs.
void PlataformaMarco::pedir_cierre(const std::string& etiqueta) {
  // Not waited for: the page answers with its own close flow, which may take a while.
  app_.en_hilo_principal([&app = app_, etiqueta] { app.pedir_cierre(etiqueta); });
}

void PlataformaMarco::terminar(int) { app_.salir(); }

std::optional<Posicion> PlataformaMarco::posicion_fisica(const std::string& etiqueta) {
  return en_principal(app_, [&]() -> std::optional<Posicion> {
    // Position and scale are read in one main-thread job, so both describe the same moment; at
    // scale 2, (100, 50) becomes (200, 100).
    auto pos = app_.posicion(etiqueta);
    if (!pos) return std::nullopt;
    // GTK 3 reports positions in logical units; the registry works from physical pixels.
    double escala = app_.escala(etiqueta);
    return Posicion{pos->first * escala, pos->second * escala};
  });
}

std::optional<double> PlataformaMarco::escala(const std::string& etiqueta) {
  return en_principal(app_, [&]() -> std::optional<double> {
    // The check turns a window that no longer exists into none, instead of a scale that belongs to
    // nothing.
    if (!app_.existe(etiqueta)) return std::nullopt;
    return app_.escala(etiqueta);
  });
}

std::optional<Definicion> PlataformaMarco::config_principal() {
  const marco::DefinicionVentana* def = app_.manifiesto().ventana(kPrincipal);
  if (!def) return std::nullopt;
  Definicion d{def->etiqueta, def->titulo, std::nullopt};
  if (def->posicion) d.posicion = Posicion{double(def->posicion->first), double(def->posicion->second)};
  return d;
}

std::optional<std::string> PlataformaMarco::construir(const Definicion& pedida,
                                                      const std::optional<std::string>& script) {
  const marco::DefinicionVentana* base = app_.manifiesto().ventana(kPrincipal);
  if (!base) return std::string("falta la configuración de la ventana");
  // Works on a copy, so the manifest's "main" entry stays intact for the next window built from
  // it.
  marco::DefinicionVentana def = *base;
  def.etiqueta = pedida.etiqueta;
  def.titulo = pedida.titulo;
  if (pedida.posicion)
    def.posicion = std::make_pair(static_cast<int>(pedida.posicion->x), static_cast<int>(pedida.posicion->y));
  else
    def.posicion.reset();
  std::string error;
  bool hecho = false;
  // The job refers to locals of this function, which is sound only because the call waits for it.
  bool llego = app_.en_hilo_principal_y_esperar(
      [&] { hecho = app_.crear_ventana(def, script.value_or(std::string()), &error); });
  // Tested before hecho, which is also false when the job never ran; the two failures carry
  // different texts.
  if (!llego) return std::string(marco::kErrorHiloPrincipal);
  if (!hecho) return error.empty() ? std::string("no se pudo crear la ventana") : error;
  return std::nullopt;
}

void PlataformaMarco::tema_oscuro(const std::string& etiqueta) {
  en_principal(app_, [&] { app_.poner_tema_oscuro(etiqueta, true); });
}

void PlataformaMarco::material(const std::string&) {
  // The translucent heads-up material has no GTK 3 counterpart; the window keeps its dark theme.
}

// Each permission is granted separately, so its path patterns apply to its own command and not to
// the others in the capability.
void conceder(marco::Capacidades& capacidades, const Capacidad& c) {
  for (const auto& permiso : c.permisos)
    capacidades.conceder({c.ventana}, {comando_de_permiso(permiso.nombre)}, permiso.permitidos);
  if (c.carpeta) capacidades.confinar_escrituras(c.ventana, *c.carpeta);
}

std::optional<std::string> PlataformaMarco::agregar_capacidad(const Capacidad& c) {
  conceder(app_.capacidades(), c);
  return std::nullopt;
}

void PlataformaMarco::permitir_archivo(const std::string& ruta) {
  // Only the main window, which is the one handed the file.
  app_.capacidades().conceder({kPrincipal}, comandos_de_archivo(), marco::patrones_de_archivo(ruta));
}

std::optional<std::filesystem::path> PlataformaMarco::carpeta_datos() { return app_.carpeta_datos(); }

}  // namespace ventanas
