#pragma once
// Moving an entry of a notes folder to the Trash.

#include <string>

#include "marco.h"
#include "resultado.h"

namespace papelera {

// editor_trash_entry: `path` the entry, `root` the notes folder as the page knows it; `ventana`
// is the calling window. Blocking: runs as one job on the blocking pool (it may take the
// registry's lock through app.estado<ventanas::Ventanas>()). Null, or the one sentence
// "No se pudo mandar a la Papelera. No se borró nada.".
Resultado editor_trash_entry(marco::Aplicacion& app, const std::string& ventana, const std::string& path,
                             const std::string& root);

}  // namespace papelera
