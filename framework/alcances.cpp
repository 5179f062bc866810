/*
 * Decides whether a window, known by its label, may run a command and which paths that command may
 * touch. A path is reduced to an absolute form without dot components, then to the form its
 * symbolic links lead to, and both are matched against glob patterns component by component.
 * Capacidades starts from the manifest's groups and global scope; conceder and confinar_escrituras
 * add to its state later, so one mutex guards the groups and the write roots. A matching deny
 * pattern wins over any allow pattern.
 */
#include "alcances.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace marco {
namespace {

namespace fs = std::filesystem;

// The text before the first slash counts as a component: "/a/b" gives "", "a" and "b", and a
// trailing slash adds an empty last one. Patterns and paths are cut by the same rule, so they can
// be compared index by index.
std::vector<std::string_view> componentes(std::string_view s) {
  std::vector<std::string_view> partes;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    partes.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return partes;
}

// One bracket class at p[i] == '['. Returns the index after it, or npos when unterminated
// (then '[' is an ordinary character).
size_t clase(std::string_view p, size_t i, char c, bool& coincide) {
  size_t k = i + 1;
  bool negada = false;
  if (k < p.size() && (p[k] == '!' || p[k] == '^')) {
    negada = true;
    ++k;
  }
  bool dentro = false;
  // A ']' in first place is a member, not the end, so "[]a]" accepts ']' and 'a'.
  bool primero = true;
  while (k < p.size() && (primero || p[k] != ']')) {
    primero = false;
    char desde = p[k];
    // A '-' right before the closing bracket is an ordinary member: "[a-]" accepts 'a' and '-'.
    if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
      if (c >= desde && c <= p[k + 2]) dentro = true;
      k += 3;
    } else {
      if (c == desde) dentro = true;
      ++k;
    }
  }
  if (k >= p.size()) return std::string_view::npos;
  coincide = dentro != negada;
  return k + 1;
}

