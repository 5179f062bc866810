// The window module over the framework: each entry point finds the registry in the
// application's managed state and runs the registry's rules through the framework seam.

#include "ventanas.h"

#include "ventanas_estado.h"
#include "ventanas_linux.h"

namespace ventanas {
namespace {

// Runs `f(registry, platform)`; does nothing (answers the default) when no registry was set up.
template <class F>
auto con_registro(marco::Aplicacion& app, F&& f)
    -> decltype(f(std::declval<Ventanas&>(), std::declval<Plataforma&>())) {
  Ventanas* v = app.estado<Ventanas>();
  PlataformaMarco p(app);
  if (!v) {
    using R = decltype(f(*v, p));
    // R{} is an empty list for the commands that return paths, so a page cannot tell a missing
    // registry from one with nothing to report.
    if constexpr (!std::is_void_v<R>)
      return R{};
    else
      return;
  }
  return f(*v, p);
}

}  // namespace

std::shared_ptr<Ventanas> nuevo_registro() { return std::make_shared<Ventanas>(); }

void al_arrancar(marco::Aplicacion& app) {
  // The inner call has the registry and the platform as arguments, which selects the overload that
  // holds the rules, not this function again.
  con_registro(app, [](Ventanas& v, Plataforma& p) { al_arrancar(v, p); });
}

void recibir(marco::Aplicacion& app, const std::vector<std::string>& rutas) {
  // These are plain paths already, so they go to recibir_rutas; the registry's own recibir expects
  // "file:" URLs and would drop them.
  con_registro(app, [&](Ventanas& v, Plataforma& p) { recibir_rutas(v, p, rutas); });
}

void al_reabrir(marco::Aplicacion& app, bool hay_ventanas_visibles) {
  PlataformaMarco p(app);
  // The cast selects the Plataforma overload. No registry is needed here, so the main window can
  // be created or shown even when none was set up.
  al_reabrir(static_cast<Plataforma&>(p), hay_ventanas_visibles);
}

void mostrar_principal(marco::Aplicacion& app) {
  PlataformaMarco p(app);
  mostrar_principal(static_cast<Plataforma&>(p));
}

void salir(marco::Aplicacion& app) {
  PlataformaMarco p(app);
  salir(static_cast<Plataforma&>(p));
}

void cerrada(marco::Aplicacion& app, const std::string& etiqueta) {
  // Only the registry's record of the label changes, so no platform is built.
  if (Ventanas* v = app.estado<Ventanas>()) cerrada(*v, etiqueta);
}

std::vector<std::string> editor_opened_files(marco::Aplicacion& app, const std::string& ventana) {
  return con_registro(app, [&](Ventanas& v, Plataforma&) { return opened_files(v, ventana); });
}

bool editor_ventana_tomar(marco::Aplicacion& app, const std::string& ventana, const std::string& ruta) {
  Ventanas* v = app.estado<Ventanas>();
  // Without a registry no other window can be known to hold the file, so the caller may take it.
  return v ? tomar(*v, ventana, ruta) : true;
}

std::string editor_ventana_reclamar(marco::Aplicacion& app, const std::string& ventana,
                                    const std::string& ruta) {
  Ventanas* v = app.estado<Ventanas>();
  // The same answer as for a free file: the calling window opens it itself.
  if (!v) return texto(Destino::aqui);
  PlataformaMarco p(app);
  return texto(reclamar(*v, p, ventana, ruta));
}

std::vector<std::string> editor_ventana_abiertas(marco::Aplicacion& app, const std::string& ventana,
                                                 const std::vector<std::string>& rutas) {
  // More than a query: abiertas also replaces the list of files recorded for the calling window.
  return con_registro(app, [&](Ventanas& v, Plataforma&) { return abiertas(v, ventana, rutas); });
}

std::vector<std::string> editor_ventana_ajenas(marco::Aplicacion& app, const std::string& ventana) {
  return con_registro(app, [&](Ventanas& v, Plataforma&) { return ajenas(v, ventana); });
}

long editor_ventana_otras(marco::Aplicacion& app, const std::string& ventana) {
  PlataformaMarco p(app);
  // Counts the platform's windows, not the registry's entries, so windows that hold no file are
  // included.
  return static_cast<long>(otras(p, ventana));
}

void editor_ventana_cerrar_otras(marco::Aplicacion& app, const std::string& ventana) {
  PlataformaMarco p(app);
  cerrar_otras(p, ventana);
}

void editor_ventana_principal(marco::Aplicacion& app, const std::string& ventana,
                              const std::optional<std::string>& carpeta) {
  // Without a registry the folder is neither remembered nor written to disk.
  con_registro(app, [&](Ventanas& v, Plataforma& p) { principal(v, p, ventana, carpeta); });
}

}  // namespace ventanas
