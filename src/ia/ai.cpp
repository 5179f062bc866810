// Finding the AI tools, short bounded checks of them, and their status for the connection panel.
#include "ai.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "proceso.h"

namespace ai {
namespace {

constexpr const char* kNoPudoRevisar = "No se pudo revisar el proveedor";
constexpr const char* kTardo = "El proveedor tardó demasiado en responder";
constexpr const char* kNoDisponible = "Ese proveedor no está disponible";
constexpr std::size_t kTopeTexto = 32000;
constexpr auto kSondeo = std::chrono::milliseconds(40);
// A process that the tool left behind may still hold a pipe after the tool exited; its output is
// waited for this long, then taken as it stands.
constexpr auto kPlazoLectura = std::chrono::milliseconds(2000);

// Keeps unset (nullopt) apart from set but empty, a difference that carpeta_casa and locate rely
// on.
std::optional<std::string> variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The home folder as the tools' folders use it: HOME when set (even empty), else USERPROFILE.
std::optional<std::string> carpeta_casa() {
  if (auto h = variable("HOME")) return h;
  return variable("USERPROFILE");
}

// An empty folder gives the bare piece, so an empty PATH entry turns into a name that stat
// resolves against the current folder.
std::string unir(const std::string& carpeta, const std::string& pieza) {
  if (carpeta.empty()) return pieza;
  if (carpeta.back() == '/') return carpeta + pieza;
  return carpeta + "/" + pieza;
}

// stat follows symbolic links, so a link to a tool counts. Folders carry execute bits too, hence
// the regular-file test; any one of the three execute bits is enough.
bool ejecutable(const std::string& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The first non-blank line, trimmed, cut to 120 characters.
std::string version_de(const std::string& texto) {
  std::size_t i = 0;
  while (i <= texto.size()) {
    std::size_t j = texto.find('\n', i);
    if (j == std::string::npos) j = texto.size();
    std::string linea = texto.substr(i, j - i);
    if (j < texto.size() && !linea.empty() && linea.back() == '\r') linea.pop_back();
    // Decoding first makes the cut count code points, so an accented letter is never split.
    std::u32string u = texto::decodificar(texto::recortar(linea));
    if (!u.empty()) return texto::codificar(u.substr(0, 120));
    if (j == texto.size()) break;
    i = j + 1;
  }
  return {};
}

// A zero exit isn't enough: output such as "Not logged in" still means disconnected, whatever its
// case.
bool conectado_codex(const Acotado& r) {
  if (!r.exito) return false;
  std::string t = texto::minusculas_ascii(r.texto);
  for (const char* s : {"not logged", "logged out", "please log in", "login required"})
    if (t.find(s) != std::string::npos) return false;
  return true;
}

bool conectado_claude(const Acotado& r) {
  if (!r.exito) return false;
  // Parsing starts at the first brace, so a notice printed before the JSON doesn't spoil it. The
  // parser is told not to throw; bad JSON comes back as discarded.
  std::size_t llave = r.texto.find('{');
  std::string desde = llave == std::string::npos ? r.texto : r.texto.substr(llave);
  auto j = nlohmann::json::parse(desde, nullptr, false);
  if (!j.is_discarded() && j.is_object()) {
    auto it = j.find("loggedIn");
    if (it != j.end() && it->is_boolean()) return it->get<bool>();
  }
  // Fallback for output that isn't clean JSON or has no boolean loggedIn. For example,
  // `{"loggedIn": true} done` fails to parse because of the trailing word, but lowercased and
  // without blanks it contains `"loggedin":true` and counts as connected.
  std::string t;
  for (char c : texto::minusculas_ascii(r.texto))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') t.push_back(c);
  return t.find("\"loggedin\":true") != std::string::npos;
}

}  // namespace

std::vector<std::string> componentes(const std::string& p) {
  std::vector<std::string> r;
  if (!p.empty() && p[0] == '/') r.push_back("/");
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string c = p.substr(i, j - i);
    // "/usr//bin/" gives "/", "usr", "bin", and "./codex" keeps its first "."; ".." is kept as
    // written, since links aren't resolved.
    if (!c.empty() && !(c == "." && !(r.empty() && i == 0))) r.push_back(c);
    i = j + 1;
  }
  return r;
}

// The name also picks the executable and its arguments, so callers check it here before calling
// locate.
bool es_proveedor(const std::string& provider) { return provider == "codex" || provider == "claude"; }

const char* nombre_visible(bool codex) { return codex ? "ChatGPT" : "Claude"; }

// Builds the candidates in order of priority, then returns the first that is an executable file.
// Without PATH or a home folder, the system folders are still tried.
std::optional<std::string> locate(const std::string& name) {
  std::vector<std::string> carpetas;
  if (auto path = variable("PATH")) {
    std::size_t i = 0;
    for (;;) {
      std::size_t j = path->find(':', i);
      carpetas.push_back(path->substr(i, j == std::string::npos ? std::string::npos : j - i));
      if (j == std::string::npos) break;
      i = j + 1;
    }
  }
  if (auto casa = carpeta_casa())
    for (const char* sub : {".npm-global/bin", ".local/bin", "bin", ".codex/bin"})
      carpetas.push_back(unir(*casa, sub));
  for (const char* sistema : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}) carpetas.push_back(sistema);

