// Placeholder until the start-up chores land: none of them does anything yet.
#include "app_por_omision.h"
#include "nombre_de_app.h"
#include "una_sola_app.h"

namespace nombre_de_app {
void al_arrancar(int, char**) {}
}
namespace una_sola_app {
void al_arrancar(const std::optional<std::filesystem::path>&) {}
}
namespace app_por_omision {
void al_arrancar(const std::filesystem::path&, const std::string&) {}
}
