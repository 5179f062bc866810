#pragma once
// The application's icon for its windows and dialogs.

#include <string>

namespace icono {

// Makes the icon named by the app's id the default of every window, once the main loop is idle
// (the first window is up by then). Main thread, after GTK is up.
void preparar(const std::string& id);

}  // namespace icono
