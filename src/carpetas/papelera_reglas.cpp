/*
 * Decides which entry may go to the Trash and hands it to the mover it was given. trash_entry
 * picks the rules: with a window folder it goes through checked_in_folder_window, which ends in
 * checked_target, and without one straight to checked_target. A refusal, a failed move and an
 * exception all give the same sentence.
 */
#include "papelera_reglas.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "carpetas_rutas.h"

namespace papelera {
namespace {

bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Text before the last "/": "/" itself when that slash is the first character.
std::string padre_textual(const std::string& ruta) {
  // "/n/a.md" gives "/n", "/a.md" gives "/", and a text without a slash gives an empty one.
  size_t barra = ruta.rfind('/');
  if (barra == std::string::npos) return {};
  if (barra == 0) return "/";
  return ruta.substr(0, barra);
}

bool tiene_nulo(std::string_view texto) { return texto.find('\0') != std::string_view::npos; }

}  // namespace

bool is_note(const std::filesystem::path& ruta) {
  std::string nombre(carpetas::ultimo_componente_textual(ruta.native()));
  if (nombre.empty() || nombre == "." || nombre == "..") return false;
  // The last dot decides: "a.txt.MD" is a note, "a.md.bak" is not, and "a." has an empty extension
  // that matches nothing.
  size_t punto = nombre.rfind('.');
  // A name that only begins with a dot (".md") has no extension.
  if (punto == std::string::npos || punto == 0) return false;
  std::string_view ext = std::string_view(nombre).substr(punto + 1);
  return igual_sin_mayusculas(ext, "md") || igual_sin_mayusculas(ext, "markdown") ||
         igual_sin_mayusculas(ext, "txt");
}

std::optional<std::filesystem::path> checked_target(const std::string& path, const std::string& root,
                                                    const std::optional<std::filesystem::path>& home) {
  // The system calls would end the text at a NUL: "<carpeta>/..\0" would name the folder above.
  if (tiene_nulo(path) || tiene_nulo(root)) return std::nullopt;
  // Relative texts would be read against the process's working folder: never the caller's intent.
  if (!carpetas::es_absoluta(root) || !carpetas::es_absoluta(path)) return std::nullopt;

  auto raiz = carpetas::canonica(root);
  if (!raiz || raiz->native() == "/") return std::nullopt;
  std::error_code e;
  if (!std::filesystem::is_directory(*raiz, e)) return std::nullopt;

  if (home) {
    auto casa = carpetas::canonica(*home);
    if (!casa || !carpetas::dentro(*raiz, *casa)) return std::nullopt;
  }

  std::string_view ultimo = carpetas::ultimo_componente_textual(path);
  if (ultimo.empty() || ultimo == "." || ultimo == "..") return std::nullopt;
  // Only the parent is resolved, so links in it are followed before the containment test while a
  // link in the last place stays itself.
  auto padre = carpetas::canonica(padre_textual(path));
  if (!padre) return std::nullopt;
  std::filesystem::path target = *padre / std::string(ultimo);

  if (!carpetas::dentro(target, *raiz)) return std::nullopt;

  struct stat st {};
  // lstat describes the link, not what it points to: a link to a folder is no folder here and
  // passes only if its own name is a note's.
  if (::lstat(target.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) && !is_note(target)) return std::nullopt;
  return target;
}

std::optional<std::filesystem::path> checked_in_folder_window(
    const std::string& path, const std::string& root, const std::filesystem::path& folder,
    const std::optional<std::filesystem::path>& home) {
  if (!carpetas::es_absoluta(root)) return std::nullopt;
  auto raiz = carpetas::canonica(root);
  auto propia = carpetas::canonica(folder);
  // Both sides are canonical, so root and folder may be spelled differently as long as they lead
  // to the same place.
  if (!raiz || !propia || !carpetas::mismo(*raiz, *propia)) return std::nullopt;
  if (home) {
    auto casa = carpetas::canonica(*home);
    if (!casa || carpetas::mismo(*raiz, *casa)) return std::nullopt;
  }
  // No home is passed on, because checked_target would then refuse a window folder outside it.
  return checked_target(path, root, std::nullopt);
}

Resultado trash_entry(const std::string& path, const std::string& root,
                      const std::optional<std::filesystem::path>& carpeta,
                      const std::optional<std::filesystem::path>& home, const MoverAPapelera& mover) {
  try {
    // A missing home must stop here: checked_target takes nullopt as "no home rule" and would skip
    // that test.
    if (!home || tiene_nulo(path) || tiene_nulo(root)) return Resultado::falla(kNoSeBorro);
    auto target =
        carpeta ? checked_in_folder_window(path, root, *carpeta, home) : checked_target(path, root, home);
    if (!target || !mover(*target)) return Resultado::falla(kNoSeBorro);
    return Resultado::ok();
  } catch (...) {
    return Resultado::falla(kNoSeBorro);
  }
}

}  // namespace papelera
