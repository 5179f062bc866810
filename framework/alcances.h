#pragma once
// Permissions of window groups on plugin commands, and the file-system scopes that go with
// them: fixed ones from the manifest plus grants made while the program runs. Pure logic.
//
// A path is inside a scope only when it matches as given (lexically normalised, so ".." cannot
// climb out) AND as resolved (its real path after links). A granted folder is granted in both
// forms, so a notes folder that is itself a link works, while a link inside it that leads
// elsewhere is refused.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "componentes.h"
#include "manifiesto.h"

namespace marco {

// Glob over whole paths: "*" and "?" stay inside one component, "**" as a component spans any
// number of components (none included), "[...]" is a one-character class ("[!...]" negated;
// "[*]", "[?]", "[[]" and "[]]" match that character). Braces and backslashes are ordinary
// characters.
bool coincide_patron(std::string_view patron, std::string_view ruta);

// A pattern that matches exactly this text (metacharacters put in brackets).
using base::escapar_patron;

// "/a/./b//c/../d" -> "/a/b/d". Nothing when the path is not absolute or holds a NUL byte.
std::optional<std::string> normalizar(std::string_view ruta);

// The path with links resolved: the real path of its longest existing ancestor followed by the
// rest, so a file that does not exist yet is judged by where it would be created.
std::string resolver_enlaces(const std::string& normalizada);

// Patterns granting a folder and everything inside it, in its own form and, when it differs,
// through its real path.
std::vector<std::string> patrones_de_carpeta(const std::string& carpeta);

// Patterns granting one file only (literal, no glob), in both forms.
std::vector<std::string> patrones_de_archivo(const std::string& archivo);

// True when the label matches one of the group's window patterns.
bool ventana_en_grupo(const GrupoPermisos& grupo, std::string_view etiqueta);

class Capacidades {
 public:
  explicit Capacidades(const Manifiesto& m);

  // May the window call this plugin command ("fs|read_file")?
  bool permitido(std::string_view etiqueta, std::string_view comando) const;

  // Is the path inside the command's scope for that window (fixed scopes, the global scope and
  // run-time grants)? A denial anywhere wins.
  bool en_alcance(std::string_view etiqueta, std::string_view comando, std::string_view ruta) const;

  // The same test with both forms given: `dada` normalised and `real` resolved by the caller
  // (an action that works on a link in the last place itself resolves only the folders above).
  bool en_alcance_formas(std::string_view etiqueta, std::string_view comando, const std::string& dada,
                         const std::string& real) const;

  // Adds a run-time grant: the windows matching `ventanas` may call `comandos`, each with the
  // allowed path patterns (escape literal text with escapar_patron first).
  void conceder(std::vector<std::string> ventanas, std::vector<std::string> comandos,
                std::vector<std::string> permitir);

  // A folder of the window (a notes folder) below which the page's writes never cross a link:
  // kept in its own form and, when it differs, through its real path.
  void confinar_escrituras(std::string_view etiqueta, const std::string& carpeta);

  // The deepest such folder of the window that holds the normalised path (or is it), in the
  // form that holds it; none when no such folder holds it.
  std::optional<std::string> raiz_de_escritura(std::string_view etiqueta, const std::string& dada) const;

 private:
  std::vector<GrupoPermisos> grupos_;  // the manifest's first, then the grants
  Alcance global_;
  std::vector<std::pair<std::string, std::string>> raices_;  // window, folder
  mutable std::mutex mutex_;
};

}  // namespace marco
