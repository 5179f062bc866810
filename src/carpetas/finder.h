#pragma once
// Showing an entry selected in the file manager.

#include <string>

#include "marco.h"
#include "resultado.h"

namespace finder {

// editor_reveal_in_finder: runs as a task on a worker thread. Null, or the code "missing" or
// "unavailable" as the failure text.
Resultado editor_reveal_in_finder(marco::Aplicacion& app, const std::string& ventana,
                                  const std::string& path);

}  // namespace finder
