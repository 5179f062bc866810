// editor_ai_status through the real program: WebKitWebDriver starts tarvo-editor with
// --automation, the page calls window.__TARVO__.invoke and the fake codex on the search path
// answers. Runs under a private X server and session bus (the e2e label).
#include "ai.h"
#include "ayudas.h"
#include "proceso.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

using namespace prueba;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// One HTTP/1.1 request to the driver on 127.0.0.1; the answer's body as JSON (null on failure).
json http(int puerto, const std::string& metodo, const std::string& ruta, const std::string& cuerpo = "") {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<uint16_t>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    close(s);
    return nullptr;
  }
  std::string pedido = metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                       "Content-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) +
                       "\r\n\r\n" + cuerpo;
  proceso::escribir_todo(s, pedido);
  std::string respuesta;
  char buf[8192];
  for (ssize_t n; (n = read(s, buf, sizeof buf)) > 0;) respuesta.append(buf, static_cast<std::size_t>(n));
  close(s);
  auto fin = respuesta.find("\r\n\r\n");
  if (fin == std::string::npos) return nullptr;
  return json::parse(respuesta.substr(fin + 4), nullptr, false);
}

int puerto_libre() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  socklen_t largo = sizeof dir;
  getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo);
  close(s);
  return ntohs(dir.sin_port);
}

TEST(E2eAi, StatusOfAFakeCodexThroughTheRealApp) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  Variable home{"HOME"}, datos{"XDG_DATA_HOME"}, path{"PATH"}, dmabuf{"WEBKIT_DISABLE_DMABUF_RENDERER"};
  CarpetaTemporal casa, bin;
  home.poner(casa.str());
  datos.poner((casa / ".local/share").string());
  path.poner(bin.str() + ":" + path.valor.value_or("/usr/bin:/bin"));
  dmabuf.poner("1");
  herramienta(bin.ruta(), "codex",
              "case \"$1\" in --version) echo 'codex-cli 9.9.9' ;; login) echo 'Logged in using ChatGPT' ;; esac\n");

  int puerto = puerto_libre();
  proceso::Lanzamiento l;
  l.programa = "/usr/bin/WebKitWebDriver";
  l.argumentos = {"--port=" + std::to_string(puerto)};
  l.salida_tuberia = false;
  l.error_tuberia = false;
  l.grupo_propio = true;
  auto driver = proceso::Hijo::lanzar(l);
  ASSERT_TRUE(driver);
  struct Parar {
    proceso::Hijo& h;
    ~Parar() { h.matar(); }
  } parar{*driver};
  ASSERT_TRUE(esperar_hasta([&] { return !http(puerto, "GET", "/status").is_null(); }, 10s));

  json capacidades = {{"capabilities",
                       {{"alwaysMatch",
                         {{"webkitgtk:browserOptions", {{"binary", TARVO_EDITOR}, {"args", {"--automation"}}}}}}}}};
  json sesion = http(puerto, "POST", "/session", capacidades.dump());
  ASSERT_TRUE(sesion.contains("value") && sesion["value"].contains("sessionId")) << sesion.dump();
  std::string id = sesion["value"]["sessionId"];

  auto invocar = [&](const json& args) {
    json script = {{"script",
                    "const done = arguments[arguments.length - 1];"
                    "window.__TARVO__.invoke('editor_ai_status', arguments[0])"
                    ".then(v => done({ok: v}), e => done({error: String(e)}));"},
                   {"args", {args}}};
    return http(puerto, "POST", "/session/" + id + "/execute/async", script.dump())["value"];
  };
  json r = invocar({{"provider", "codex"}});
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(ai::json_compacto(r["ok"]),
            R"({"provider":"codex","installed":true,"authenticated":true,"version":"codex-cli 9.9.9","message":"Conectado en esta computadora"})");
  r = invocar({{"provider", "claude"}});
  EXPECT_EQ(ai::json_compacto(r["ok"]),
            R"({"provider":"claude","installed":false,"authenticated":false,"version":"","message":"No está instalado"})");
  r = invocar(json::object());
  EXPECT_TRUE(r.contains("error")) << r.dump();
  http(puerto, "DELETE", "/session/" + id);
}

}  // namespace
