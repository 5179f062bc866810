#pragma once
// Start-up: the process entry's only call, the application's assembly, the setup hook and the
// run events.

#include <filesystem>
#include <functional>
#include <optional>

#include "marco.h"

namespace app {

// Fixes an old program name, assembles the application and runs the event loop until exit.
// Returns the exit status. Only the test build passes `ajustes_de_prueba`: the updater's address,
// key and time limit for tests (plugins::ajustes_actualizador).
int run(int argc, char** argv, const char* ajustes_de_prueba = nullptr);

// The setup hook's steps, injected so their order can be checked without a display.
struct PasosDeArranque {
  std::function<std::optional<std::filesystem::path>()> carpeta_datos;
  // True when this copy runs from an installation (a build run in place is none).
  std::function<bool()> instalada;
  std::function<void(const std::optional<std::filesystem::path>&)> una_sola_app;
  std::function<void(const std::filesystem::path&)> app_por_omision;
  std::function<void()> ventanas;
};

// Hand-over from the launching copy (with or without the data folder), the default-app
// registration (only with the folder, and only for an installed copy: one run from the build
// folder neither registers nor writes the report), then the windows start-up.
void preparar(const PasosDeArranque& pasos);

// The run events: the loop's end stops the AI tools, a quit request (SIGTERM, a newer copy)
// closes every window, a destroyed window leaves the registry, a reopen shows the main window,
// opened files are routed to their windows.
void al_evento(marco::Aplicacion& a, const marco::EventoEjecucion& e);

}  // namespace app
