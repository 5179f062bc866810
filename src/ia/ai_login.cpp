// Signing a tool in: its own sign-in command, watched for the sign-in page address and for a
// refused code, fed the code the user pastes, and opening the sign-in page.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "ai.h"
#include "glib_ptr.h"
#include "proceso.h"
#include "utf8.h"

namespace ai {
namespace {

struct LoginProcess {
  std::string provider;
  proceso::Hijo child;  // holds the standard input's writing end (claude) until released
  std::shared_ptr<LoginOutput> output;
  bool needs_code = false;
};

// LOGIN: at most one sign-in at a time.
std::mutex login_mutex;
std::optional<LoginProcess> login_slot;
// The groups of sign-ins that ended by themselves. What the tool left running in its group (the
// browser that `codex login` opened, for one) is the user's now: it lives on until the app quits,
// and dies with the app when the app dies (each group's guardian sees to that).
std::vector<pid_t> grupos_sueltos;

std::mutex abridor_mutex;
Abridor abridor_actual;

nlohmann::ordered_json estado_login(bool activo, const std::string& provider, bool necesita,
                                    const std::string& url, bool rechazado) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["active"] = activo;
  j["provider"] = provider;
  j["needsCode"] = necesita;
  j["loginUrl"] = url;
  j["codeRejected"] = rechazado;
  return j;
}

void procesar_linea(const std::string& linea, LoginOutput& salida) {
  auto url = direccion_en_linea(linea);
  std::string baja = texto::minusculas_ascii(linea);
  bool rechazo =
      baja.find("invalid code") != std::string::npos || baja.find("incorrect code") != std::string::npos;
  std::lock_guard lk(salida.m);
  if (url && url->size() <= 2048) salida.url = *url;
  if (rechazo) salida.code_rejected = true;
}

}  // namespace

std::optional<std::string> direccion_en_linea(std::string_view linea) {
  std::u32string u = texto::decodificar(linea);
  std::size_t i = 0;
  while (i < u.size()) {
    while (i < u.size() && texto::es_blanco(u[i])) ++i;
    std::size_t j = i;
    while (j < u.size() && !texto::es_blanco(u[j])) ++j;
    if (j > i) {
      std::string pieza = texto::codificar(u.substr(i, j - i));
      if (pieza.size() >= 8 && pieza.compare(0, 8, "https://") == 0) {
        const std::string_view cierre = "\"'),;>]}";
        std::size_t a = 0, b = pieza.size();
        while (a < b && cierre.find(pieza[a]) != std::string_view::npos) ++a;
        while (b > a && cierre.find(pieza[b - 1]) != std::string_view::npos) --b;
        return pieza.substr(a, b - a);
      }
    }
    i = j;
  }
  return std::nullopt;
}

void capture_login_output(int fd, std::shared_ptr<LoginOutput> salida) {
  auto leer = [fd, salida = std::move(salida)] {
    std::string pendiente;
    char buf[8192];
    bool fin = false;
    while (!fin) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fin = true;
        // A last line without a line feed still counts (not after a read error).
        if (n == 0 && !pendiente.empty()) {
          if (!base::utf8::valido(pendiente)) break;
          procesar_linea(pendiente, *salida);
        }
        break;
      }
      pendiente.append(buf, static_cast<std::size_t>(n));
      std::size_t inicio = 0, lf;
      bool cortar = false;
      while ((lf = pendiente.find('\n', inicio)) != std::string::npos) {
        std::string linea = pendiente.substr(inicio, lf - inicio);
        if (!linea.empty() && linea.back() == '\r') linea.pop_back();
        inicio = lf + 1;
        if (!base::utf8::valido(linea)) {
          cortar = true;
          break;
        }
        procesar_linea(linea, *salida);
      }
      if (cortar) break;
      pendiente.erase(0, inicio);
    }
    ::close(fd);
  };
  try {
    std::thread(std::move(leer)).detach();
  } catch (...) {
    ::close(fd);
    throw;
  }
}

Resultado login_start(const std::string& provider) {
  if (!es_proveedor(provider)) return Resultado::falla("Ese proveedor no está disponible");
  auto herramienta = locate(provider);
  if (!herramienta) return Resultado::falla("Primero instalá la aplicación del proveedor");

  bool claude = provider == "claude";
  proceso::Lanzamiento l;
  l.programa = *herramienta;
  l.argumentos = claude ? std::vector<std::string>{"auth", "login"} : std::vector<std::string>{"login"};
  l.entrada_tuberia = claude;
  l.grupo_propio = true;
  auto hijo = proceso::Hijo::lanzar(l);
  if (!hijo) return Resultado::falla("No se pudo abrir el inicio de sesión");

  auto salida = std::make_shared<LoginOutput>();
  try {
    capture_login_output(hijo->tomar_salida(), salida);
    capture_login_output(hijo->tomar_error(), salida);
  } catch (...) {
    hijo->matar();
    return Resultado::falla("No se pudo abrir el inicio de sesión");
  }

  std::lock_guard lk(login_mutex);
  if (login_slot) {
    login_slot->child.matar();
    login_slot.reset();
  }
  login_slot.emplace(LoginProcess{provider, std::move(*hijo), std::move(salida), claude});
  return Resultado::ok();
}

