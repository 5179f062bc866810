#pragma once
// The start of a note a window is opened for, read before the window's page loads: the page draws
// its first screen from it at once, instead of waiting to ask for the note and for the editor.

#include <optional>
#include <string>

namespace ventanas {

struct PrimeraNota {
  std::string texto;           // whole lines from the start, at most kPrimeraNotaMaxima bytes, valid UTF-8
  std::optional<long> lineas;  // the note's line count, when it was counted to the end
};

// Bytes of a note's start handed to the page: several screens of lines.
inline constexpr std::size_t kPrimeraNotaMaxima = 64 * 1024;
// Bytes read at most to count a note's lines.
inline constexpr std::size_t kPrimeraNotaConteo = 16 * 1024 * 1024;

// The start of the note at `ruta`: none for a path that is not a note (".md", ".markdown", ".txt"),
// not a regular file, unreadable or not UTF-8.
std::optional<PrimeraNota> leer_primera_nota(const std::string& ruta);

// The script, run at document start, that hands the page the note's start:
// window.__TARVO_PRIMERA__ = {ruta, texto, lineas}. The values travel as JSON text.
std::string script_primera_nota(const std::string& ruta, const PrimeraNota& nota);

}  // namespace ventanas
