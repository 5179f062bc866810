#pragma once
// The path plugin ("plugin:path|<action>"): per-user folders and plain path text operations.
// Nothing here touches a file.
//   resolve_directory {directory: "home" | "desktop" | "appData", path?} -> absolute path;
//                     an error when the folder cannot be found (a Desktop folder that does
//                     not exist counts as not found, so nothing makes one by accident)
//   basename {path}, dirname {path}, extname {path}, is_absolute {path}, normalize {path},
//   join {paths: [..]}, resolve {paths: [..]} -> string (is_absolute: bool)

#include <optional>
#include <string>

#include "respuesta.h"

namespace plugins::path {

struct Carpetas {
  std::optional<std::string> home, desktop, app_data;
};

// The folders of this user: home from $HOME (else the password database), the Desktop from the
// XDG user folders, the app data folder as given.
Carpetas carpetas_del_usuario(const std::optional<std::string>& app_data);

Respuesta ejecutar(const std::string& accion, const nlohmann::json& args, const Carpetas& carpetas);

}  // namespace plugins::path
