#pragma once
// The command dispatcher: the one handler of the 25 native commands. Each command is one row of
// one table (comandos.cpp): its name, its kind, the keys its arguments must have, and its body.
// The kind alone picks where the body runs: in the dispatcher (Sync), as a task (Tarea), or as a
// task whose body is one job on the blocking pool (Trabajo). Arguments are checked before the
// body runs (inside the task for the asynchronous kinds); the body reads them already checked.
//
// Bodies are reached through `Servicios`, by name, so tests replace any of them with a fake;
// `conectar_cuerpos` puts in the real ones and `servicios_reales` wires the running application.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "marco.h"
#include "resultado.h"

namespace comandos {

enum class Clase { Sync, Tarea, Trabajo };

struct Comando {
  std::string_view nombre;
  Clase clase;
};

// The 25 commands, in the table's order.
const std::vector<Comando>& tabla();

// The command with exactly this name (bytes, case included), or null.
const Comando* buscar(std::string_view nombre);

// Fixed sentences of a failed job.
inline constexpr const char* kPapeleraFallo = "No se pudo mandar a la Papelera. No se borró nada.";
inline constexpr const char* kDictadoFallo = "Falló el dictado local.";
inline constexpr const char* kProveedorFallo = "No se pudo revisar el proveedor";
inline constexpr const char* kIaFallo =
    "La IA no pudo responder. Volvé a intentarlo; tus notas no cambiaron.";
inline constexpr const char* kAcentoInvalido = "El acento no es un color.";

using Rutas = std::vector<std::string>;

struct Servicios;

// One call as its body sees it: the calling window and the arguments, whose keys the table
// already checked (the readers below cannot fail for them).
struct Pedido {
  const std::string& comando;
  const std::string& ventana;
  const nlohmann::json& args;
  const Servicios& servicios;

  std::string texto(const char* clave) const;
  std::optional<std::string> texto_o_nulo(const char* clave) const;  // missing or null: nullopt
  Rutas textos(const char* clave) const;
  // The framework's argument error for a state the application does not have.
  Resultado sin_estado() const;
};

using Cuerpo = std::function<Resultado(const Pedido&)>;

// What the commands need. A command whose body is missing is refused with the framework's
// argument error (its state is missing).
struct Servicios {
  std::unordered_map<std::string_view, Cuerpo> cuerpos;  // by command name
  // The running application, for the bodies over its windows and dictation (null: no such state).
  marco::Aplicacion* app = nullptr;
  // The accent of native panels (main thread).
  std::function<void(double, double, double)> aplicar_acento;

  // Where work runs: the main thread, a task worker, the blocking pool. Each returns false when it
  // cannot start the work; work that was taken but dropped unrun is answered all the same.
  std::function<bool(std::function<void()>)> en_hilo_principal;
  std::function<bool(std::function<void()>)> tarea;
  std::function<bool(std::function<void()>)> bloqueante;
};

// Puts every command's real body into `s` (and the real accent), replacing what was there.
void conectar_cuerpos(Servicios& s);

// The real modules over the running application.
Servicios servicios_reales(marco::Aplicacion& app);

// Handles the call (answering it now or later) and returns true, or returns false for a name
// that is not one of the 25.
bool despachar(const Servicios& s, marco::Llamada& ll);

// The JSON form of a number; not finite gives null.
nlohmann::json numero(double v);
// The shortest form that reads back as the same single-precision value; not finite gives null.
nlohmann::json numero_simple(float v);

}  // namespace comandos
