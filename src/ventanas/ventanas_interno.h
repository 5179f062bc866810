#pragma once
// Helpers the registry's parts share; not for use outside src/ventanas.

#include <string>
#include <vector>

#include "ventanas_estado.h"

namespace ventanas {

// The entry of `lista` whose real path is the same as `r`; null when none.
const Abierto* buscar_real(const std::vector<Abierto>& lista, const std::string& r);
// Unminimises, shows and focuses a window.
void al_frente(Plataforma& p, const std::string& etiqueta);
void linea_carpeta_fallida(const std::string& error);

}  // namespace ventanas
