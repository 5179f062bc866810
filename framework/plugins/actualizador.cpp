/*
 * Finds, downloads, checks and installs an update, then starts the new copy and goes back to the
 * earlier folder if that copy fails to appear. An offer stored by a search feeds the download,
 * whose checked package feeds the install, whose earlier folder feeds the restart. One mutex
 * guards this shared state but is released during network, disk and launch work; meanwhile a busy
 * mark turns away a second download, install or restart. Text results are empty on success and
 * hold the cause otherwise.
 */
#include "actualizador.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "descarga.h"
#include "firma.h"
#include "instalacion.h"

namespace plugins {

AjustesActualizador ajustes_actualizador(const std::string& endpoint, const std::string& clave,
                                         const std::string& version, const char* pruebas,
                                         std::vector<std::string>* avisos) {
  AjustesActualizador a{endpoint, clave, version, instalacion::carpeta_propia()};
  if (pruebas == nullptr || *pruebas == '\0') return a;
  // Parsing without exceptions turns malformed text into a discarded value, which is not an object
  // and so takes the same exit as a JSON array or number.
  const auto j = nlohmann::json::parse(pruebas, nullptr, false);
  if (!j.is_object()) {
    if (avisos) avisos->push_back("los ajustes de prueba no son un objeto JSON");
    return a;
  }
  if (j.contains("endpoint")) {
    if (j["endpoint"].is_string() && updater::direccion_permitida(j["endpoint"].get<std::string>()))
      a.endpoint = j["endpoint"].get<std::string>();
    else if (avisos)
      avisos->push_back("endpoint: se usa https, o http solo para esta computadora");
  }
  if (j.contains("clavePublica")) {
    if (j["clavePublica"].is_string() && !j["clavePublica"].get<std::string>().empty())
      a.clave = j["clavePublica"].get<std::string>();
    else if (avisos)
      avisos->push_back("clavePublica: no es un texto");
  }
  // Both ends are checked: 0 is refused and 600000 (ten minutes) is accepted. A value such as 1.5
  // is not an integer, so the default stays.
  if (j.contains("plazoVentanaMs")) {
    if (j["plazoVentanaMs"].is_number_integer() && j["plazoVentanaMs"].get<long long>() > 0 &&
        j["plazoVentanaMs"].get<long long>() <= 600000)
      a.plazo_ventana = std::chrono::milliseconds(j["plazoVentanaMs"].get<long long>());
    else if (avisos)
      avisos->push_back("plazoVentanaMs: un entero de 1 a 600000");
  }
  return a;
}

// An empty result with no error means there is nothing to offer. The mutex is taken only after the
// network answer has been read, so a slow endpoint does not block the other methods.
Actualizador::Busqueda Actualizador::buscar(int limite_ms) {
  // A copy run in place (a build) cannot install an update: it asks nobody.
  if (!a_.carpeta)
    return {std::nullopt, "this copy is not installed (make install): it does not look for updates"};
  std::string cuerpo;
  if (auto e = descarga::texto(a_.endpoint, limite_ms, cuerpo); !e.empty()) return {std::nullopt, e};
  auto m = updater::leer_manifiesto(cuerpo);
  if (!m.oferta) return {std::nullopt, m.error};
  const auto orden = updater::comparar_versiones(m.oferta->version, a_.version);
  if (!orden) return {std::nullopt, "the running version is not a version"};
  // Equal versions count as nothing new: an offer of 1.2.0 to a running 1.2.0 compares as 0 and
  // ends here.
  if (*orden <= 0) return {};
  std::lock_guard<std::mutex> l(m_);
  // A version whose new copy did not come up is not offered again by this copy.
  if (fallidas_.count(m.oferta->version)) return {};
  // Kept because descargar receives only a version and takes the address and signature from this
  // stored offer.
  ultima_ = m.oferta;
  return {m.oferta, {}};
}

std::string Actualizador::descargar(const std::string& version, const Evento& evento) {
  if (!a_.carpeta) return "this copy is not installed (make install): it cannot update itself";
  updater::Oferta oferta;
  {
    // The offer is copied under the lock, so a later search can replace it without changing this
    // download.
    std::lock_guard<std::mutex> l(m_);
    if (!ultima_ || ultima_->version != version) return "no update of that version was found";
    if (ocupado_) return "an update is already being installed";
    ocupado_ = true;
    oferta = *ultima_;
  }
  // Created only after the busy mark was won, so the refusals above never clear another
  // operation's mark. It must also precede the later lock: locals die in reverse order, and its
  // destructor takes the same mutex.
  Libre libre{this};

  // Decoded before the file exists, so a bad signature text leaves nothing to remove.
  const auto texto_firma = firma::desde_base64(oferta.firma);
  if (!texto_firma) return "the signature is not base64";
  const auto carpeta = *a_.carpeta;
  std::string plantilla =
      (carpeta.parent_path() / (instalacion::prefijo_de_restos(carpeta) + "XXXXXX")).string();
  // mkostemp replaces the six X's inside the string, so the real path can be read from it only
  // after this call.
  const int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
  if (fd < 0) return "no room for the download";
  Descargado archivo{plantilla, version, *texto_firma};
  struct Cerrar {
    int fd;
    ~Cerrar() { ::close(fd); }
  } cerrar{fd};

  descarga::Progreso progreso{[&evento](std::optional<std::uint64_t> largo) {
                                nlohmann::json datos = nlohmann::json::object();
                                if (largo) datos["contentLength"] = *largo;
                                evento({{"event", "Started"}, {"data", datos}});
                              },
                              [&evento](std::uint64_t trozo) {
                                evento({{"event", "Progress"}, {"data", {{"chunkLength", trozo}}}});
                              }};
  auto e = descarga::a_archivo(oferta.url, fd, progreso);
  if (e.empty()) {
    // Sent before the signature check, so a listener can see Finished and the call still return an
    // error.
    evento({{"event", "Finished"}});
    // A package whose signature does not hold is never kept.
    e = firma::verificar(a_.clave, archivo.firma, archivo.ruta);
  }
  std::lock_guard<std::mutex> l(m_);
  if (!e.empty()) {
    ::unlink(archivo.ruta.c_str());
    return e;
  }
  // At most one package is kept: an earlier download that was never installed is deleted before
  // its record is replaced.
  if (descargado_) ::unlink(descargado_->ruta.c_str());
  descargado_ = std::move(archivo);
  return {};
}

std::string Actualizador::instalar(const std::string& version) {
  if (!a_.carpeta) return "this copy is not installed (make install): it cannot update itself";
  Descargado archivo;
  {
    std::lock_guard<std::mutex> l(m_);
    if (!descargado_ || descargado_->version != version) return "that version was not downloaded";
    if (ocupado_) return "an update is already being installed";
    ocupado_ = true;
    // The package leaves the shared state here, so a failed install needs a new download before
    // another try.
    archivo = std::move(*descargado_);
    descargado_.reset();
  }
  Libre libre{this};
  // Deletes the package on every way out, whether the install worked or not.
  struct Borrar {
    std::filesystem::path ruta;
    ~Borrar() { ::unlink(ruta.c_str()); }
  } borrar{archivo.ruta};
  // Checked again right before unpacking: the file sat on disk since it was downloaded.
  if (auto e = firma::verificar(a_.clave, archivo.firma, archivo.ruta); !e.empty()) return e;
  auto hecho = updater::instalar(archivo.ruta, *a_.carpeta, version);
  if (!hecho.anterior) return hecho.error;
  std::lock_guard<std::mutex> l(m_);
  // Remembered so that relanzar can go back to this folder if the new copy does not come up.
  anterior_ = hecho.anterior;
  instalada_ = version;
  return {};
}

std::string Actualizador::descargar_e_instalar(const std::string& version, const Evento& evento) {
  // The download must have returned first, because it holds the busy mark that instalar would
  // refuse.
  if (auto e = descargar(version, evento); !e.empty()) return e;
  return instalar(version);
}

void Actualizador::cerrar() {
  std::lock_guard<std::mutex> l(m_);
  // While an operation runs nothing is forgotten, so the offer and any stored package stay as they
  // are.
  if (ocupado_) return;
  if (descargado_) ::unlink(descargado_->ruta.c_str());
  descargado_.reset();
  ultima_.reset();
}

Actualizador::Libre::~Libre() {
  // Takes the mutex itself, so the owner must have released it before this runs.
  std::lock_guard<std::mutex> l(a->m_);
  a->ocupado_ = false;
}

std::string Actualizador::relanzar(const Lanzar& lanzar) {
  if (!a_.carpeta) return "this copy is not installed (make install): it cannot restart itself";
  std::optional<std::filesystem::path> anterior;
  std::string version;
  {
    std::lock_guard<std::mutex> l(m_);
    if (ocupado_) return "an update is being installed";
    ocupado_ = true;
    anterior = anterior_;
    version = instalada_;
  }
  Libre libre{this};
  // Called without the mutex, since it can wait for the whole time limit; the busy mark keeps
  // installs out meanwhile.
  auto e = lanzar(*a_.carpeta / instalacion::kPrograma, a_.plazo_ventana);
  // Without an earlier folder there was no install to undo, so a failed plain restart just reports
  // its cause.
  if (e.empty() || !anterior) return e;
  // The new copy did not come up: the earlier folder goes back in its place and the failed one
  // away, so the next start is this version again.
  std::lock_guard<std::mutex> l(m_);
  // Only a successful undo deletes the folder at this path and forgets it; otherwise both the
  // folder and its record are kept.
  if (updater::deshacer(*a_.carpeta, *anterior)) {
    std::error_code ignorado;
    std::filesystem::remove_all(*anterior, ignorado);
    anterior_.reset();
  }
  // From here buscar answers with no offer for this version, for as long as this object lives.
  if (!version.empty()) fallidas_.insert(version);
  instalada_.clear();
  return e;
}

}  // namespace plugins
