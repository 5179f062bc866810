// The paths of files dropped from the file manager, from the drag's list of addresses.
#include "soltados.h"

#include "alcances.h"
#include "porcentajes.h"
#include "urls_archivo.h"

namespace marco {

using base::porcentajes::empieza_sin_caso;

// A refused address drops only its own line. The others keep their order, and duplicates stay.
std::vector<std::string> rutas_soltadas(std::string_view lista) {
  std::vector<std::string> rutas;
  while (!lista.empty()) {
    std::size_t fin = lista.find('\n');
    std::string_view linea = lista.substr(0, fin);
    lista = fin == std::string_view::npos ? std::string_view{} : lista.substr(fin + 1);
    while (!linea.empty() && (linea.back() == '\r' || linea.back() == ' ')) linea.remove_suffix(1);
    if (linea.empty() || linea.front() == '#') continue;
    if (!empieza_sin_caso(linea, "file://") || url_de_archivo_ajena(linea)) continue;
    std::string_view resto = linea.substr(7);
    // The host ends at the first slash, so "localhost/a" leaves "/a". Foreign hosts were refused
    // above.
    std::size_t barra = resto.find('/');
    if (barra == std::string_view::npos) continue;
    resto = resto.substr(barra);
    // Cut before decoding, so an encoded "%3F" stays part of the name: "/a%3Fb?x" gives "/a?b".
    resto = resto.substr(0, resto.find_first_of("?#"));
    auto ruta = base::porcentajes::decodificar(resto);
    if (!ruta) continue;
    auto normalizada = normalizar(*ruta);
    // The root is refused, or one drop would stand for the whole file system.
    if (!normalizada || *normalizada == "/") continue;
    rutas.push_back(*normalizada);
  }
  return rutas;
}

}  // namespace marco
