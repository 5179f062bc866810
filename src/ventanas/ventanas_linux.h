#pragma once
// The window registry's seam over our webview framework: windows by label, events, creation from
// the manifest's "main" definition, run-time file grants and the application-data folder.

#include "ventanas_estado.h"

namespace marco {
class Aplicacion;
class Capacidades;
}  // namespace marco

namespace ventanas {

class PlataformaMarco final : public Plataforma {
 public:
  explicit PlataformaMarco(marco::Aplicacion& app) : app_(app) {}

  std::vector<std::string> etiquetas() override;
  bool existe(const std::string& etiqueta) override;
  bool tiene_foco(const std::string& etiqueta) override;
  bool emitir(const std::string& etiqueta, const std::string& evento, const nlohmann::json& carga) override;
  void desminimizar(const std::string& etiqueta) override;
  void mostrar(const std::string& etiqueta) override;
  void enfocar(const std::string& etiqueta) override;
  void pedir_cierre(const std::string& etiqueta) override;
  void terminar(int codigo) override;
  std::optional<Posicion> posicion_fisica(const std::string& etiqueta) override;
  std::optional<double> escala(const std::string& etiqueta) override;
  std::optional<Definicion> config_principal() override;
  std::optional<std::string> construir(const Definicion& def,
                                       const std::optional<std::string>& script) override;
  void tema_oscuro(const std::string& etiqueta) override;
  void material(const std::string& etiqueta) override;
  std::optional<std::string> agregar_capacidad(const Capacidad& capacidad) override;
  void permitir_archivo(const std::string& ruta) override;
  std::optional<std::filesystem::path> carpeta_datos() override;

 private:
  marco::Aplicacion& app_;
};

// "fs:allow-read-text-file" -> "fs|read_text_file"; "opener:allow-open-path" -> "opener|open_path".
std::string comando_de_permiso(const std::string& permiso);

// Adds a folder grant to the framework's run-time scopes: each permission's command, for the one
// window, with its own path patterns.
void conceder(marco::Capacidades& capacidades, const Capacidad& capacidad);

}  // namespace ventanas
