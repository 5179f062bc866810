#pragma once
// The hand-over of an update between the two copies: the copy that installed the update starts
// the new one and waits for it to say that its main window is on screen; only then is the update
// finished. The word travels through a pipe whose writing end the new copy inherits, named by
// the environment variable kVariable; a new copy that exits, or never says it in time, leaves
// the pipe closed or silent, and the earlier copy takes its folder back.

#include <chrono>
#include <filesystem>
#include <string>

namespace plugins::reemplazo {

inline constexpr const char* kVariable = "TARVO_AVISO_VENTANA";

// ---- the copy that installed the update

// Starts the program as the new copy (GApplication replacement, in a session of its own so it
// outlives this one) and waits up to `plazo` for its word. Empty when the new copy showed its
// main window; otherwise the cause, and a new copy still running has been killed with its
// process group.
std::string lanzar_y_esperar(const std::filesystem::path& programa, std::chrono::milliseconds plazo);

// ---- the new copy

// Takes the pipe this copy was given, if any, out of the environment (and out of reach of the
// processes this one starts). Call once, at the start of the process.
void tomar_aviso();

// True while this copy was started by an update and has not said its word yet.
bool pendiente();

// Says the word: the main window is on screen. Nothing when there is nobody to tell.
void avisar_ventana_mostrada();

}  // namespace plugins::reemplazo
