#pragma once
// Update packages: the program folder as a ustar archive compressed with brotli (".tar.br"),
// made by tools/release. Unpacking takes regular files and folders only, with relative names
// that never leave the target (no "..", no absolute names, no links, devices or pipes), modes
// reduced to 0755/0644, and caps on size and count; every file and folder is synced to disk.

#include <filesystem>
#include <string>

namespace plugins::paquete {

// Unpacks the package into the existing, empty folder. Empty when it worked, else what was
// wrong; the folder may then hold part of the package, and the caller removes it.
std::string desempacar(const std::filesystem::path& paquete, const std::filesystem::path& destino);

}  // namespace plugins::paquete
