#pragma once
// One-time registration as the default app for Markdown and plain text.

#include <filesystem>
#include <string>

namespace app_por_omision {

// Starts the thread "app-por-omision" and returns at once.
void al_arrancar(const std::filesystem::path& carpeta_datos, const std::string& bundle_id);

}  // namespace app_por_omision
