/*
 * Keeps window state in plain containers that a test fills before the registry runs and inspects
 * afterwards. Queries are answered from those containers, while commands mostly just append to a
 * log, so asking for focus or a close changes no later answer. Building a window is the exception:
 * it adds the label to the list that the existence check searches. Optional hooks and error values
 * let a test force failures or act in the middle of a call. A second helper supplies real files,
 * folders and links on disk for path handling.
 */
#pragma once
// A fake windowing system for the registry: windows are labels in a list, and every call the
// registry makes is recorded so tests can check what the user would see.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ventanas_estado.h"

struct AppFalsa : ventanas::Plataforma {
  std::vector<std::string> ventanas;  // labels of the windows that exist
  std::set<std::string> con_foco;
  struct Emitido {
    std::string etiqueta, evento;
    nlohmann::json carga;
  };
  std::vector<Emitido> emitidos;
  // One log shared by several calls, so it also keeps their relative order.
  std::vector<std::string> acciones;  // "desminimizar:main", "cerrar:carpeta-1", …
  std::optional<int> salida;
  std::map<std::string, ventanas::Posicion> posiciones;
  std::map<std::string, double> escalas;
  std::optional<ventanas::Definicion> definicion =
      ventanas::Definicion{"main", "Tarvo Kelmot", ventanas::Posicion{40, 50}};
  struct Construida {
    ventanas::Definicion def;
    std::optional<std::string> script;
  };
  std::vector<Construida> construidas;
  // Returning a text makes the construction fail with it; returning nullopt lets it go ahead.
  std::function<std::optional<std::string>(const ventanas::Definicion&)> fallo_al_construir;
  std::vector<ventanas::Capacidad> capacidades;
  std::optional<std::string> fallo_capacidad;
  std::vector<std::string> archivos_permitidos;
  std::optional<std::filesystem::path> datos;
  // Called when the registry asks whether a window exists that does not.
  std::function<void(const std::string&)> al_preguntar_ausente;

  std::vector<std::string> etiquetas() override { return ventanas; }
  // The answer is fixed before the hook runs. If the hook adds the very label being asked about,
  // this call still returns false and only the next one sees the window.
  bool existe(const std::string& l) override {
    bool hay = std::find(ventanas.begin(), ventanas.end(), l) != ventanas.end();
    if (!hay && al_preguntar_ausente) al_preguntar_ausente(l);
    return hay;
  }
  bool tiene_foco(const std::string& l) override { return con_foco.count(l) > 0; }
  // Succeeds even for a label that is not in the window list.
  bool emitir(const std::string& l, const std::string& evento, const nlohmann::json& carga) override {
    emitidos.push_back({l, evento, carga});
    return true;
  }
  void desminimizar(const std::string& l) override { acciones.push_back("desminimizar:" + l); }
  void mostrar(const std::string& l) override { acciones.push_back("mostrar:" + l); }
  void enfocar(const std::string& l) override { acciones.push_back("enfocar:" + l); }
  // Only logs the request: the label stays in the list until the test removes it.
  void pedir_cierre(const std::string& l) override { acciones.push_back("cerrar:" + l); }
  void terminar(int codigo) override { salida = codigo; }
  std::optional<ventanas::Posicion> posicion_fisica(const std::string& l) override {
    auto it = posiciones.find(l);
    if (it == posiciones.end()) return std::nullopt;
    return it->second;
  }
  std::optional<double> escala(const std::string& l) override {
    auto it = escalas.find(l);
    if (it == escalas.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ventanas::Definicion> config_principal() override { return definicion; }
  // Here nullopt means success. A failure returns before anything is recorded, so neither the
  // definition nor the label is left behind.
  std::optional<std::string> construir(const ventanas::Definicion& def,
                                       const std::optional<std::string>& script) override {
    if (fallo_al_construir)
      if (auto e = fallo_al_construir(def)) return e;
    construidas.push_back({def, script});
    ventanas.push_back(def.etiqueta);
    return std::nullopt;
  }
  void tema_oscuro(const std::string& l) override { acciones.push_back("oscuro:" + l); }
  void material(const std::string& l) override { acciones.push_back("material:" + l); }
  std::optional<std::string> agregar_capacidad(const ventanas::Capacidad& c) override {
    if (fallo_capacidad) return fallo_capacidad;
    capacidades.push_back(c);
    return std::nullopt;
  }
  void permitir_archivo(const std::string& ruta) override { archivos_permitidos.push_back(ruta); }
  std::optional<std::filesystem::path> carpeta_datos() override { return datos; }

  // Payloads come back in the order sent, as JSON text, so a string payload a.md is returned with
  // its quotes: "a.md".
  std::vector<std::string> eventos_a(const std::string& l, const std::string& evento) const {
    std::vector<std::string> cargas;
    for (const auto& e : emitidos)
      if (e.etiqueta == l && e.evento == evento) cargas.push_back(e.carga.dump());
    return cargas;
  }
};

// A temporary folder tree, removed at the end of the test.
struct Arbol {
  std::filesystem::path raiz;
  Arbol() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "ventanas-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, hence the mutable string. canonical resolves
    // links in the temporary path itself, so results can be compared with resolved paths.
    raiz = std::filesystem::canonical(mkdtemp(plantilla.data()));
  }
  ~Arbol() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(raiz, ec);
  }
  std::string carpeta(const std::string& rel) const {
    std::filesystem::create_directories(raiz / rel);
    return (raiz / rel).string();
  }
  std::string archivo(const std::string& rel, const std::string& texto = "# nota\n") const {
    std::filesystem::create_directories((raiz / rel).parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned. An existing file is overwritten.
    std::ofstream(raiz / rel) << texto;
    return (raiz / rel).string();
  }
  // The target is stored as given and need not exist; a relative one resolves from the link's own
  // folder, not from the root.
  std::string enlace(const std::string& rel, const std::string& destino) const {
    std::filesystem::create_directories((raiz / rel).parent_path());
    std::filesystem::create_symlink(destino, raiz / rel);
    return (raiz / rel).string();
  }
  // Creates nothing, so it can name a path that does not exist.
  std::string ruta(const std::string& rel) const { return (raiz / rel).string(); }
};
