// The freedesktop Trash through GIO. Only a checked, canonical entry gets here, and it is
// checked once more: GIO normalises "x/.." and "x/." away, so such a path would trash the
// folder above it.

#include "carpetas_rutas.h"
#include "glib_ptr.h"
#include "papelera_reglas.h"

namespace papelera {

bool move_to_trash(const std::filesystem::path& target) {
  // GIO is handed exactly these bytes: a NUL would end them early, at a name never checked.
  const std::string& texto = target.native();
  if (texto.find('\0') != std::string::npos || !carpetas::es_absoluta(texto)) return false;
  std::string_view ultimo = carpetas::ultimo_componente_textual(texto);
  if (ultimo.empty() || ultimo == "." || ultimo == "..") return false;
  // Every component must be a plain name: no "." or ".." that GIO would fold.
  for (size_t i = 1; i < texto.size();) {
    size_t fin = texto.find('/', i);
    if (fin == std::string::npos) fin = texto.size();
    std::string_view parte = std::string_view(texto).substr(i, fin - i);
    if (parte.empty() || parte == "." || parte == "..") return false;
    i = fin + 1;
  }

  base::GPtr<GFile> archivo(g_file_new_for_path(texto.c_str()));
  base::GFallo error;
  return g_file_trash(archivo.get(), nullptr, base::salida(error));
}

}  // namespace papelera