  std::vector<std::string> candidatos;
  std::vector<std::vector<std::string>> vistos;
  for (const auto& c : carpetas) {
    std::string ruta = unir(c, name);
    auto comp = componentes(ruta);
    bool repetido = false;
    for (const auto& v : vistos) repetido = repetido || v == comp;
    // The first spelling wins, which preserves priority: with PATH "/usr/bin/:/usr/bin", only the
    // first entry yields a candidate.
    if (repetido) continue;
    vistos.push_back(std::move(comp));
    candidatos.push_back(std::move(ruta));
  }
  if (name == "codex") {
    candidatos.push_back("/Applications/ChatGPT.app/Contents/Resources/codex");
    if (auto casa = carpeta_casa())
      candidatos.push_back(unir(*casa, "Applications/ChatGPT.app/Contents/Resources/codex"));
  }
  for (const auto& c : candidatos)
    if (ejecutable(c)) return c;
  return std::nullopt;
}

// Launches the tool, drains both pipes, polls until exit or the limit, then joins the texts.
// `error` is set only when the run gave no verdict; a nonzero exit leaves it empty, with `exito`
// false and the text kept for the caller.
Acotado run_bounded(const std::string& program, const std::vector<std::string>& args, std::uint64_t seconds) {
  Acotado r;
  proceso::Lanzamiento l;
  l.programa = program;
  l.argumentos = args;
  auto hijo = proceso::Hijo::lanzar(l);
  if (!hijo) {
    r.error = kNoPudoRevisar;
    return r;
  }
  // The pipes are drained while the tool runs, so a chatty tool never stalls on a full pipe.
  std::optional<proceso::Lector> salida, error;
  try {
    salida.emplace(hijo->tomar_salida(), kTopeTexto, true);
    error.emplace(hijo->tomar_error(), kTopeTexto, true);
  } catch (...) {
    // Without its readers the tool could block on a full pipe, so it is killed rather than left
    // running.
    hijo->matar();
    r.error = kNoPudoRevisar;
    return r;
  }
  const auto inicio = std::chrono::steady_clock::now();
  for (;;) {
    auto estado = hijo->sondear();
    if (estado == proceso::Hijo::Estado::fallo) {
      hijo->matar();
      r.error = kNoPudoRevisar;
      return r;
    }
    if (estado == proceso::Hijo::Estado::termino) break;
    auto pasados =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio);
    // Elapsed time is truncated to whole seconds, so a limit of 4 trips once 4 full seconds have
    // passed. The exit check comes first, so a tool already seen as finished isn't reported as
    // late.
    if (static_cast<std::uint64_t>(pasados.count()) >= seconds) {
      hijo->matar();
      r.error = kTardo;
      return r;
    }
    hijo->esperar_salida(kSondeo);
  }
  hijo->recoger();
  r.exito = hijo->exito();
  // Both reads share one deadline: if the output takes 1.5 s, the error text gets the remaining
  // 0.5 s. Once it has passed, the wait is clamped to zero instead of going negative.
  const auto limite = std::chrono::steady_clock::now() + kPlazoLectura;
  auto resto = [&] {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      limite - std::chrono::steady_clock::now()));
  };
  std::string out = salida->texto(resto());
  std::string err = error->texto(resto());
  if (!out.empty() && !err.empty())
    r.texto = out + "\n" + err;
  else
    r.texto = out.empty() ? err : out;
  // Each text has its own cap, so the two joined could be about twice the limit; this cut restores
  // it without splitting a character.
  r.texto = texto::cortar_bytes(r.texto, kTopeTexto);
  return r;
}

// A missing tool is a successful answer with installed false; failure is kept for an unknown
// provider or a status check that couldn't run.
Resultado provider_status(const std::string& provider, std::uint64_t limite_version,
                          std::uint64_t limite_estado) {
  if (!es_proveedor(provider)) return Resultado::falla(kNoDisponible);
  auto registro = [&](bool instalado, bool conectado, const std::string& version, const char* mensaje) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["provider"] = provider;
    j["installed"] = instalado;
    j["authenticated"] = conectado;
    j["version"] = version;
    j["message"] = mensaje;
    return Resultado::ok(std::move(j));
  };
  auto herramienta = locate(provider);
  if (!herramienta) return registro(false, false, "", "No está instalado");

  std::string version;
  Acotado v = run_bounded(*herramienta, {"--version"}, limite_version);
  // A failed version check only leaves the version empty; the sign-in check still decides the
  // answer.
  if (!v.error) version = version_de(v.texto);

  bool codex = provider == "codex";
  Acotado e = run_bounded(
      *herramienta,
      codex ? std::vector<std::string>{"login", "status"} : std::vector<std::string>{"auth", "status"},
      limite_estado);
  // Only a run without a verdict fails here. A tool that exits with nonzero status goes on and is
  // reported as installed but not connected.
  if (e.error) return Resultado::falla(*e.error);
  bool conectado = codex ? conectado_codex(e) : conectado_claude(e);
  return registro(true, conectado, version,
                  conectado ? "Conectado en esta computadora" : "Falta conectar la cuenta");
}

// The checks run one after the other, so their limits of 4 and 12 seconds add up to 16, besides
// the waits for leftover output.
Resultado provider_status(const std::string& provider) { return provider_status(provider, 4, 12); }

}  // namespace ai
