#pragma once
// The updater and process plugins' work, apart from the framework: find an update at the
// endpoint, download it, check its signature before anything is unpacked, install it by swapping
// the program folder, and start the new copy. One instance per application.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater_ops.h"

namespace plugins {

struct AjustesActualizador {
  std::string endpoint;                          // the update manifest's address
  std::string clave;                             // the minisign public-key file, base64
  std::string version;                           // the running version
  std::optional<std::filesystem::path> carpeta;  // the installed program folder; none when not installed
  // How long a new copy has to show its main window before the update is undone.
  std::chrono::milliseconds plazo_ventana{60000};
};

// The build's settings. Only the test build passes `pruebas` (JSON {"endpoint": "...",
// "clavePublica": "...", "plazoVentanaMs": n}, each key optional), which replaces them; a value
// that cannot be used is reported in `avisos` and the build's value kept.
AjustesActualizador ajustes_actualizador(const std::string& endpoint, const std::string& clave,
                                         const std::string& version, const char* pruebas,
                                         std::vector<std::string>* avisos);

class Actualizador {
 public:
  explicit Actualizador(AjustesActualizador a) : a_(std::move(a)) {}

  // The offer newer than the running version, or none; any failure (network, time limit, bad
  // manifest, no package for this platform) is an error, and so is a copy that is not installed,
  // which asks the endpoint nothing.
  struct Busqueda {
    std::optional<updater::Oferta> oferta;
    std::string error;
  };
  Busqueda buscar(int limite_ms);

  // Downloads the offer of the last search with this version, checks its signature, installs
  // it. Events: {"event": "Started", "data": {"contentLength": n?}}, {"event": "Progress",
  // "data": {"chunkLength": n}}, {"event": "Finished"}. Empty when installed, else the cause.
  using Evento = std::function<void(const nlohmann::json&)>;
  std::string descargar_e_instalar(const std::string& version, const Evento& evento);

  // The two halves of descargar_e_instalar: the download (with its events) keeps the package
  // beside the program folder once its signature holds; the install checks the signature once
  // more and installs it. `cerrar` forgets the offer and removes a download not installed.
  std::string descargar(const std::string& version, const Evento& evento);
  std::string instalar(const std::string& version);
  void cerrar();

  // Starts the installed program as the new copy and waits for it to show its main window
  // (`lanzar`, with the settings' time limit; empty when it did). When it does not after an
  // install, the earlier folder is put back, the failed one removed, and its version is not
  // offered again by this copy. Empty when the new copy came up.
  using Lanzar =
      std::function<std::string(const std::filesystem::path& programa, std::chrono::milliseconds plazo)>;
  std::string relanzar(const Lanzar& lanzar);

  const AjustesActualizador& ajustes() const { return a_; }

 private:
  AjustesActualizador a_;
  std::mutex m_;
  std::optional<updater::Oferta> ultima_;
  std::optional<std::filesystem::path> anterior_;
  std::string instalada_;           // the version installed by this copy, not started yet
  std::set<std::string> fallidas_;  // versions whose new copy did not come up
  // A downloaded package whose signature held, not installed yet.
  struct Descargado {
    std::filesystem::path ruta;
    std::string version;
    std::string firma;  // the .minisig text
  };
  std::optional<Descargado> descargado_;
  bool ocupado_ = false;
  // Frees the busy mark at the end of a download or install.
  struct Libre {
    Actualizador* a;
    ~Libre();
  };
};

}  // namespace plugins
