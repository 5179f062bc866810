// The window registry's rules without GTK: path rules, the registry's state, routing of note files
// to windows, window creation with its folder grants, the window commands, and start-up. Over
// 500 lines because they are one state under one lock, and each part reads the others' helpers;
// the GTK side is ventanas_linux.cpp.
#include "ventanas_estado.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "componentes.h"
#include "escritura.h"
#include "porcentajes.h"
#include "primera_nota.h"
#include "utf8.h"

namespace ventanas {

// ---------------------------------------------------------------------------------------------
// Path rules

bool es_absoluta(std::string_view ruta) { return !ruta.empty() && ruta.front() == '/'; }

bool misma_ruta(std::string_view a, std::string_view b) {
  return base::componentes(a) == base::componentes(b);
}

std::string real(const std::string& ruta) {
  if (ruta.empty()) return ruta;
  std::error_code ec;
  std::filesystem::path canonica = std::filesystem::canonical(ruta, ec);
  if (ec) return ruta;
  return canonica.string();
}

bool dentro(std::string_view p, std::string_view f) {
  auto cp = base::componentes(p);
  auto cf = base::componentes(f);
  if (cp.size() <= cf.size()) return false;  // the same path, or shorter
  return std::equal(cf.begin(), cf.end(), cp.begin());
}

std::string padre(std::string_view ruta) {
  std::string_view r = ruta;
  while (r.size() > 1 && r.back() == '/') r.remove_suffix(1);
  std::size_t barra = r.rfind('/');
  if (barra == std::string_view::npos) return std::string(ruta);
  if (r == "/") return std::string(ruta);
  std::string_view p = r.substr(0, barra);
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return "/";
  return std::string(p);
}

bool es_archivo_regular(const std::string& ruta) {
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Registry state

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

namespace {

const Abierto* buscar_real(const std::vector<Abierto>& lista, const std::string& r) {
  for (const auto& a : lista)
    if (misma_ruta(a.real, r)) return &a;
  return nullptr;
}

}  // namespace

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

// ---------------------------------------------------------------------------------------------
// Routing

bool Plataforma::existe(const std::string& etiqueta) {
  auto todas = etiquetas();
  return std::find(todas.begin(), todas.end(), etiqueta) != todas.end();
}

namespace {

void al_frente(Plataforma& p, const std::string& etiqueta) {
  p.desminimizar(etiqueta);
  p.mostrar(etiqueta);
  p.enfocar(etiqueta);
}

void linea_carpeta_fallida(const std::string& error) {
  std::cerr << "No pude abrir la ventana de la carpeta: " << error << std::endl;
}

}  // namespace

bool avisar(Plataforma& p, const std::string& etiqueta) {
  if (!p.existe(etiqueta)) return false;
  p.emitir(etiqueta, kEventoArchivos, nullptr);
  al_frente(p, etiqueta);
  return true;
}

void en_la_principal_como_antes(Ventanas& v, Plataforma& p, const std::string& ruta) {
  p.permitir_archivo(ruta);
  v.con([&](Estado& e) { e.encargar(kPrincipal, ruta); });
  if (!avisar(p, kPrincipal)) crear_principal(p, script_de_primera_nota(v, kPrincipal));
}

void abrir_en_ventana_nueva(Ventanas& v, Plataforma& p, const std::string& ruta) {
  const std::string r = real(ruta);
  const std::string d = padre(r);
  if (misma_ruta(d, r)) return;  // no parent folder
  std::string etiqueta = v.con([&](Estado& e) {
    std::string l = e.nueva_etiqueta(d);
    e.encargar(l, ruta);
    return l;
  });
  if (auto error = crear_ventana_de_carpeta(v, p, etiqueta, d)) {
    linea_carpeta_fallida(*error);
    v.con([&](Estado& e) { e.olvidar(etiqueta); });
    en_la_principal_como_antes(v, p, ruta);
  }
}

Destino llevar(Ventanas& v, Plataforma& p, const std::string& ruta,
               const std::optional<std::string>& caller) {
  leer_principal(v, p);
  for (int pasada = 0; pasada < 8; ++pasada) {
    Decision d = v.con([&](Estado& e) { return e.decidir(ruta, caller); });
    switch (d.tipo) {
      case Decision::Aqui:
        return Destino::aqui;
      case Decision::Otra:
        if (avisar(p, d.etiqueta)) return Destino::otra;
        v.con([&](Estado& e) { e.olvidar(d.etiqueta); });
        continue;
      case Decision::Principal:
        if (avisar(p, kPrincipal) || crear_principal(p, script_de_primera_nota(v, kPrincipal)))
          return Destino::otra;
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
  if (etiqueta == kPrincipal) return v.con([](Estado& e) { return e.principal; });
  return carpeta_de(v, etiqueta);
}

std::optional<std::string> enfocada(Plataforma& p) {
  auto todas = p.etiquetas();
  std::sort(todas.begin(), todas.end());
  for (const auto& l : todas)
    if (p.tiene_foco(l)) return l;
  if (std::find(todas.begin(), todas.end(), kPrincipal) != todas.end()) return std::string(kPrincipal);
  if (!todas.empty()) return todas.front();
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Window creation and folder grants

namespace {

void vestir(Plataforma& p, const std::string& etiqueta) {
  p.tema_oscuro(etiqueta);
  p.material(etiqueta);
}

}  // namespace

std::string script_de_primera_nota(Ventanas& v, const std::string& etiqueta) {
  // The window opens its handed notes in order, the last one on show.
  std::optional<std::string> ruta = v.con([&](Estado& e) -> std::optional<std::string> {
    auto it = e.encargos.find(etiqueta);
    if (it == e.encargos.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
  });
  if (!ruta) return {};
  auto nota = leer_primera_nota(*ruta);
  return nota ? script_primera_nota(*ruta, *nota) : std::string();
}

bool crear_principal(Plataforma& p, const std::string& script_inicial) {
  if (p.existe(kPrincipal)) return true;
  auto def = p.config_principal();
  if (!def) return false;
  if (auto error = p.construir(*def, script_inicial.empty() ? std::nullopt : std::optional(script_inicial))) {
    std::cerr << "No pude abrir la ventana principal: " << *error << std::endl;
    return false;
  }
  vestir(p, kPrincipal);
  return true;
}

std::string script_de_carpeta(const std::string& carpeta) {
  // The path travels as JSON text, never spliced into source: any quote, backslash or line
  // break in a folder name stays data.
  nlohmann::json objeto = {{"carpeta", carpeta}};
  return "window.__TARVO_VENTANA__ = Object.freeze(" + objeto.dump() + ");";
}

std::optional<std::string> crear_ventana_de_carpeta(Ventanas& v, Plataforma& p, const std::string& etiqueta,
                                                    const std::string& carpeta) {
  if (!base::utf8::valido(carpeta)) return std::string("la carpeta no tiene un nombre que se pueda escribir");
  auto def = p.config_principal();
  if (!def) return std::string("falta la configuración de la ventana");
  def->etiqueta = etiqueta;
  def->titulo = nombre(carpeta);

  if (auto junto_a = enfocada(p); junto_a && p.existe(*junto_a)) {
    auto pos = p.posicion_fisica(*junto_a);
    auto escala = p.escala(*junto_a);
    if (pos && escala && *escala > 0) def->posicion = Posicion{pos->x / *escala + 28, pos->y / *escala + 28};
  }

  if (auto error = permitir_carpeta(v, p, etiqueta, carpeta)) return error;
  if (auto error = p.construir(*def, script_de_carpeta(carpeta) + script_de_primera_nota(v, etiqueta)))
    return error;
  vestir(p, etiqueta);
  return std::nullopt;
}

const std::vector<std::string>& permisos_de_carpeta() {
  static const std::vector<std::string> lista = {
      "fs:allow-read-text-file", "fs:allow-write-text-file", "fs:allow-read-file", "fs:allow-write-file",
      "fs:allow-read-dir",       "fs:allow-lstat",           "fs:allow-mkdir",     "fs:allow-exists",
      "fs:allow-remove",         "fs:allow-rename"};
  return lista;
}

std::vector<std::string> alcance_de(const std::string& carpeta) {
  std::vector<std::string> rutas = {carpeta};
  std::string r = real(carpeta);
  if (!misma_ruta(r, carpeta)) rutas.push_back(r);
  std::vector<std::string> patrones;
  for (const auto& ruta : rutas) {
    if (!base::utf8::valido(ruta)) continue;
    std::string e = base::escapar_patron(ruta);
    patrones.push_back(e);
    std::string sin_barra = e;
    while (!sin_barra.empty() && sin_barra.back() == '/') sin_barra.pop_back();
    patrones.push_back(sin_barra + "/**");
  }
  return patrones;
}

std::optional<std::string> permitir_carpeta(Ventanas& v, Plataforma& p, const std::string& etiqueta,
                                            const std::string& carpeta) {
  const std::string clave = etiqueta + std::string(1, '\0') + base::utf8::con_reemplazo(carpeta);
  // The key and its count are taken in one hold, so two grants at once never share an id.
  auto [nueva, cuenta] = v.con([&](Estado& e) {
    bool insertada = e.permisos.insert(clave).second;
    return std::pair<bool, std::size_t>(insertada, e.permisos.size());
  });
  if (!nueva) return std::nullopt;

  std::vector<std::string> permitidos = alcance_de(carpeta);
  std::vector<std::string> adjuntos;
  for (const auto& patron : permitidos)
    if (patron.size() >= 3 && patron.compare(patron.size() - 3, 3, "/**") == 0)
      adjuntos.push_back(patron + "/*_files/**");

  Capacidad c;
  c.id = "carpeta-de-" + etiqueta + "-" + std::to_string(cuenta);
  c.ventana = etiqueta;
  for (const auto& nombre_permiso : permisos_de_carpeta())
    c.permisos.push_back({nombre_permiso, permitidos, {}});
  c.permisos.push_back({"opener:allow-open-path", adjuntos, {}});
  c.carpeta = carpeta;

  if (auto error = p.agregar_capacidad(c)) {
    v.con([&](Estado& e) { e.permisos.erase(clave); });
    return error;
  }
  return std::nullopt;
}

nlohmann::ordered_json a_json(const Capacidad& c) {
  nlohmann::ordered_json permisos = nlohmann::ordered_json::array();
  for (const auto& permiso : c.permisos) {
    nlohmann::ordered_json allow = nlohmann::ordered_json::array();
    for (const auto& patron : permiso.permitidos) allow.push_back({{"path", patron}});
    nlohmann::ordered_json deny = nlohmann::ordered_json::array();
    for (const auto& patron : permiso.negados) deny.push_back({{"path", patron}});
    permisos.push_back({{"identifier", permiso.nombre}, {"allow", allow}, {"deny", deny}});
  }
  return {{"identifier", c.id}, {"windows", {c.ventana}}, {"permissions", permisos}};
}

std::string nombre(const std::string& carpeta) {
  auto partes = base::componentes(carpeta);
  if (!partes.empty()) {
    std::string_view ultima = partes.back();
    if (ultima != "/" && ultima != ".." && base::utf8::valido(ultima)) return std::string(ultima);
  }
  return base::utf8::con_reemplazo(carpeta);
}

// ---------------------------------------------------------------------------------------------
// Window commands

bool tomar(Ventanas& v, const std::string& caller, const std::string& ruta) {
  if (!es_absoluta(ruta)) return true;
  const std::string r = real(ruta);
  return v.con([&](Estado& e) {
    if (e.en_otra(r, caller)) return false;
    e.anotar(caller, ruta);
    return true;
  });
}

Destino reclamar(Ventanas& v, Plataforma& p, const std::string& caller, const std::string& ruta) {
  if (!es_absoluta(ruta)) return Destino::aqui;
  return llevar(v, p, ruta, caller);
}

std::vector<std::string> abiertas(Ventanas& v, const std::string& caller,
                                  const std::vector<std::string>& rutas) {
  constexpr std::size_t kTope = 500;
  std::vector<std::string> lista;
  for (const auto& ruta : rutas) {
    if (lista.size() == kTope) break;
    if (es_absoluta(ruta)) lista.push_back(ruta);
  }
  return v.con([&](Estado& e) {
    if (auto it = e.encargos.find(caller); it != e.encargos.end())
      lista.insert(lista.end(), it->second.begin(), it->second.end());
    std::vector<std::string> ajenos;
    std::vector<Abierto> propios;
    for (const auto& s : lista) {
      std::string r = real(s);
      if (e.en_otra(r, caller)) {
        if (std::find(ajenos.begin(), ajenos.end(), s) == ajenos.end()) ajenos.push_back(s);
      } else if (!buscar_real(propios, r)) {
        propios.push_back({s, r});
      }
    }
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
  std::sort(textos.begin(), textos.end());
  textos.erase(std::unique(textos.begin(), textos.end()), textos.end());
  return textos;
}

std::vector<std::string> opened_files(Ventanas& v, const std::string& caller) {
  return v.con([&](Estado& e) {
    std::vector<std::string> tomados;
    if (auto it = e.encargos.find(caller); it != e.encargos.end()) {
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
  for (const auto& l : todas) p.pedir_cierre(l);
}

namespace {

void escribir(Plataforma& p, const std::optional<std::string>& carpeta) {
  if (auto datos = p.carpeta_datos()) escribir_archivo_principal(*datos, carpeta);
}

}  // namespace

void principal(Ventanas& v, Plataforma& p, const std::string& caller,
               const std::optional<std::string>& dada) {
  std::optional<std::string> carpeta = dada && es_absoluta(*dada) ? dada : std::nullopt;
  if (caller == kPrincipal) {
    bool cambio = v.con([&](Estado& e) {
      e.principal_leida = true;
      if (!carpeta && !e.principal) return false;
      if (carpeta && e.principal && misma_ruta(*carpeta, *e.principal)) return false;
      e.principal = carpeta;
      return true;
    });
    if (cambio) escribir(p, carpeta);
    return;
  }
  leer_principal(v, p);
  if (carpeta && !p.existe(kPrincipal)) {
    bool cambio = v.con([&](Estado& e) {
      if (e.principal) return false;
      e.principal = carpeta;
      return true;
    });
    if (cambio) escribir(p, carpeta);
  }
}

std::optional<std::string> principal_de_texto(std::string_view texto) {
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
  if (v.con([](Estado& e) { return e.principal_leida; })) return;
  std::optional<std::string> leida;
  if (auto datos = p.carpeta_datos()) leida = leer_archivo_principal(*datos);
  v.con([&](Estado& e) {
    if (e.principal_leida) return;
    e.principal_leida = true;
    e.principal = leida;
  });
}

// ---------------------------------------------------------------------------------------------
// Start-up, reopen and files from the desktop

void al_arrancar(Ventanas& v, Plataforma& p) {
  std::vector<std::string> cola = v.con([](Estado& e) {
    e.listo = true;
    return std::exchange(e.cola, {});
  });
  std::erase_if(cola, [](const std::string& r) { return !base::utf8::valido(r); });
  if (cola.empty()) {
    crear_principal(p);
    return;
  }
  for (const auto& ruta : cola) llevar(v, p, ruta, std::nullopt);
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
  for (const auto& ruta : dadas)
    if (es_absoluta(ruta) && es_archivo_regular(ruta) && base::utf8::valido(ruta)) rutas.push_back(ruta);
  if (rutas.empty()) return;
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
