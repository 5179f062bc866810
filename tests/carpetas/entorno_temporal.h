#pragma once
// One temporary HOME and XDG data folder per test process. GLib reads them once and caches
// them, so they are set before any test touches GIO and kept for the whole process.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace prueba {

inline const std::filesystem::path& base() {
  static const std::filesystem::path ruta = [] {
    std::string plantilla = (std::filesystem::temp_directory_path() / "carpetas-XXXXXX").string();
    char* hecha = mkdtemp(plantilla.data());
    if (hecha == nullptr) std::abort();
    std::filesystem::path b = std::filesystem::canonical(hecha);
    static std::string para_borrar = b.string();
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(para_borrar, e);
    });
    std::filesystem::create_directories(b / "casa" / ".local" / "share");
    std::filesystem::create_directories(b / "casa" / ".config");
    setenv("HOME", (b / "casa").c_str(), 1);
    setenv("XDG_DATA_HOME", (b / "casa" / ".local" / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (b / "casa" / ".config").c_str(), 1);
    return b;
  }();
  return ruta;
}

inline std::filesystem::path casa() { return base() / "casa"; }

inline void escribir(const std::filesystem::path& ruta, const std::string& texto) {
  std::filesystem::create_directories(ruta.parent_path());
  std::ofstream(ruta, std::ios::binary) << texto;
}

inline std::string leer(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Every entry below a folder, links not followed, as "relative path|kind|content".
inline std::string foto(const std::filesystem::path& carpeta) {
  std::vector<std::string> lineas;
  std::error_code e;
  for (auto it = std::filesystem::recursive_directory_iterator(carpeta, e);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    auto rel = std::filesystem::relative(it->path(), carpeta).string();
    if (it->is_symlink())
      lineas.push_back(rel + "|enlace|" + std::filesystem::read_symlink(it->path()).string());
    else if (it->is_directory())
      lineas.push_back(rel + "|carpeta");
    else
      lineas.push_back(rel + "|archivo|" + leer(it->path()));
  }
  std::sort(lineas.begin(), lineas.end());
  std::string salida;
  for (const auto& l : lineas) salida += l + "\n";
  return salida;
}

}  // namespace prueba
