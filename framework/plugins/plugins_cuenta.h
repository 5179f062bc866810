#pragma once
// The account's plugins as the framework registers them: "plataforma" (the hosted platform's
// settings of this start) and "secretos" (the sign-in's tokens in the desktop's secret store).

#include <memory>

#include "marco.h"
#include "plataforma_ops.h"
#include "secretos.h"

namespace plugins {

marco::Plugin plugin_plataforma(plataforma::Ajustes ajustes);
marco::Plugin plugin_secretos(std::shared_ptr<secretos::Almacen> almacen);

// The settings of this start (build defaults, user file, environment), with any complaint about
// the user's file on standard error, and the manifest's connect-src made to follow them.
plataforma::Ajustes preparar_plataforma(marco::Manifiesto& manifiesto);

}  // namespace plugins
