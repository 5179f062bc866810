/*
 * Works out how one AI tool run is started and, for codex, what it may read and execute. plan
 * fills in the environment and arguments; when the tool is not codex it returns there, with a
 * direct launch. For codex it builds the argument list once and hands the same list to whichever
 * launcher applies. listas collects the paths from the disk, and seatbelt_profile turns them into
 * rules, which plan must have written in full before it switches to the sandbox program. The path
 * of that program is the state shared between calls, and a mutex guards it.
 */
#include "ia_aislada.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "ai.h"
#include "ia_aislada_bwrap.h"
#include "proceso.h"
#include "utf8.h"

namespace ia_aislada {

// --- Paths, compared by components -------------------------------------------------------------

using ai::componentes;

bool igual(const std::string& a, const std::string& b) { return componentes(a) == componentes(b); }

// `a` starts with `b`: b's components are a prefix of a's.
bool empieza(const std::string& a, const std::string& b) {
  // Whole components are compared, so "/a/bc" does not start with "/a/b". The size test must come
  // first: std::equal reads as many items from `ca` as `cb` holds.
  auto ca = componentes(a), cb = componentes(b);
  return cb.size() <= ca.size() && std::equal(cb.begin(), cb.end(), ca.begin());
}

std::string unir(const std::string& a, const std::string& b) {
  if (!b.empty() && b[0] == '/') return b;
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

// The folder of a path: none for "/" and the empty path, the empty path for a single relative name.
std::optional<std::string> carpeta(const std::string& p) {
  auto c = componentes(p);
  if (c.empty() || (c.size() == 1 && c[0] == "/")) return std::nullopt;
  c.pop_back();
  std::string r;
  // The root component already is a separator, so no second "/" follows it: "/", "usr", "bin"
  // loses "bin" and is rebuilt as "/usr", not "//usr".
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] == "/")
      r = "/";
    else
      r += (r.empty() || r == "/" ? "" : "/") + c[i];
  }
  return r;
}

std::optional<std::string> canonica(const std::string& p) {
  if (p.empty()) return std::nullopt;
  // realpath requires room for PATH_MAX bytes when the caller supplies the buffer.
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

namespace {

// The mirror of empieza: reverse iterators compare from the last component backwards.
bool termina(const std::string& a, const std::string& b) {
  auto ca = componentes(a), cb = componentes(b);
  return cb.size() <= ca.size() && std::equal(cb.rbegin(), cb.rend(), ca.rbegin());
}

std::string nombre(const std::string& p) {
  auto c = componentes(p);
  if (c.empty() || c.back() == "/" || c.back() == "..") return {};
  return c.back();
}

std::optional<std::string> extension(const std::string& p) {
  std::string n = nombre(p);
  auto punto = n.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".codex" has none, while "x.app" gives
  // "app". A final dot gives an empty extension, which differs from none.
  if (punto == std::string::npos || punto == 0) return std::nullopt;
  return n.substr(punto + 1);
}

std::string texto(const std::string& p) { return ai::texto::a_texto(p); }

// The path as passed in, then its canonical form when it differs; as texts or as the bytes.
std::vector<std::string> both(const std::string& p, bool como_texto) {
  auto forma = [&](const std::string& x) { return como_texto ? texto(x) : x; };
  std::vector<std::string> r{forma(p)};
  if (auto c = canonica(p)) {
    std::string t = forma(*c);
    if (t != r[0]) r.push_back(t);
  }
  return r;
}

bool archivo_regular(const std::string& p) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts as one; a folder or a missing path does
  // not.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Paths go inside quoted strings of the profile, where a bare quote would end the string early and
// change the rule. Input is read once, so the added backslashes are not escaped again: a"b becomes
// a\"b.
std::string escapar(const std::string& t) {
  std::string r;
  for (char c : t) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '"')
      r += "\\\"";
    else
      r += c;
  }
  return r;
}

