#pragma once
// Hand-over from the copy that launched this one (the earlier version, after an update).

#include <filesystem>
#include <optional>

namespace una_sola_app {

// Starts the thread "una-sola-app" and returns at once.
void al_arrancar(const std::optional<std::filesystem::path>& carpeta_datos);

}  // namespace una_sola_app