Resultado login_state() {
  std::lock_guard lk(login_mutex);
  if (!login_slot) return Resultado::ok(estado_login(false, "", false, "", false));
  auto estado = login_slot->child.sondear();
  if (estado == proceso::Hijo::Estado::fallo) return Resultado::falla("No se pudo revisar la conexión");
  if (estado == proceso::Hijo::Estado::termino) {
    // No signal: the tool is reaped and its group is left standing.
    if (pid_t grupo = login_slot->child.tomar_grupo(); grupo > 0) grupos_sueltos.push_back(grupo);
    login_slot->child.recoger();
    std::string provider = login_slot->provider;
    login_slot.reset();
    return Resultado::ok(estado_login(false, provider, false, "", false));
  }
  std::string url;
  bool rechazado;
  {
    std::lock_guard lo(login_slot->output->m);
    url = login_slot->output->url;
    rechazado = login_slot->output->code_rejected;
  }
  return Resultado::ok(estado_login(true, login_slot->provider, login_slot->needs_code, url, rechazado));
}

Resultado login_code(const std::string& code) {
  std::string limpio = texto::recortar(code);
  bool forma = !limpio.empty() && limpio.size() <= 512;
  for (char c : limpio) forma = forma && c >= 0x21 && c <= 0x7E;
  if (!forma) return Resultado::falla("Ese código no tiene la forma esperada");

  std::lock_guard lk(login_mutex);
  if (!login_slot) return Resultado::falla("No hay una conexión esperando un código");
  if (!login_slot->needs_code) return Resultado::falla("Este proveedor no pide código");
  {
    std::lock_guard lo(login_slot->output->m);
    login_slot->output->code_rejected = false;
  }
  // The writing end stays open after a code, so a further code can follow a refused one.
  int fd = login_slot->child.entrada();
  bool ok = fd >= 0 && proceso::escribir_todo(fd, limpio + "\n");
  if (!ok) return Resultado::falla("No se pudo entregar el código; probá conectar de nuevo");
  return Resultado::ok();
}

void abort_login() {
  std::lock_guard lk(login_mutex);
  if (login_slot) {
    login_slot->child.matar();
    login_slot.reset();
  }
  for (pid_t grupo : grupos_sueltos) proceso::soltar_grupo(grupo);
  grupos_sueltos.clear();
}

// --- Opening the sign-in page -----------------------------------------------------------------

Abridor abridor_gio() {
  return [](const std::string& url) {
    base::GFallo error;
    return g_app_info_launch_default_for_uri(url.c_str(), nullptr, base::salida(error)) == TRUE;
  };
}

Abridor abridor_programa(std::string programa) {
  return [programa = std::move(programa)](const std::string& url) {
    proceso::Lanzamiento l;
    l.programa = programa;
    l.argumentos = {url};
    l.salida_tuberia = false;
    l.error_tuberia = false;
    auto hijo = proceso::Hijo::lanzar(l);
    if (!hijo) return false;
    // Not waited for by the command, but reaped here so it leaves no zombie.
    pid_t pid = hijo->pid();
    try {
      std::thread([pid] {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (...) {
      hijo->matar();
      return false;
    }
    return true;
  };
}

Abridor fijar_abridor(Abridor abridor) {
  std::lock_guard lk(abridor_mutex);
  return std::exchange(abridor_actual, std::move(abridor));
}

Resultado open_login_url(const std::string& url) {
  bool valida = url.size() >= 8 && url.size() <= 2048 && url.compare(0, 8, "https://") == 0;
  if (valida)
    for (char32_t c : texto::decodificar(url)) valida = valida && !(c <= 0x1F || (c >= 0x7F && c <= 0x9F));
  if (!valida) return Resultado::falla("La dirección de acceso no es válida");
  Abridor abrir;
  {
    std::lock_guard lk(abridor_mutex);
    abrir = abridor_actual ? abridor_actual : abridor_gio();
  }
  if (!abrir(url)) return Resultado::falla("No se pudo abrir la página de acceso");
  return Resultado::ok();
}

}  // namespace ai
