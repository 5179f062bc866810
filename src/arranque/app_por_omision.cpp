/*
 * Tries to make the application the default for each type in kTipos, once per data folder, and
 * records the outcome. una_vez claims the report file, then sets each type through the system that
 * abrir loads and asks which handler is now in place.
 */
#include "app_por_omision.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "escritura.h"

namespace app_por_omision {
namespace {

// Longest handler id the report takes whole; a longer one is reported as none.
constexpr std::size_t kTopeManejador = 255;

bool se_guarda(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

std::string manejador(const std::optional<std::string>& id) {
  if (!id || id->size() > kTopeManejador) return "ninguna";
  std::string limpio;
  // Refused characters are dropped, so "a/b" becomes "ab", and an id made only of them gives empty
  // text.
  for (char c : *id)
    if (se_guarda(c)) limpio.push_back(c);
  return limpio;
}

std::optional<std::string> una_vez(const std::filesystem::path& carpeta, const std::string& bundle_id,
                                   const Abrir& abrir) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  if (ec) return std::nullopt;
  // The report is the once-per-installation mark, so it is made before anything is tried.
  const std::filesystem::path ruta = carpeta / kArchivo;
  // O_EXCL makes the call fail when the file exists, so of two processes starting together only
  // one goes on.
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;

  std::string texto;
  // An empty function is tested first because calling it would throw.
  if (auto sistema = abrir ? abrir() : nullptr) {
    for (const char* tipo : kTipos) {
      const int estado = sistema->poner(tipo, bundle_id);
      const std::string desenlace = estado == 0 ? "puesta" : "no puesta (" + std::to_string(estado) + ")";
      texto += std::string(tipo) + ": " + desenlace + "; macOS dice que la abre " +
               manejador(sistema->cual(tipo)) + "\n";
    }
  } else {
    texto = "macOS no tiene cómo cambiar la app de cada tipo: no se cambió nada\n";
  }
  (void)base::escribir_todo(fd, texto);
  ::close(fd);
  return texto;
}

}  // namespace app_por_omision
