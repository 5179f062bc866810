#pragma once
// The application menu on this desktop: the menu table rendered for the framework (GMenu model,
// actions, shortcuts) and the handler of a chosen item.

#include <string>

#include "marco.h"
#include "menu.h"

namespace menu {

// The menu bar for the application builder.
marco::Menu de_la_app();

// A chosen item: system items act here on the focused window; own items go through al_elegir.
void al_menu(marco::Aplicacion& app, const std::string& id);

// The action id of a system item ("sistema-cortar", …).
std::string id_de_sistema(Sistema cual);

}  // namespace menu