std::string subpath(const std::string& t) { return "(subpath \"" + escapar(t) + "\")"; }
std::string literal(const std::string& t) { return "(literal \"" + escapar(t) + "\")"; }

// Drops a path only when it equals the one kept just before it, so order is preserved and a, a, b,
// a becomes a, b, a.
void colapsar(std::vector<std::string>& v) {
  std::vector<std::string> r;
  for (auto& p : v)
    if (r.empty() || !igual(r.back(), p)) r.push_back(std::move(p));
  v = std::move(r);
}

std::string unir_items(const std::vector<std::string>& items) {
  std::string r;
  for (const auto& i : items) r += (r.empty() ? "" : " ") + i;
  return r;
}

std::mutex sandbox_mutex;
std::string sandbox_ruta = "/usr/bin/sandbox-exec";

// A value that is not valid UTF-8 counts as unset, which lets the caller's fallback apply.
std::optional<std::string> variable_unicode(const char* n) {
  const char* v = std::getenv(n);
  if (v == nullptr || !base::utf8::valido(v)) return std::nullopt;
  return std::string(v);
}

// The name becomes an argument of its own, so a leading "-" is refused: the tool could take it for
// an option. "a-1.2[x]" passes; "-a", "a b" and an empty name do not.
bool modelo_valido(const std::string& m) {
  if (m.empty() || m.size() > 80 || m[0] == '-') return false;
  for (char c : m) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-.:[]_").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string child_path(const std::string& tool, const std::string& home) {
  std::vector<std::string> candidatas;
  if (auto c = carpeta(tool)) candidatas.push_back(*c);
  for (const char* sub : {".npm-global/bin", ".local/bin", "bin", ".codex/bin"})
    candidatas.push_back(unir(home, sub));
  for (const char* s : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"})
    candidatas.push_back(s);
  std::vector<std::string> tomadas;
  for (const auto& c : candidatas) {
    // A tool given as a bare name has an empty folder, and an empty PATH entry would mean the
    // current folder.
    if (componentes(c).empty()) continue;
    bool repetida = false;
    for (const auto& t : tomadas) repetida = repetida || igual(t, c);
    if (!repetida) tomadas.push_back(c);
  }
  std::string r;
  for (const auto& t : tomadas) {
    // PATH has no way to escape ":", so such a folder would be read as two others. The whole
    // result is given up rather than that one entry.
    if (t.find(':') != std::string::npos) return {};
    r += (r.empty() ? "" : ":") + t;
  }
  return texto(r);
}

bool installation_of(const std::string& c, const std::string& h, const std::string& h2,
                     const std::vector<std::string>& protegidas) {
  if (componentes(c).empty()) return false;
  if (igual(c, "/")) return false;
  // A root that holds the home or a protected folder is refused before any rule can accept it,
  // since showing it would show them too. With home "/Users/u", the candidate "/Users" stops here.
  if (empieza(h, c) || empieza(h2, c)) return false;
  for (const auto& p : protegidas)
    if (empieza(p, c)) return false;
  // Outside the home, what passed the refusals above is kept. Inside it, only the three recognised
  // forms below are: the package folder, an app bundle, or .codex/bin.
  if (!empieza(c, h) && !empieza(c, h2)) return true;
  if (termina(c, "@openai/codex")) return true;
  if (extension(c) == "app") return true;
  if (igual(c, unir(unir(h, ".codex"), "bin")) || igual(c, unir(unir(h2, ".codex"), "bin"))) return true;
  return false;
}

Listas listas(const std::string& scratch, const std::string& home, const std::string& codex_home,
              const std::string& tool, bool como_texto) {
  Listas l;
  l.formas = both(scratch, como_texto);
  l.homes_codex = both(codex_home, como_texto);
  // The home's own .codex joins the list even when codex_home points elsewhere, so both end up
  // denied by the profile. Entries already present are skipped.
  for (const auto& t : both(unir(home, ".codex"), como_texto))
    if (std::find(l.homes_codex.begin(), l.homes_codex.end(), t) == l.homes_codex.end())
      l.homes_codex.push_back(t);

  std::string tool_canonico = canonica(tool).value_or(tool);
  std::string raiz;
  std::string tc = texto(tool_canonico);
  auto app = tc.find(".app/Contents/");
  auto ext = extension(tool_canonico);
  auto padre = carpeta(tool_canonico);
  if (app != std::string::npos) {
    // The 4 keeps ".app" itself: "/Applications/X.app/Contents/MacOS/x" gives
    // "/Applications/X.app". The first match is taken, so a bundle nested in another yields the
    // outer one.
    raiz = tc.substr(0, app + 4);
  } else if ((ext == "js" || ext == "mjs" || ext == "cjs") && padre && nombre(*padre) == "bin") {
    // A script in a package's bin needs the files beside that folder, so the root is one level
    // higher: "/opt/p/bin/x.js" gives "/opt/p".
    raiz = carpeta(*padre).value_or(tool_canonico);
  } else {
    raiz = padre.value_or(tool_canonico);
  }
  std::vector<std::string> raices{raiz};
  std::vector<std::string> ejecutables{tool};
  if (!igual(tool_canonico, tool)) ejecutables.push_back(tool_canonico);

  // The programs that start the tool, from its "#!" line.
  int fd = ::open(tool_canonico.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::string cabeza(512, '\0');
    std::size_t leidos = 0;
    // A read may return less than asked or be interrupted, so it repeats until the block is full,
    // the file ends or an error comes. An unreadable file leaves `leidos` at 0 and adds no
    // interpreter.
    while (leidos < cabeza.size()) {
      ssize_t n = ::read(fd, cabeza.data() + leidos, cabeza.size() - leidos);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      leidos += static_cast<std::size_t>(n);
    }
    ::close(fd);
    cabeza.resize(leidos);
    if (base::utf8::valido(cabeza) && cabeza.size() >= 2 && cabeza.compare(0, 2, "#!") == 0) {
      std::u32string u = ai::texto::decodificar(cabeza.substr(2));
      std::vector<std::string> palabras;
      std::size_t i = 0;
      while (i < u.size()) {
        while (i < u.size() && ai::texto::es_blanco(u[i])) ++i;
        std::size_t j = i;
        while (j < u.size() && !ai::texto::es_blanco(u[j])) ++j;
        if (j > i) palabras.push_back(ai::texto::codificar(u.substr(i, j - i)));
        i = j;
      }
      if (!palabras.empty()) {
        const std::string& interprete = palabras[0];
        ejecutables.push_back(interprete);
        std::optional<std::string> programa;
        // env finds its program through PATH, so the search walks the same child_path that plan
        // gives the run. For "#!/usr/bin/env node" the first folder holding a regular file "node"
        // wins.
        if (interprete.size() >= 4 && interprete.compare(interprete.size() - 4, 4, "/env") == 0 &&
            palabras.size() >= 2) {
          std::string camino = child_path(tool, home);
          std::size_t a = 0;
          for (;;) {
            std::size_t b = camino.find(':', a);
            std::string c = camino.substr(a, b == std::string::npos ? std::string::npos : b - a);
            std::string candidato = unir(c, palabras[1]);
            if (archivo_regular(candidato)) {
              programa = candidato;
              break;
            }
            if (b == std::string::npos) break;
            a = b + 1;
          }
        } else {
          programa = interprete;
        }
        if (programa) {
          std::string prog_canonico = canonica(*programa).value_or(*programa);
          // The profile denies reads under /Users, so an interpreter there needs its own
          // installation folder as a root: "/Users/Shared/n/bin/node" gives "/Users/Shared/n". It
          // is still subject to installation_of below.
          if (empieza(prog_canonico, "/Users")) {
            if (auto p1 = carpeta(prog_canonico))
              if (auto p2 = carpeta(*p1)) raices.push_back(*p2);
          }
          ejecutables.push_back(*programa);
          if (!igual(prog_canonico, *programa)) ejecutables.push_back(prog_canonico);
        }
      }
    }
  }

  std::string home_canonico = canonica(home).value_or(home);
  std::vector<std::string> protegidas;
  // Both forms are listed so that installation_of also refuses a root that holds the real folder
  // behind a link.
  for (const char* n : {".codex", ".claude", ".ssh"}) {
    std::string j = unir(home, n);
    protegidas.push_back(j);
    protegidas.push_back(canonica(j).value_or(j));
  }
  for (const auto& r : raices)
    if (installation_of(r, home, home_canonico, protegidas)) l.raices.push_back(r);
  colapsar(l.raices);
  colapsar(ejecutables);
  l.ejecutables = std::move(ejecutables);
  l.protegidas = std::move(protegidas);
  return l;
}

std::string seatbelt_profile(const std::string& scratch, const std::string& home,
                             const std::string& codex_home, const std::string& tool) {
  const Listas l = listas(scratch, home, codex_home, tool, true);
  std::vector<std::string> niega{"(subpath \"/Users\")",       "(subpath \"/tmp\")",
                                 "(subpath \"/private/tmp\")", "(subpath \"/Volumes\")",
                                 "(subpath \"/var/folders\")", "(subpath \"/private/var/folders\")"};
  for (const auto& h : l.homes_codex) niega.push_back(subpath(h));
  std::vector<std::string> permite1;
  for (const auto& f : l.formas) permite1.push_back(subpath(f));
  for (const auto& r : l.raices) permite1.push_back(subpath(texto(r)));
  for (const auto& e : l.ejecutables) permite1.push_back(literal(texto(e)));
  std::vector<std::string> permite2;
  for (const auto& h : l.homes_codex) {
    // The homes are denied whole, and these rules reopen just the allowed entries: a folder with
    // everything below it, a file by its exact path.
    std::string p = escapar(h);
    for (const auto& e : kEntradasCodex)
      permite2.push_back(std::string(e.carpeta ? "(subpath \"" : "(literal \"") + p + "/" + e.nombre + "\")");
  }
  // The scratch folder and codex homes are readable but left out here, so being readable does not
  // by itself make a file there executable.
  std::vector<std::string> ejecutar;
  for (const auto& e : l.ejecutables) ejecutar.push_back(literal(texto(e)));
  for (const auto& r : l.raices) ejecutar.push_back(subpath(texto(r)));

  // The last matching rule decides, so the order carries the meaning: allow everything, deny the
  // private areas, then reopen the listed paths. Moving a deny below its allow would block the
  // tool itself.
  return "(version 1)\n"
         "(allow default)\n"
         "(allow file-read-metadata)\n"
         "(deny file-read-data " +
         unir_items(niega) +
         ")\n"
         "(allow file-read-data " +
         unir_items(permite1) +
         ")\n"
         "(allow file-read-data " +
         unir_items(permite2) +
         ")\n"
         "(deny process-exec)\n"
         "(allow process-exec " +
         unir_items(ejecutar) + ")\n";
}

std::string programa_sandbox() {
  std::lock_guard lk(sandbox_mutex);
  return sandbox_ruta;
}

// Affects plans made afterwards; one that has already taken its copy keeps it.
void fijar_programa_sandbox(std::string ruta) {
  std::lock_guard lk(sandbox_mutex);
  sandbox_ruta = std::move(ruta);
}

Plan plan(bool codex, const std::string& tool, const std::string& scratch, const std::string& home,
          const std::string& codex_home, const std::optional<std::string>& model,
          const std::vector<std::string>& extra) {
  Plan p;
  std::string usuario = variable_unicode("USER").value_or(variable_unicode("USERNAME").value_or(""));
  std::string scratch_texto = texto(scratch);
  // Temporary files are sent to the scratch folder because the codex profile denies the usual
  // places, /tmp and /var/folders.
  p.env = {{"PATH", child_path(tool, home)},
           {"USER", usuario},
           {"LOGNAME", variable_unicode("LOGNAME").value_or(usuario)},
           {"LANG", "en_US.UTF-8"},
           {"TMPDIR", scratch_texto}};
  // A missing or refused model is no error: the option is left out and the tool picks its own.
  bool con_modelo = model && modelo_valido(*model);
  p.cwd = scratch;
  p.program = tool;

  if (!codex) {
    p.env.push_back({"HOME", home});
    // An option and its value are separate elements here, so each pair must stay adjacent.
    p.args = {"-p",
              "--output-format",
              "text",
              "--no-session-persistence",
              "--strict-mcp-config",
              "--tools",
              "",
              "--allowedTools",
              "",
              "--setting-sources",
              "",
              "--settings",
              R"({"hooks":{},"enabledPlugins":{},"disableAllHooks":true})"};
    // `extra` is used in this branch alone; codex runs ignore it.
    p.args.insert(p.args.end(), extra.begin(), extra.end());
    if (con_modelo) {
      p.args.push_back("--model");
      p.args.push_back(*model);
    }
    return p;
  }

  // Codex gets the scratch folder as its home, so its sign-in data has to be located through
  // CODEX_HOME.
  p.env.push_back({"HOME", scratch_texto});
  p.env.push_back({"CODEX_HOME", texto(codex_home)});
  std::string respuesta = unir(scratch, "ultimo.txt");
  p.output_file = respuesta;
  static const char* const kApagados[] = {"--disable", "shell_tool",
                                          "--disable", "unified_exec",
                                          "--disable", "view_image",
                                          "--disable", "apps",
                                          "--disable", "plugins",
                                          "--disable", "image_generation",
                                          "-c",        "web_search=\"disabled\"",
                                          "-c",        "project_doc_max_bytes=0"};
  std::vector<std::string> simples = {"exec",          "--sandbox",
                                      "read-only",     "--skip-git-repo-check",
                                      "--ephemeral",   "--ignore-user-config",
                                      "--ignore-rules"};
  simples.insert(simples.end(), std::begin(kApagados), std::end(kApagados));
  if (con_modelo) {
    simples.push_back("-m");
    simples.push_back(*model);
  }
  // The final "-" makes codex read the prompt from standard input; it is positional and stays
  // last.
  for (const std::string& s : {std::string("-C"), scratch_texto, std::string("--output-last-message"),
                               texto(respuesta), std::string("-")})
    simples.push_back(s);
  p.args = simples;

  // Copied once, so the path checked is also the path launched even if the setting changes
  // meanwhile.
  std::string sandbox = programa_sandbox();
  if (!archivo_regular(sandbox)) {
    // Without that sandbox, bubblewrap confines the run where it works; else the launch is plain.
    if (auto e = encierro_bwrap(scratch, home, codex_home, tool, simples)) {
      // Only the program, arguments and network helper change; environment, working folder and
      // answer file stay as set above.
      p.program = std::move(e->programa);
      p.args = std::move(e->args);
      p.red = std::move(e->red);
    }
    return p;
  }
  std::string perfil = unir(scratch, "perfil.sb");
  std::string contenido = seatbelt_profile(scratch, home, codex_home, tool);
  // Never through a link planted at that name; readable by the owner only.
  int fd = ::open(perfil.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return p;
  bool escrito = proceso::escribir_todo(fd, contenido);
  // close is on the left so that it runs even after a failed write, and its own error counts as a
  // failure too.
  escrito = ::close(fd) == 0 && escrito;
  if (!escrito) return p;
  // Switched only once the profile is complete on disk, because the sandbox program reads it at
  // start. The tool follows the "-f" pair, and its own arguments come after it.
  p.program = sandbox;
  p.args = {"-f", texto(perfil), tool};
  p.args.insert(p.args.end(), simples.begin(), simples.end());
  return p;
}

}  // namespace ia_aislada
