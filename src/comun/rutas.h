#pragma once
// Per-user folders. They are read from the environment on every call (HOME, XDG_DATA_HOME,
// XDG_RUNTIME_DIR), so tests can point them at temporary folders.

#include <filesystem>
#include <optional>
#include <string>

namespace rutas {

inline constexpr const char* kBundleId = "com.vantrelle.tarvoEditor";
inline constexpr const char* kBundleIdVoice = "com.dembo.tarvoVoice";

// The home folder: $HOME when it is an absolute path, else the password database's entry.
std::optional<std::filesystem::path> home();

// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::filesystem::path> datos_usuario();

// The per-user application-data folder of a bundle identifier (not created here).
std::optional<std::filesystem::path> datos_de_app(const std::string& bundle_id);

// This application's data folder (~/.local/share/com.vantrelle.tarvoEditor).
std::optional<std::filesystem::path> datos_app();

// The dictation app's data folder (~/.local/share/com.dembo.tarvoVoice).
std::optional<std::filesystem::path> datos_voice();

// Base of per-user scratch folders: $XDG_RUNTIME_DIR when set and absolute, else /tmp.
std::filesystem::path temporal_usuario();

}  // namespace rutas
