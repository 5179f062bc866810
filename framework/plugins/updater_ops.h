#pragma once
// The updater plugin's rules, apart from the network and the framework: versions, the update
// manifest, the addresses it may fetch, and installing a downloaded package into the program
// folder. The manifest's format is written down in packaging/actualizaciones.md.

#include <filesystem>
#include <optional>
#include <string>

namespace plugins::updater {

// The platform key of this build in the manifest's "platforms".
inline constexpr const char* kPlataforma = "linux-x86_64";

// Semantic versions (MAJOR.MINOR.PATCH, an optional "-pre.release" and "+build"): <0, 0 or >0
// as a is older, the same or newer than b; none when either is not a version.
std::optional<int> comparar_versiones(const std::string& a, const std::string& b);

// What the manifest offers this platform.
struct Oferta {
  std::string version;
  std::string notas;
  std::string fecha;
  std::string url;
  std::string firma;  // the text of the package's .minisig file
};

// Reads the manifest; an error (none of the offer) when it is not one or has no entry for the
// platform.
struct Manifiesto {
  std::optional<Oferta> oferta;
  std::string error;
};
Manifiesto leer_manifiesto(const std::string& texto, const std::string& plataforma = kPlataforma);

// An address the updater may fetch: https, or http to this computer only (127.0.0.1, [::1],
// localhost), with a host and nothing that is not printable ASCII.
bool direccion_permitida(const std::string& url);

// Installs a package whose signature was already checked: unpacks it into a new folder beside the
// program folder, checks that it holds the program with the offered version, and swaps the two
// folders at once (renameat2 RENAME_EXCHANGE). The folder that was replaced then sits at the
// returned path, until the new copy has started. On any failure the program folder is untouched
// and nothing new is left beside it.
struct Instalado {
  std::optional<std::filesystem::path> anterior;
  std::string error;
};
Instalado instalar(const std::filesystem::path& paquete, const std::filesystem::path& carpeta,
                   const std::string& version);

// Puts the earlier folder back in place (the new copy could not be started).
bool deshacer(const std::filesystem::path& carpeta, const std::filesystem::path& anterior);

}  // namespace plugins::updater
