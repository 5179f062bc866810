/*
 * Tells whether a program folder is an installed copy, and of which version, and clears what
 * updates left beside it. The question passes from the running executable's path to its folder and
 * then to the marker file, and a failure on the way gives an empty optional. The clearing does not
 * check that its folder is an installation, and it must not run during an update, whose own
 * entries carry the same prefix.
 */
#include "instalacion.h"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace plugins::instalacion {
namespace {

bool es_regular(const std::filesystem::path& ruta) {
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A version file is a few dozen bytes; anything large is not ours.
constexpr std::streamsize kTopeMarca = 4096;

}  // namespace

std::optional<std::string> version_de(const std::filesystem::path& carpeta) {
  const auto marca = carpeta / kMarca;
  if (!es_regular(marca) || !es_regular(carpeta / kPrograma)) return std::nullopt;
  std::ifstream f(marca, std::ios::binary);
  // One byte more than the limit is asked for, so that 4096 bytes pass and 4097 show as too large.
  std::string texto(kTopeMarca + 1, '\0');
  f.read(texto.data(), kTopeMarca + 1);
  if (f.gcount() > kTopeMarca) return std::nullopt;
  texto.resize(static_cast<std::size_t>(f.gcount()));
  // With exceptions off, bad JSON gives a discarded value, which is_object refuses.
  const auto j = nlohmann::json::parse(texto, nullptr, false);
  if (!j.is_object() || !j.contains("version") || !j["version"].is_string()) return std::nullopt;
  std::string version = j["version"].get<std::string>();
  if (version.empty()) return std::nullopt;
  return version;
}

std::optional<std::filesystem::path> carpeta_de(const std::filesystem::path& ejecutable) {
  if (ejecutable.filename() != kPrograma) return std::nullopt;
  const auto carpeta = ejecutable.parent_path();
  if (!version_de(carpeta)) return std::nullopt;
  return carpeta;
}

std::optional<std::filesystem::path> carpeta_propia() {
  std::error_code e;
  // Once the running file is deleted, Linux adds " (deleted)" to this link, so carpeta_de does not
  // recognise the name.
  const auto ejecutable = std::filesystem::read_symlink("/proc/self/exe", e);
  if (e) return std::nullopt;
  return carpeta_de(ejecutable);
}

// The path must not end in a slash: filename() would be empty and the prefix ".-".
std::string prefijo_de_restos(const std::filesystem::path& carpeta) {
  return "." + carpeta.filename().string() + "-";
}

void quitar_restos(const std::filesystem::path& carpeta) {
  const std::string prefijo = prefijo_de_restos(carpeta);
  std::error_code e;
  std::filesystem::directory_iterator it(carpeta.parent_path(), e);
  if (e) return;
  for (const auto& entrada : it) {
    const std::string nombre = entrada.path().filename().string();
    if (nombre.size() <= prefijo.size() || nombre.compare(0, prefijo.size(), prefijo) != 0) continue;
    std::error_code ignorado;
    // remove_all does not follow links: a link is removed, not what it points to.
    std::filesystem::remove_all(entrada.path(), ignorado);
  }
}

}  // namespace plugins::instalacion
