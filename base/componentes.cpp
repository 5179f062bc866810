/*
 * Splits a path from slash to slash and escapes pattern text by character; the components after
 * the root point into the caller's text, which must outlive them.
 */
#include "componentes.h"

namespace base {

std::vector<std::string_view> componentes(std::string_view ruta) {
  std::vector<std::string_view> partes;
  if (!ruta.empty() && ruta.front() == '/') partes.push_back("/");
  std::size_t i = 0;
  while (i < ruta.size()) {
    std::size_t fin = ruta.find('/', i);
    if (fin == std::string_view::npos) fin = ruta.size();
    std::string_view parte = ruta.substr(i, fin - i);
    if (!parte.empty() && parte != ".") partes.push_back(parte);
    // Steps past the slash; "/a//./b" gives "/", "a", "b".
    i = fin + 1;
  }
  return partes;
}

std::string escapar_patron(std::string_view texto) {
  std::string salida;
  for (char c : texto) {
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      salida += '[';
      salida += c;
      salida += ']';
    } else {
      salida += c;
    }
  }
  return salida;
}

}  // namespace base
