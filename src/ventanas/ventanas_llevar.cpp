// Routing: a note file handed to the window that holds it, to its folder's window, or to the main
// window.
#include <algorithm>
#include <iostream>

#include "ventanas_estado.h"
#include "ventanas_interno.h"

namespace ventanas {

// Fallback built on etiquetas() alone, for platforms without a direct lookup; PlataformaMarco
// overrides it.
bool Plataforma::existe(const std::string& etiqueta) {
  auto todas = etiquetas();
  return std::find(todas.begin(), todas.end(), etiqueta) != todas.end();
}

// Focus comes last so that it goes to a window already restored and shown.
void al_frente(Plataforma& p, const std::string& etiqueta) {
  p.desminimizar(etiqueta);
  p.mostrar(etiqueta);
  p.enfocar(etiqueta);
}

void linea_carpeta_fallida(const std::string& error) {
  std::cerr << "No pude abrir la ventana de la carpeta: " << error << std::endl;
}

// The event carries null, not a path, so the file must already be in the window's encargos. False
// means the window is gone and nothing was sent; the caller then creates it or forgets its label.
bool avisar(Plataforma& p, const std::string& etiqueta) {
  if (!p.existe(etiqueta)) return false;
  p.emitir(etiqueta, kEventoArchivos, nullptr);
  al_frente(p, etiqueta);
  return true;
}

// The grant and the queue entry come before the notice, so the page finds both when it reacts.
void en_la_principal_como_antes(Ventanas& v, Plataforma& p, const std::string& ruta) {
  p.permitir_archivo(ruta);
  v.con([&](Estado& e) { e.encargar(kPrincipal, ruta); });
  if (!avisar(p, kPrincipal)) crear_principal(p, script_de_primera_nota(v, kPrincipal));
}

void abrir_en_ventana_nueva(Ventanas& v, Plataforma& p, const std::string& ruta) {
  const std::string r = real(ruta);
  const std::string d = padre(r);
  if (misma_ruta(d, r)) return;  // no parent folder
  // Label, folder and file are registered under one lock, before the window exists, so its page
  // can find them as it starts.
  std::string etiqueta = v.con([&](Estado& e) {
    std::string l = e.nueva_etiqueta(d);
    e.encargar(l, ruta);
    return l;
  });
  if (auto error = crear_ventana_de_carpeta(v, p, etiqueta, d)) {
    linea_carpeta_fallida(*error);
    // Drops the label's folder, open list and queue; otherwise later files would be routed to a
    // window that was never built.
    v.con([&](Estado& e) { e.olvidar(etiqueta); });
    en_la_principal_como_antes(v, p, ruta);
  }
}

Destino llevar(Ventanas& v, Plataforma& p, const std::string& ruta,
               const std::optional<std::string>& caller) {
  // Must come first, since decidir can pick the main window only when its folder is known.
  leer_principal(v, p);
  // Each pass decides under the lock and acts outside it, so a chosen window may have closed
  // meanwhile; the limit keeps repeated misses from looping forever.
  for (int pasada = 0; pasada < 8; ++pasada) {
    Decision d = v.con([&](Estado& e) { return e.decidir(ruta, caller); });
    switch (d.tipo) {
      case Decision::Aqui:
        return Destino::aqui;
      case Decision::Otra:
        if (avisar(p, d.etiqueta)) return Destino::otra;
        // Forgetting the label stops the next pass from choosing it again: if carpeta-1 and
        // carpeta-2 both hold the file but are gone, the third pass decides without them.
        v.con([&](Estado& e) { e.olvidar(d.etiqueta); });
        continue;
      case Decision::Principal:
        if (avisar(p, kPrincipal) || crear_principal(p, script_de_primera_nota(v, kPrincipal)))
          return Destino::otra;
        // The main window could be neither notified nor created; a desktop file then gets a folder
        // window, while a calling window keeps the file itself.
        v.con([&](Estado& e) { e.olvidar(kPrincipal); });
        if (!caller) {
          abrir_en_ventana_nueva(v, p, ruta);
          return Destino::otra;
        }
        v.con([&](Estado& e) { e.anotar(*caller, ruta); });
        return Destino::aqui;
      case Decision::Nueva:
        // The new window takes its file when its page starts; it gets no event.
        if (auto error = crear_ventana_de_carpeta(v, p, d.etiqueta, d.carpeta)) {
          linea_carpeta_fallida(*error);
          v.con([&](Estado& e) { e.olvidar(d.etiqueta); });
          en_la_principal_como_antes(v, p, ruta);
        }
        return Destino::otra;
      case Decision::Falta:
        return Destino::falta;
    }
  }
  return caller ? Destino::aqui : Destino::otra;
}

std::optional<std::string> carpeta_de(Ventanas& v, const std::string& etiqueta) {
  return v.con([&](Estado& e) -> std::optional<std::string> {
    auto it = e.carpetas.find(etiqueta);
    if (it == e.carpetas.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<std::string> carpeta_de_barra(Ventanas& v, const std::string& etiqueta) {
  // The main folder lives in principal, not in carpetas, where nueva_etiqueta puts the folder
  // windows.
  if (etiqueta == kPrincipal) return v.con([](Estado& e) { return e.principal; });
  return carpeta_de(v, etiqueta);
}

std::optional<std::string> enfocada(Plataforma& p) {
  auto todas = p.etiquetas();
  // Sorting makes the choice independent of the platform's order. With no focus, "main" wins;
  // without it, "carpeta-10" comes before "carpeta-2", as bytes are compared.
  std::sort(todas.begin(), todas.end());
  for (const auto& l : todas)
    if (p.tiene_foco(l)) return l;
  if (std::find(todas.begin(), todas.end(), kPrincipal) != todas.end()) return std::string(kPrincipal);
  if (!todas.empty()) return todas.front();
  return std::nullopt;
}

}  // namespace ventanas
