#pragma once
// Windows and note folders: the window registry `Ventanas` (managed state), the windows
// start-up, the run events that reach it, and the eight window commands.
//
// Every function takes the framework's application handle; the registry is reached with
// `app.estado<ventanas::Ventanas>()`. The caller of a command is the label of the window whose
// page called it (never a label sent by the page). Unless said otherwise a function runs on the
// main thread (commands run inside the dispatcher there).
//
// The bodies live in the window module (ventanas.cpp over the registry of ventanas_estado.h).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "marco.h"

namespace ventanas {

class Ventanas;  // the registry: one lock around its `Estado`

// A new, empty registry, registered once on the builder.
std::shared_ptr<Ventanas> nuevo_registro();

// ---- start-up and run events (main thread)
// End of start-up: marks start-up done, opens the main window or routes the queued paths.
void al_arrancar(marco::Aplicacion& app);
// Paths handed over by the desktop or a second launch (queued until al_arrancar has run).
void recibir(marco::Aplicacion& app, const std::vector<std::string>& rutas);
// A second launch without files: create, or show, the main window.
void al_reabrir(marco::Aplicacion& app, bool hay_ventanas_visibles);
// The menu item "carpeta-principal".
void mostrar_principal(marco::Aplicacion& app);
// The menu item "quit": a close request to every window, or exit when none is open.
void salir(marco::Aplicacion& app);
// The run event of a destroyed window.
void cerrada(marco::Aplicacion& app, const std::string& etiqueta);

// ---- the window commands (main thread, except editor_ventana_reclamar)
// The paths handed to this window, removed from the registry.
std::vector<std::string> editor_opened_files(marco::Aplicacion& app, const std::string& ventana);
// false when another window holds the file.
bool editor_ventana_tomar(marco::Aplicacion& app, const std::string& ventana, const std::string& ruta);
// "aqui", "otra" or "falta". Runs as a task on a worker thread: it must reach windows through
// app.en_hilo_principal_y_esperar.
std::string editor_ventana_reclamar(marco::Aplicacion& app, const std::string& ventana,
                                    const std::string& ruta);
// The paths among `rutas` that other windows hold.
std::vector<std::string> editor_ventana_abiertas(marco::Aplicacion& app, const std::string& ventana,
                                                 const std::vector<std::string>& rutas);
// The paths other windows hold, sorted, without repeats.
std::vector<std::string> editor_ventana_ajenas(marco::Aplicacion& app, const std::string& ventana);
// The number of the other windows.
long editor_ventana_otras(marco::Aplicacion& app, const std::string& ventana);
void editor_ventana_cerrar_otras(marco::Aplicacion& app, const std::string& ventana);
// "carpeta" null (or missing) and a text are both meaningful.
void editor_ventana_principal(marco::Aplicacion& app, const std::string& ventana,
                              const std::optional<std::string>& carpeta);

}  // namespace ventanas
