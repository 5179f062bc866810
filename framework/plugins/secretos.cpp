/*
 * Carries out the secrets plugin's actions on a store that keeps a memory copy in front of an
 * optional service. Reads try the copy first; writes and removals change the copy and then the
 * service. One mutex covers the copy, the flags and the service calls, so operations run one at a
 * time. A failed service call turns memoria_ on, and it stays on.
 */
#include "secretos.h"

#include <cstdio>

namespace plugins::secretos {

namespace {
// A sign-in record is a few kilobytes; anything far larger is not one.
constexpr size_t kValorMaximo = 256 * 1024;
}  // namespace

bool clave_permitida(const std::string& clave) {
  return clave == "qz_auth_session" || clave == "qz_auth_session-code-verifier";
}

// Call with m_ held. The early return keeps the message to one line per run.
void Almacen::pasar_a_memoria() {
  if (memoria_) return;
  memoria_ = true;
  std::fprintf(
      stderr, "No responde un servicio de secretos: la sesión de Tarvo dura mientras la app esté abierta.\n");
}

std::optional<std::string> Almacen::leer(const std::string& clave) {
  std::lock_guard l(m_);
  // A remembered absence counts as a hit too, so a removed or missing key answers nothing without
  // asking the service again.
  if (auto it = copia_.find(clave); it != copia_.end()) return it->second;
  if (memoria_ || !servicio_) return std::nullopt;
  auto v = servicio_->leer(clave);
  // Only the outer optional tells of a failure. Nothing is remembered for the key then, while a
  // plain absence is stored below.
  if (!v) {
    pasar_a_memoria();
    return std::nullopt;
  }
  copia_[clave] = *v;
  if (*v) servicio_uso_ = true;
  return *v;
}

void Almacen::guardar(const std::string& clave, const std::string& valor) {
  std::lock_guard l(m_);
  // The copy is set first, so the value can be read in this run even if the service refuses it.
  copia_[clave] = valor;
  if (memoria_) return;
  if (servicio_ && servicio_->guardar(clave, valor))
    servicio_uso_ = true;
  else
    pasar_a_memoria();
}

bool Almacen::borrar(const std::string& clave) {
  std::lock_guard l(m_);
  // The entry is kept as an absence, not erased: with no entry, leer would ask the service and
  // could bring the old value back.
  copia_[clave] = std::nullopt;
  if (!servicio_) return true;
  // Kept to memory from the start, the service never held this run's values; once it held
  // one, it is asked even after a failure, since it may still keep it for the next start.
  if (memoria_ && !servicio_uso_) return true;
  if (servicio_->borrar(clave)) return true;
  pasar_a_memoria();
  return false;
}

bool Almacen::en_memoria() const {
  std::lock_guard l(m_);
  return memoria_;
}

Respuesta ejecutar(Almacen& almacen, const std::string& accion, const nlohmann::json& args) {
  if (accion != "leer" && accion != "guardar" && accion != "borrar")
    return Respuesta::falla("unknown action");
  if (!args.is_object() || !args.contains("clave") || !args["clave"].is_string())
    return Respuesta::falla("invalid args `clave` for command `secretos|" + accion + "`");
  std::string clave = args["clave"].get<std::string>();
  if (!clave_permitida(clave)) return Respuesta::falla("unknown secret key");
  if (accion == "leer") {
    auto v = almacen.leer(clave);
    return Respuesta::con(v ? nlohmann::json(*v) : nlohmann::json(nullptr));
  }
  if (accion == "borrar") {
    if (!almacen.borrar(clave)) return Respuesta::falla("the secret service did not remove the value");
    return Respuesta::con();
  }
  // The limit counts bytes: 262144 are accepted, one more is refused.
  if (!args.contains("valor") || !args["valor"].is_string() ||
      args["valor"].get_ref<const std::string&>().size() > kValorMaximo)
    return Respuesta::falla("invalid args `valor` for command `secretos|guardar`");
  almacen.guardar(clave, args["valor"].get<std::string>());
  return Respuesta::con();
}

}  // namespace plugins::secretos
