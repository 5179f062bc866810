#pragma once
// The dialog plugin ("plugin:dialog|<action>"): the system's file chooser, modal to the calling
// window. What the page asks is read here; the GTK chooser is in dialog_gtk.cpp.
//   open {directory?, title?, defaultPath?, filters?: [{name, extensions}], canCreateDirectories?,
//         multiple?: false} -> the chosen path or null
//   save {title?, defaultPath?, filters?} -> the chosen path or null; asks before replacing a file
// The pick is granted to the calling window only: a folder with everything inside it, a file
// by itself, for the file-system actions (concesion_de).

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "respuesta.h"

typedef struct _GtkWindow GtkWindow;

namespace plugins::dialog {

struct Filtro {
  std::string nombre;
  std::vector<std::string> extensiones;
};

struct Pedido {
  bool guardar = false;  // save, else open
  bool carpeta = false;  // open a folder, else a file
  std::string titulo;
  std::optional<std::string> ruta_por_omision;
  std::vector<Filtro> filtros;
  bool crear_carpetas = false;
};

// The request, or an error text for arguments the chooser cannot honour.
std::variant<Pedido, std::string> leer_pedido(const std::string& accion, const nlohmann::json& args);

// A glob that matches the extension in any letter case: "md" -> "*.[mM][dD]".
std::string patron_de_extension(const std::string& extension);

// The file-system actions a pick grants to the calling window.
const std::vector<std::string>& acciones_concedidas();

// What the chooser opens on: a folder to show and a name to propose (either may be empty).
struct Inicio {
  std::string carpeta, nombre, archivo;
};
Inicio inicio_de(const Pedido& p);

// Shows the chooser on the main thread, modal to `padre` (may be null), and calls `fin` once
// with the chosen path or nothing.
void mostrar(GtkWindow* padre, const Pedido& p, std::function<void(std::optional<std::string>)> fin);

}  // namespace plugins::dialog
