#pragma once
// Granting a window its notes folder at run time.

#include <string>

#include "marco.h"
#include "resultado.h"

namespace carpeta_notas {

// editor_notes_folder_allow: runs inside the dispatcher on the main thread. Null, or one of the
// two sentences of the check (outside the home folder, folder not found).
Resultado editor_notes_folder_allow(marco::Aplicacion& app, const std::string& ventana,
                                    const std::string& path);

}  // namespace carpeta_notas
