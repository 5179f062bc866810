// Placeholders of the notes-folder commands until their module lands (the window module's own
// entry points live in ventanas.cpp).
#include "carpeta_notas.h"
#include "finder.h"
#include "papelera.h"
#include "ventanas.h"

namespace papelera {
Resultado editor_trash_entry(marco::Aplicacion&, const std::string&, const std::string&, const std::string&) {
  return Resultado::falla("No se pudo mandar a la Papelera. No se borró nada.");
}
}  // namespace papelera

namespace finder {
Resultado editor_reveal_in_finder(marco::Aplicacion&, const std::string&, const std::string&) {
  return Resultado::falla("unavailable");
}
}  // namespace finder

namespace carpeta_notas {
Resultado editor_notes_folder_allow(marco::Aplicacion&, const std::string&, const std::string&) {
  return Resultado::ok(nullptr);
}
}  // namespace carpeta_notas
