#pragma once
// The secret store of the hosted platform's sign-in (its tokens): the desktop's Secret Service
// (libsecret), shared by every window of the app. When no Secret Service answers, values live in
// this process's memory only, so the sign-in lasts while the app runs. Values are never logged.
//   plugin:secretos|leer    {clave}         -> the value or null
//   plugin:secretos|guardar {clave, valor}  -> null
//   plugin:secretos|borrar  {clave}         -> null; fails when the Secret Service may still hold it
// Only the keys of the sign-in are accepted ("qz_auth_session" and its "-code-verifier").

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "respuesta.h"

namespace plugins::secretos {

// One place that keeps secrets across runs. A failed call answers nullopt / false.
class Servicio {
 public:
  virtual ~Servicio() = default;
  // The value, or an empty optional inside when there is none.
  virtual std::optional<std::optional<std::string>> leer(const std::string& clave) = 0;
  virtual bool guardar(const std::string& clave, const std::string& valor) = 0;
  virtual bool borrar(const std::string& clave) = 0;
};

// The desktop's Secret Service; items carry the attribute "clave" under the schema
// "<identificador>.Sesion".
std::unique_ptr<Servicio> servicio_libsecret(const std::string& identificador);

bool clave_permitida(const std::string& clave);

// The app's store: a copy in memory in front of the service. After the first failure of the
// service it keeps to memory for the rest of the run (one line on standard error says so).
// Thread-safe.
class Almacen {
 public:
  explicit Almacen(std::unique_ptr<Servicio> servicio) : servicio_(std::move(servicio)) {}
  std::optional<std::string> leer(const std::string& clave);
  void guardar(const std::string& clave, const std::string& valor);
  // Gone for this run in any case; false when the service may keep it for the next one.
  bool borrar(const std::string& clave);
  bool en_memoria() const;

 private:
  void pasar_a_memoria();
  mutable std::mutex m_;
  std::unique_ptr<Servicio> servicio_;
  std::map<std::string, std::optional<std::string>> copia_;
  bool memoria_ = false;
  // The service held or took a value in this run, so it may still hold one after it failed.
  bool servicio_uso_ = false;
};

// One action of the plugin.
Respuesta ejecutar(Almacen& almacen, const std::string& accion, const nlohmann::json& args);

}  // namespace plugins::secretos
