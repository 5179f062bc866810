// Start-up, reopening, and note files handed over by the desktop.
#include <cctype>

#include "porcentajes.h"
#include "utf8.h"
#include "ventanas_estado.h"
#include "ventanas_interno.h"

namespace ventanas {

void al_arrancar(Ventanas& v, Plataforma& p) {
  std::vector<std::string> cola = v.con([](Estado& e) {
    // Setting listo and emptying the queue happen in one hold. A path arriving meanwhile is either
    // in the queue taken here or finds listo set and is routed at once, so none stays behind.
    e.listo = true;
    return std::exchange(e.cola, {});
  });
  std::erase_if(cola, [](const std::string& r) { return !base::utf8::valido(r); });
  if (cola.empty()) {
    crear_principal(p);
    return;
  }
  for (const auto& ruta : cola) llevar(v, p, ruta, std::nullopt);
  // If routing the paths left no window open, the main one is created so that start-up does not
  // end with nothing on screen.
  if (p.etiquetas().empty()) crear_principal(p);
}

using base::porcentajes::empieza_sin_caso;

std::optional<std::string> ruta_de_url(std::string_view url) {
  if (!empieza_sin_caso(url, "file:")) return std::nullopt;
  std::string_view resto = url.substr(5);
  // The query and fragment are not part of the path.
  resto = resto.substr(0, std::min(resto.find('?'), resto.find('#')));
  if (resto.substr(0, 2) == "//") {
    resto.remove_prefix(2);
    std::size_t barra = resto.find('/');
    std::string_view host = resto.substr(0, barra);
    std::string host_min;
    for (char c : host) host_min += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!host_min.empty() && host_min != "localhost") return std::nullopt;
    if (barra == std::string_view::npos) return std::nullopt;
    resto.remove_prefix(barra);
  }
  if (resto.empty() || resto.front() != '/') return std::nullopt;  // an opaque path
  // A broken escape or a NUL byte names no file.
  return base::porcentajes::decodificar(resto);
}

void recibir(Ventanas& v, Plataforma& p, const std::vector<std::string>& urls) {
  std::vector<std::string> rutas;
  for (const auto& url : urls)
    if (auto ruta = ruta_de_url(url)) rutas.push_back(*ruta);
  recibir_rutas(v, p, rutas);
}

void recibir_rutas(Ventanas& v, Plataforma& p, const std::vector<std::string>& dadas) {
  std::vector<std::string> rutas;
  // Relative paths, folders, missing files and invalid UTF-8 are dropped silently, before the lock
  // is taken.
  for (const auto& ruta : dadas)
    if (es_absoluta(ruta) && es_archivo_regular(ruta) && base::utf8::valido(ruta)) rutas.push_back(ruta);
  if (rutas.empty()) return;
  // The test and the append share one hold, the counterpart of the exchange in al_arrancar.
  bool listo = v.con([&](Estado& e) {
    if (e.listo) return true;
    e.cola.insert(e.cola.end(), rutas.begin(), rutas.end());
    return false;
  });
  if (!listo) return;
  for (const auto& ruta : rutas) llevar(v, p, ruta, std::nullopt);
}

void al_reabrir(Plataforma& p, bool hay_visibles) {
  if (!p.existe(kPrincipal)) {
    crear_principal(p);
    return;
  }
  // When some window is already visible, the existing main window is left where it is.
  if (!hay_visibles) al_frente(p, kPrincipal);
}

void mostrar_principal(Plataforma& p) {
  if (!p.existe(kPrincipal)) {
    crear_principal(p);
    return;
  }
  al_frente(p, kPrincipal);
}

void cerrada(Ventanas& v, const std::string& etiqueta) {
  v.con([&](Estado& e) { e.olvidar(etiqueta); });
}

}  // namespace ventanas
