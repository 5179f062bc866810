/*
 * Reads the start of a note from disk and packs it into a script statement for the page.
 * leer_primera_nota filters by extension, reads on to count lines while keeping only the first
 * bytes, then cuts to whole lines and checks the encoding; a failure at any of these steps gives
 * no note. Its result is what script_primera_nota serializes together with the path.
 */
#include "primera_nota.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "utf8.h"

namespace ventanas {

namespace {

bool es_nota(const std::string& ruta) {
  std::string minusculas;
  // Nine bytes are enough because ".markdown", the longest ending, has nine.
  for (char c : ruta.substr(ruta.size() > 9 ? ruta.size() - 9 : 0))
    minusculas += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto termina = [&](std::string_view fin) {
    return minusculas.size() >= fin.size() &&
           minusculas.compare(minusculas.size() - fin.size(), fin.size(), fin) == 0;
  };
  return termina(".md") || termina(".markdown") || termina(".txt");
}

class Archivo {
 public:
  explicit Archivo(const std::string& ruta) : fd_(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~Archivo() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Archivo(const Archivo&) = delete;
  Archivo& operator=(const Archivo&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<PrimeraNota> leer_primera_nota(const std::string& ruta) {
  if (ruta.find('\0') != std::string::npos || !es_nota(ruta)) return std::nullopt;
  Archivo a(ruta);
  struct stat st {};
  // Opened without waiting (a pipe named like a note never holds the start-up), then checked.
  if (a.fd() < 0 || ::fstat(a.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string inicio;
  long saltos = 0;
  std::size_t leidos = 0;
  char buf[64 * 1024];
  while (leidos < kPrimeraNotaConteo) {
    const ssize_t n = ::read(a.fd(), buf, std::min(sizeof buf, kPrimeraNotaConteo - leidos));
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (inicio.size() < kPrimeraNotaMaxima)
      inicio.append(buf, std::min(static_cast<std::size_t>(n), kPrimeraNotaMaxima - inicio.size()));
    saltos += std::count(buf, buf + n, '\n');
    leidos += static_cast<std::size_t>(n);
  }
  // A file of exactly kPrimeraNotaConteo bytes stops the loop before its end is seen, so its line
  // count stays unset.
  const bool entero = leidos < kPrimeraNotaConteo;
  PrimeraNota nota;
  // "a\nb" has one line break and counts as two lines; an empty file counts as one.
  if (entero) nota.lineas = saltos + 1;
  // Whole lines only, unless the note is shorter than the cap.
  if (!entero || leidos > inicio.size()) {
    // A 100 KiB note keeps 64 KiB and is cut at the last line break in them, which also removes a
    // character split by the cap.
    const std::size_t fin = inicio.rfind('\n');
    if (fin == std::string::npos) return std::nullopt;
    inicio.resize(fin);
  }
  if (!base::utf8::valido(inicio)) return std::nullopt;
  nota.texto = std::move(inicio);
  return nota;
}

std::string script_primera_nota(const std::string& ruta, const PrimeraNota& nota) {
  // dump throws on invalid UTF-8, so such a path yields an empty script.
  if (!base::utf8::valido(ruta)) return {};
  nlohmann::json objeto = {{"ruta", ruta}, {"texto", nota.texto}};
  if (nota.lineas) objeto["lineas"] = *nota.lineas;
  // ASCII only: no character of the note can end the script's source early.
  return "window.__TARVO_PRIMERA__ = Object.freeze(" + objeto.dump(-1, ' ', true) + ");";
}

}  // namespace ventanas
