#pragma once
// The updater and process plugins as the framework registers them (only the main window may call
// them: the manifest's permissions). "updater|check" answers the update or null,
// "updater|download_and_install" installs it with progress events ("download" and "install" do
// the two halves, "close" forgets the offer), "process|restart" starts the new copy and answers
// once it has shown its main window (this copy then quits) or has been given up on (the update is
// undone and this copy goes on).

#include <memory>

#include "actualizador.h"
#include "marco.h"

namespace plugins {

// Progress events of download_and_install, to the calling window; payload as in Actualizador.
inline constexpr const char* kEventoActualizador = "marco:actualizador";

marco::Plugin plugin_updater(std::shared_ptr<Actualizador> actualizador);
marco::Plugin plugin_process(std::shared_ptr<Actualizador> actualizador);

// The settings of this start, from the manifest, replaced by `pruebas` in the test build only
// (ajustes_actualizador), with any complaint on standard error.
std::shared_ptr<Actualizador> preparar_actualizador(const marco::Manifiesto& manifiesto,
                                                    const char* pruebas = nullptr);

}  // namespace plugins
