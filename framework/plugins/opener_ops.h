#pragma once
// The opener plugin ("plugin:opener|<action>"): web addresses in the user's browser and
// attachment files in their default application, always through GIO, never through a shell.
//   open_url  {url}   -> null; only http and https addresses
//   open_path {path}  -> null; only a file inside an attachment folder ("…_files/…"), judged
//                        after the path is normalised and its links are resolved, and inside
//                        the calling window's open_path scope in both forms
// Errors: "forbidden path: {path}", "(os error N)", or a short English reason.

#include <functional>
#include <string>

#include "fs_ops.h"
#include "respuesta.h"

namespace plugins::opener {

// Hands a URI to the desktop's default handler; false with a reason when it could not.
using Lanzar = std::function<bool(const std::string& uri, std::string& error)>;

// g_app_info_launch_default_for_uri, without waiting for the application.
bool lanzar_con_gio(const std::string& uri, std::string& error);

// True when a component before the last one ends in "_files".
bool en_carpeta_de_adjuntos(const std::string& normalizada);

Respuesta open_url(const nlohmann::json& args, const Lanzar& lanzar);
Respuesta open_path(const nlohmann::json& args, const fs::EnAlcance& en_alcance, const Lanzar& lanzar);

}  // namespace plugins::opener
