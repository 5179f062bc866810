// The registry's state: which folder each window shows and which note files it holds, and where
// a note file goes. The lock around it is `Ventanas` (ventanas_estado.h); the GTK side is
// ventanas_linux.cpp.
#include "ventanas_estado.h"

#include <string>

#include "ventanas_interno.h"

namespace ventanas {

const char* texto(Destino d) {
  switch (d) {
    case Destino::aqui:
      return "aqui";
    case Destino::otra:
      return "otra";
    case Destino::falta:
      return "falta";
  }
  return "aqui";
}

std::string Estado::nueva_etiqueta(const std::string& carpeta) {
  ++contador;
  std::string etiqueta = "carpeta-" + std::to_string(contador);
  carpetas[etiqueta] = carpeta;
  return etiqueta;
}

const Abierto* buscar_real(const std::vector<Abierto>& lista, const std::string& r) {
  for (const auto& a : lista)
    if (misma_ruta(a.real, r)) return &a;
  return nullptr;
}

void Estado::anotar(const std::string& etiqueta, const std::string& ruta) {
  std::string r = real(ruta);
  auto& lista = abiertos[etiqueta];
  if (!buscar_real(lista, r)) lista.push_back({ruta, r});
}

void Estado::encargar(const std::string& etiqueta, const std::string& ruta) {
  std::string r = real(ruta);
  std::string entregado = ruta;
  auto it = abiertos.find(etiqueta);
  const Abierto* ya = it == abiertos.end() ? nullptr : buscar_real(it->second, r);
  if (ya) {
    entregado = ya->dada;
  } else {
    anotar(etiqueta, ruta);
  }
  encargos[etiqueta].push_back(entregado);
}

void Estado::olvidar(const std::string& etiqueta) {
  carpetas.erase(etiqueta);
  abiertos.erase(etiqueta);
  encargos.erase(etiqueta);
}

bool Estado::en_otra(const std::string& r, const std::string& caller) const {
  for (const auto& [etiqueta, lista] : abiertos)
    if (etiqueta != caller && buscar_real(lista, r)) return true;
  return false;
}

Decision Estado::decidir(const std::string& ruta, const std::optional<std::string>& caller) {
  const std::string r = real(ruta);

  // 1. Already open in another window (std::map iterates labels in byte order).
  for (const auto& [etiqueta, lista] : abiertos) {
    if (caller && etiqueta == *caller) continue;
    if (buscar_real(lista, r)) {
      std::string elegida = etiqueta;
      encargar(elegida, ruta);
      return {Decision::Otra, elegida, {}};
    }
  }

  // 2. Inside the main folder: the main window shows it.
  if ((!caller || *caller != kPrincipal) && principal && dentro(r, real(*principal))) {
    encargar(kPrincipal, ruta);
    return {Decision::Principal, {}, {}};
  }

  // 3./4. The caller's own folder.
  if (caller) {
    auto it = carpetas.find(*caller);
    if (it == carpetas.end()) {
      anotar(*caller, ruta);
      return {Decision::Aqui, {}, {}};
    }
    if (dentro(r, it->second)) {
      anotar(*caller, ruta);
      return {Decision::Aqui, {}, {}};
    }
    if (!es_archivo_regular(r)) return {Decision::Falta, {}, {}};
  }

  // 5. The window of the file's own folder, made when there is none.
  const std::string d = padre(r);
  for (const auto& [etiqueta, carpeta] : carpetas) {
    if (misma_ruta(carpeta, d)) {
      std::string elegida = etiqueta;
      encargar(elegida, ruta);
      return {Decision::Otra, elegida, {}};
    }
  }
  std::string nueva = nueva_etiqueta(d);
  encargar(nueva, ruta);
  return {Decision::Nueva, nueva, d};
}

}  // namespace ventanas