// Glob inside one component (no '/').
bool coincide_componente(std::string_view p, std::string_view s) {
  // estrella remembers the last '*' and marca where the text it swallows ends. On a mismatch the
  // star takes one more character and matching resumes just after it. With "*.md" and "a.b.md" the
  // first '.' fits, 'b' then fails against 'm', and the star grows until it covers "a.b".
  size_t pi = 0, si = 0;
  size_t estrella = std::string_view::npos, marca = 0;
  while (si < s.size()) {
    if (pi < p.size()) {
      char pc = p[pi];
      if (pc == '*') {
        estrella = pi++;
        marca = si;
        continue;
      }
      if (pc == '?') {
        ++pi;
        ++si;
        continue;
      }
      if (pc == '[') {
        bool ok = false;
        size_t fin = clase(p, pi, s[si], ok);
        if (fin != std::string_view::npos) {
          if (ok) {
            pi = fin;
            ++si;
            continue;
          }
        } else if (s[si] == '[') {
          ++pi;
          ++si;
          continue;
        }
      } else if (pc == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (estrella == std::string_view::npos) return false;
    pi = estrella + 1;
    si = ++marca;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool coincide_desde(const std::vector<std::string_view>& p, size_t i, const std::vector<std::string_view>& s,
                    size_t j) {
  if (i == p.size()) return j == s.size();
  if (p[i] == "**") {
    for (size_t k = j; k <= s.size(); ++k)
      if (coincide_desde(p, i + 1, s, k)) return true;
    return false;
  }
  if (j == s.size()) return false;
  return coincide_componente(p[i], s[j]) && coincide_desde(p, i + 1, s, j + 1);
}

std::optional<std::string> home_actual() {
  const char* h = std::getenv("HOME");
  if (h == nullptr || h[0] != '/') return std::nullopt;
  return normalizar(h);
}

// "$HOME/..." expands to the home folder, escaped, in its own form and its real form.
std::vector<std::string> expandir(const std::string& patron) {
  if (patron.rfind("$HOME", 0) != 0) return {patron};
  std::string resto = patron.substr(5);
  // Only the whole first component counts as the variable; "$HOMES/x" stays a literal pattern.
  if (!resto.empty() && resto[0] != '/') return {patron};
  auto home = home_actual();
  if (!home) return {};
  // A home of "/" becomes empty, so "$HOME/x" gives "/x" and not "//x", whose extra empty
  // component would match no normalized path.
  std::string base = *home == "/" ? "" : *home;
  std::vector<std::string> r{escapar_patron(base) + resto};
  std::string real = resolver_enlaces(*home);
  if (real != *home) r.push_back(escapar_patron(real == "/" ? "" : real) + resto);
  for (auto& p : r)
    if (p.empty()) p = "/";
  return r;
}

// Patterns are expanded at every check, so a changed HOME or a changed link in it counts from the
// next call.
bool alguno_coincide(const std::vector<std::string>& patrones, const std::string& ruta) {
  for (const auto& p : patrones)
    for (const auto& e : expandir(p))
      if (coincide_patron(e, ruta)) return true;
  return false;
}

}  // namespace

bool coincide_patron(std::string_view patron, std::string_view ruta) {
  return coincide_desde(componentes(patron), 0, componentes(ruta), 0);
}

// Works on the text alone, without touching the disk: "/a//b/./../c" becomes "/a/c", and ".." at
// the root stays at the root. Relative or empty paths and those with a NUL byte give nullopt.
std::optional<std::string> normalizar(std::string_view ruta) {
  if (ruta.empty() || ruta[0] != '/' || ruta.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> pila;
  for (auto parte : componentes(ruta.substr(1))) {
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") {
      if (!pila.empty()) pila.pop_back();
      continue;
    }
    pila.push_back(parte);
  }
  std::string r;
  for (auto p : pila) {
    r += '/';
    r += p;
  }
  return r.empty() ? "/" : r;
}

// Lets a file that is yet to be created have a real form. If "/a/l" links to "/b" and "/a/l/new"
// does not exist, "new" is set aside in resto, "/a/l" resolves to "/b", and the result is
// "/b/new".
std::string resolver_enlaces(const std::string& normalizada) {
  std::error_code ec;
  fs::path p(normalizada);
  fs::path resto;
  // Walk up to the longest ancestor that exists, then resolve it.
  while (true) {
    fs::path real = fs::canonical(p, ec);
    if (!ec) {
      fs::path junto = resto.empty() ? real : real / resto;
      auto n = normalizar(junto.string());
      return n ? *n : normalizada;
    }
    if (!p.has_relative_path()) return normalizada;
    resto = resto.empty() ? p.filename() : p.filename() / resto;
    p = p.parent_path();
  }
}

// Gives the folder and everything below it, in its given form and, if different, its real one.
// Both are needed because en_alcance_formas wants each form of a path allowed.
std::vector<std::string> patrones_de_carpeta(const std::string& carpeta) {
  std::vector<std::string> r;
  auto n = normalizar(carpeta);
  if (!n) return r;
  auto agregar = [&](const std::string& c) {
    std::string e = escapar_patron(c);
    r.push_back(e);
    r.push_back(c == "/" ? "/**" : e + "/**");
  };
  agregar(*n);
  std::string real = resolver_enlaces(*n);
  if (real != *n) agregar(real);
  return r;
}

std::vector<std::string> patrones_de_archivo(const std::string& archivo) {
  std::vector<std::string> r;
  auto n = normalizar(archivo);
  if (!n) return r;
  r.push_back(escapar_patron(*n));
  std::string real = resolver_enlaces(*n);
  if (real != *n) r.push_back(escapar_patron(real));
  return r;
}

// A label holding '/' never matches, since coincide_componente would let '*' run across it.
bool ventana_en_grupo(const GrupoPermisos& grupo, std::string_view etiqueta) {
  for (const auto& v : grupo.ventanas)
    if (coincide_componente(v, etiqueta) && etiqueta.find('/') == std::string_view::npos) return true;
  return false;
}

Capacidades::Capacidades(const Manifiesto& m) : grupos_(m.permisos), global_(m.alcance_global) {}

bool Capacidades::permitido(std::string_view etiqueta, std::string_view comando) const {
  std::lock_guard lock(mutex_);
  for (const auto& g : grupos_) {
    if (!ventana_en_grupo(g, etiqueta)) continue;
    for (const auto& c : g.comandos)
      if (c == comando) return true;
  }
  return false;
}

bool Capacidades::en_alcance(std::string_view etiqueta, std::string_view comando,
                             std::string_view ruta) const {
  auto dada = normalizar(ruta);
  if (!dada) return false;
  return en_alcance_formas(etiqueta, comando, *dada, resolver_enlaces(*dada));
}

// Either form hitting a deny pattern refuses at once, but both forms must be allowed. The two
// permissions may come from different places, such as the global scope for dada and a group for
// real. A link inside an allowed folder that leads outside it is thus refused unless its target is
// allowed too.
bool Capacidades::en_alcance_formas(std::string_view etiqueta, std::string_view comando,
                                    const std::string& dada, const std::string& real) const {
  std::lock_guard lock(mutex_);
  if (alguno_coincide(global_.negar, dada) || alguno_coincide(global_.negar, real)) return false;
  bool dada_ok = alguno_coincide(global_.permitir, dada);
  bool real_ok = alguno_coincide(global_.permitir, real);
  for (const auto& g : grupos_) {
    if (!ventana_en_grupo(g, etiqueta)) continue;
    auto it = g.alcances.find(std::string(comando));
    if (it == g.alcances.end()) continue;
    const Alcance& a = it->second;
    if (alguno_coincide(a.negar, dada) || alguno_coincide(a.negar, real)) return false;
    dada_ok = dada_ok || alguno_coincide(a.permitir, dada);
    real_ok = real_ok || alguno_coincide(a.permitir, real);
  }
  return dada_ok && real_ok;
}

void Capacidades::conceder(std::vector<std::string> ventanas, std::vector<std::string> comandos,
                           std::vector<std::string> permitir) {
  GrupoPermisos g;
  g.id = "concedido";
  g.ventanas = std::move(ventanas);
  // Each command gets the same allow list. This loop has to run before comandos is moved into the
  // group.
  for (const auto& c : comandos) g.alcances[c].permitir = permitir;
  g.comandos = std::move(comandos);
  std::lock_guard lock(mutex_);
  grupos_.push_back(std::move(g));
}

void Capacidades::confinar_escrituras(std::string_view etiqueta, const std::string& carpeta) {
  auto n = normalizar(carpeta);
  if (!n) return;
  std::string real = resolver_enlaces(*n);
  std::lock_guard lock(mutex_);
  // Both forms are kept as roots; when they are equal the search drops the second, as it does for
  // a repeated call.
  for (const auto& forma : {*n, real}) {
    std::pair<std::string, std::string> raiz{std::string(etiqueta), forma};
    if (std::find(raices_.begin(), raices_.end(), raiz) == raices_.end()) raices_.push_back(std::move(raiz));
  }
}

// Expects an already normalized path and compares the label exactly, not as a glob. Of nested
// roots the longest wins: with "/a" and "/a/b", the path "/a/b/c" gives "/a/b".
std::optional<std::string> Capacidades::raiz_de_escritura(std::string_view etiqueta,
                                                          const std::string& dada) const {
  std::lock_guard lock(mutex_);
  std::optional<std::string> mejor;
  for (const auto& [ventana, carpeta] : raices_) {
    if (ventana != etiqueta) continue;
    // The slash check keeps "/a/bc" out of the root "/a/b". The root "/" needs its own case
    // because it already ends in the slash.
    bool dentro = dada == carpeta || carpeta == "/" ||
                  (dada.size() > carpeta.size() && dada.compare(0, carpeta.size(), carpeta) == 0 &&
                   dada[carpeta.size()] == '/');
    if (dentro && (!mejor || carpeta.size() > mejor->size())) mejor = carpeta;
  }
  return mejor;
}

}  // namespace marco
