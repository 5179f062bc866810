#pragma once
// The command dispatcher: the one handler of the 25 native commands. It matches the name, reads
// the arguments (inside the task for the asynchronous ones), runs the command inside the
// dispatcher, as a task, or as a task with one job on the blocking pool, and answers the call.
//
// The commands' bodies are reached through `Servicios`, so tests drive the dispatcher with
// fakes; `servicios_reales` wires the real modules.

#include "kelmot_chat.h"
#include "marco.h"
#include "resultado.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
inline constexpr const char* kIaFallo = "La IA no pudo responder. Volvé a intentarlo; tus notas no cambiaron.";
inline constexpr const char* kAcentoInvalido = "El acento no es un color.";

using Rutas = std::vector<std::string>;

// What the commands need. An empty function means the state it stands for is missing: the call
// is then refused with the framework's argument error.
struct Servicios {
  // windows and note folders (first argument: the calling window's label)
  std::function<Rutas(const std::string&)> opened_files;
  std::function<bool(const std::string&, const std::string&)> ventana_tomar;
  std::function<std::string(const std::string&, const std::string&)> ventana_reclamar;
  std::function<Rutas(const std::string&, const Rutas&)> ventana_abiertas;
  std::function<Rutas(const std::string&)> ventana_ajenas;
  std::function<long(const std::string&)> ventana_otras;
  std::function<void(const std::string&)> ventana_cerrar_otras;
  std::function<void(const std::string&, const std::optional<std::string>&)> ventana_principal;
  std::function<Resultado(const std::string&, const std::string&)> notes_folder_allow;
  std::function<Resultado(const std::string&, const std::string&, const std::string&)> trash_entry;
  std::function<Resultado(const std::string&, const std::string&)> reveal_in_finder;
  // accent colour (main thread)
  std::function<void(double, double, double)> aplicar_acento;
  // dictation
  std::function<Resultado(const std::optional<std::string>&)> voice_start;
  std::function<double()> voice_level;
  std::function<void()> voice_cancel;
  std::function<nlohmann::ordered_json()> voice_status;
  std::function<Resultado()> voice_stop;
  // AI tools and chat
  std::function<Resultado(const std::string&)> ai_status;
  std::function<Resultado(const std::string&)> ai_login_start;
  std::function<Resultado()> ai_login_state;
  std::function<Resultado(const std::string&)> ai_login_code;
  std::function<Resultado(const std::string&)> ai_open_login_url;
  std::function<Resultado(const kelmot_chat::ChatRequest&)> kelmot_chat;
  std::function<Resultado(const std::string&)> kelmot_chat_ready;
  std::function<void(const std::string&)> cancelar_chat;  // appends to CANCELLED_IDS

  // Where work runs: the main thread, a task worker, the blocking pool. Each returns false (or a
  // future that throws) when it cannot start the work.
  std::function<bool(std::function<void()>)> en_hilo_principal;
  std::function<bool(std::function<void()>)> tarea;
  std::function<std::future<Resultado>(std::function<Resultado()>)> bloqueante;
};

// The real modules over the running application.
Servicios servicios_reales(marco::Aplicacion& app);

// The AI tools' and the chat's services (status, sign-in, chat, cancel), as the app has them.
void conectar_ia(Servicios& s);

// Handles the call (answering it now or later) and returns true, or returns false for a name
// that is not one of the 25.
bool despachar(const Servicios& s, marco::Llamada& ll);

// The JSON form of a number; not finite gives null.
nlohmann::json numero(double v);
// The shortest form that reads back as the same single-precision value; not finite gives null.
nlohmann::json numero_simple(float v);

}  // namespace comandos
