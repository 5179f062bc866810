// The window commands (they never fail) and the file naming the main folder.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "escritura.h"
#include "utf8.h"
#include "ventanas_estado.h"
#include "ventanas_interno.h"

namespace ventanas {

bool tomar(Ventanas& v, const std::string& caller, const std::string& ruta) {
  // A relative path is allowed but not recorded, so it never blocks another window.
  if (!es_absoluta(ruta)) return true;
  const std::string r = real(ruta);
  // Checking and recording in one hold keeps two windows from both taking the same file.
  return v.con([&](Estado& e) {
    if (e.en_otra(r, caller)) return false;
    e.anotar(caller, ruta);
    return true;
  });
}

Destino reclamar(Ventanas& v, Plataforma& p, const std::string& caller, const std::string& ruta) {
  if (!es_absoluta(ruta)) return Destino::aqui;
  // Passing the caller tells llevar which window asks; paths from the desktop go there with no
  // caller.
  return llevar(v, p, ruta, caller);
}

std::vector<std::string> abiertas(Ventanas& v, const std::string& caller,
                                  const std::vector<std::string>& rutas) {
  constexpr std::size_t kTope = 500;
  std::vector<std::string> lista;
  for (const auto& ruta : rutas) {
    // The cap counts absolute paths only, and the notes handed to the window are added after it,
    // so a long list cannot push them out.
    if (lista.size() == kTope) break;
    if (es_absoluta(ruta)) lista.push_back(ruta);
  }
  return v.con([&](Estado& e) {
    // Handed notes the page has not collected yet are treated as if it had listed them; otherwise
    // replacing its list below would lose them.
    if (auto it = e.encargos.find(caller); it != e.encargos.end())
      lista.insert(lista.end(), it->second.begin(), it->second.end());
    std::vector<std::string> ajenos;
    std::vector<Abierto> propios;
    for (const auto& s : lista) {
      std::string r = real(s);
      if (e.en_otra(r, caller)) {
        // Foreign files are deduplicated by the text given, own files by their resolved path. Two
        // spellings of a foreign file are both reported, while two spellings of an own file leave
        // one entry with the first spelling.
        if (std::find(ajenos.begin(), ajenos.end(), s) == ajenos.end()) ajenos.push_back(s);
      } else if (!buscar_real(propios, r)) {
        propios.push_back({s, r});
      }
    }
    // The list is replaced, not merged: files the page no longer names are released for other
    // windows.
    e.abiertos[caller] = std::move(propios);
    return ajenos;
  });
}

std::vector<std::string> ajenas(Ventanas& v, const std::string& caller) {
  std::vector<std::string> textos = v.con([&](Estado& e) {
    std::vector<std::string> t;
    for (const auto& [etiqueta, lista] : e.abiertos)
      if (etiqueta != caller)
        for (const auto& a : lista) t.push_back(a.dada);
    return t;
  });
  // unique removes only neighbouring repeats, so the sort must come first.
  std::sort(textos.begin(), textos.end());
  textos.erase(std::unique(textos.begin(), textos.end()), textos.end());
  return textos;
}

std::vector<std::string> opened_files(Ventanas& v, const std::string& caller) {
  return v.con([&](Estado& e) {
    std::vector<std::string> tomados;
    if (auto it = e.encargos.find(caller); it != e.encargos.end()) {
      // The entry leaves the registry with its contents, so a second call answers an empty list.
      tomados = std::move(it->second);
      e.encargos.erase(it);
    }
    return tomados;
  });
}

std::size_t otras(Plataforma& p, const std::string& caller) {
  auto todas = p.etiquetas();
  return static_cast<std::size_t>(
      std::count_if(todas.begin(), todas.end(), [&](auto& l) { return l != caller; }));
}

void cerrar_otras(Plataforma& p, const std::string& caller) {
  for (const auto& l : p.etiquetas())
    if (l != caller) p.pedir_cierre(l);
}

void salir(Plataforma& p) {
  auto todas = p.etiquetas();
  if (todas.empty()) {
    p.terminar(0);
    return;
  }
  // These are requests only; with windows open the process is not ended here.
  for (const auto& l : todas) p.pedir_cierre(l);
}

namespace {

void escribir(Plataforma& p, const std::optional<std::string>& carpeta) {
  if (auto datos = p.carpeta_datos()) escribir_archivo_principal(*datos, carpeta);
}

}  // namespace

void principal(Ventanas& v, Plataforma& p, const std::string& caller,
               const std::optional<std::string>& dada) {
  // A relative folder is treated like null: from the main window it clears the remembered folder.
  std::optional<std::string> carpeta = dada && es_absoluta(*dada) ? dada : std::nullopt;
  if (caller == kPrincipal) {
    bool cambio = v.con([&](Estado& e) {
      // What the main window says outranks the file; the mark stops a later leer_principal from
      // overwriting it with the stored value.
      e.principal_leida = true;
      // The answer is whether anything changed, so repeating null or the same folder does not
      // rewrite the file.
      if (!carpeta && !e.principal) return false;
      if (carpeta && e.principal && misma_ruta(*carpeta, *e.principal)) return false;
      e.principal = carpeta;
      return true;
    });
    if (cambio) escribir(p, carpeta);
    return;
  }
  // The stored folder must be loaded first, or it would look unset and the folder given here would
  // replace it.
  leer_principal(v, p);
  if (carpeta && !p.existe(kPrincipal)) {
    bool cambio = v.con([&](Estado& e) {
      // Another window may only fill a gap: if "/a" is remembered, "/b" is ignored.
      if (e.principal) return false;
      e.principal = carpeta;
      return true;
    });
    if (cambio) escribir(p, carpeta);
  }
}

std::optional<std::string> principal_de_texto(std::string_view texto) {
  // The last argument turns exceptions off, so broken text comes back as a discarded value.
  nlohmann::json j = nlohmann::json::parse(texto.begin(), texto.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto it = j.find("carpeta");
  if (it == j.end() || !it->is_string()) return std::nullopt;
  std::string carpeta = it->get<std::string>();
  if (!es_absoluta(carpeta)) return std::nullopt;
  return carpeta;
}

std::string texto_principal(const std::optional<std::string>& carpeta) {
  nlohmann::json j = nlohmann::json::object();
  // dump would throw on invalid UTF-8, so such a folder is stored as null, which reads back as no
  // folder.
  if (carpeta && base::utf8::valido(*carpeta))
    j["carpeta"] = *carpeta;
  else
    j["carpeta"] = nullptr;
  return j.dump();
}

std::optional<std::string> leer_archivo_principal(const std::filesystem::path& carpeta_datos) {
  std::ifstream entrada(carpeta_datos / kArchivoPrincipal, std::ios::binary);
  if (!entrada) return std::nullopt;
  std::ostringstream texto;
  texto << entrada.rdbuf();
  if (entrada.bad()) return std::nullopt;
  return principal_de_texto(texto.str());
}

bool escribir_archivo_principal(const std::filesystem::path& carpeta_datos,
                                const std::optional<std::string>& carpeta) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta_datos, ec);
  if (ec) return false;
  const std::string texto = texto_principal(carpeta);
  // A crash leaves the old file or the new one, never a torn one.
  return base::escribir_atomico((carpeta_datos / kArchivoPrincipal).string(), texto) == 0;
}

void leer_principal(Ventanas& v, Plataforma& p) {
  // The lock is not held while the disk is read, hence the second check below: if another caller
  // set the folder meanwhile, its value stays and the one read here is dropped.
  if (v.con([](Estado& e) { return e.principal_leida; })) return;
  std::optional<std::string> leida;
  if (auto datos = p.carpeta_datos()) leida = leer_archivo_principal(*datos);
  v.con([&](Estado& e) {
    if (e.principal_leida) return;
    // Set even when nothing could be read, so a missing or broken file is not tried again.
    e.principal_leida = true;
    e.principal = leida;
  });
}

}  // namespace ventanas
