// Windows for real, under a private X server and session bus: a copy of the application with a
// test page (app_de_prueba) is started with notes on its command line and driven by lines on
// its standard input, keys through xdotool, and a second launch.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

// A child process with its standard input and output on pipes.
class Proceso {
 public:
  explicit Proceso(const std::vector<std::string>& args) {
    int entrada[2], salida[2];
    EXPECT_EQ(pipe2(entrada, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(salida, O_CLOEXEC), 0);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, entrada[0], 0);
    posix_spawn_file_actions_adddup2(&acciones, salida[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &acciones, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&acciones);
    close(entrada[0]);
    close(salida[1]);
    escribir_ = entrada[1];
    leer_ = salida[0];
  }
  ~Proceso() {
    if (escribir_ >= 0) close(escribir_);
    if (pid_ > 0 && !estado_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(leer_);
  }

  void enviar(const std::string& orden) {
    std::string l = orden + "\n";
    ASSERT_EQ(write(escribir_, l.data(), l.size()), ssize_t(l.size()));
  }

  // The first line not seen yet that satisfies `prueba`, waiting up to `espera`.
  std::optional<std::string> esperar(const std::function<bool(const std::string&)>& prueba,
                                     std::chrono::milliseconds espera = std::chrono::seconds(20)) {
    auto limite = Reloj::now() + espera;
    for (;;) {
      for (std::size_t i = 0; i < pendientes_.size(); ++i) {
        if (prueba(pendientes_[i])) {
          std::string l = pendientes_[i];
          pendientes_.erase(pendientes_.begin() + long(i));
          return l;
        }
      }
      auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
      if (resta <= 0) return std::nullopt;
      pollfd p{leer_, POLLIN, 0};
      if (poll(&p, 1, int(resta)) <= 0) continue;
      char buf[4096];
      ssize_t n = read(leer_, buf, sizeof buf);
      if (n <= 0) {
        if (Reloj::now() >= limite) return std::nullopt;
        usleep(20000);
        continue;
      }
      resto_.append(buf, std::size_t(n));
      std::size_t fin;
      while ((fin = resto_.find('\n')) != std::string::npos) {
        pendientes_.push_back(resto_.substr(0, fin));
        resto_.erase(0, fin + 1);
      }
    }
  }
  std::optional<std::string> esperar_prefijo(const std::string& prefijo,
                                             std::chrono::milliseconds espera = std::chrono::seconds(20)) {
    return esperar([&](const std::string& l) { return l.rfind(prefijo, 0) == 0; }, espera);
  }

  // The report of a page: INFORME <label> {"tipo": tipo, "datos": …}; its data, or nothing.
  std::optional<nlohmann::json> informe(const std::string& etiqueta, const std::string& tipo,
                                        std::chrono::milliseconds espera = std::chrono::seconds(20)) {
    const std::string prefijo = "INFORME " + etiqueta + " ";
    auto l = esperar(
        [&](const std::string& s) {
          if (s.rfind(prefijo, 0) != 0) return false;
          auto j = nlohmann::json::parse(s.substr(prefijo.size()), nullptr, false);
          return !j.is_discarded() && j.value("tipo", "") == tipo;
        },
        espera);
    if (!l) return std::nullopt;
    return nlohmann::json::parse(l->substr(prefijo.size()))["datos"];
  }

  // The exit status, waiting up to `espera`; nothing when it is still running.
  std::optional<int> terminar(std::chrono::milliseconds espera) {
    auto limite = Reloj::now() + espera;
    while (!estado_) {
      int s = 0;
      pid_t r = waitpid(pid_, &s, WNOHANG);
      if (r == pid_) {
        estado_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        break;
      }
      if (Reloj::now() >= limite) return std::nullopt;
      usleep(50000);
    }
    return estado_;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int escribir_ = -1, leer_ = -1;
  std::string resto_;
  std::vector<std::string> pendientes_;
  std::optional<int> estado_;
};

int correr(const std::vector<std::string>& args) {
  pid_t pid;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int s = 0;
  waitpid(pid, &s, 0);
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

class VentanasGui : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "sin servidor X";
    std::string plantilla = (fs::temp_directory_path() / "ventanas-gui-XXXXXX").string();
    raiz_ = fs::canonical(mkdtemp(plantilla.data()));
    for (const char* d : {"home", "datos", "cache", "Notas", "Otra", "Tercera"})
      fs::create_directories(raiz_ / d);
    std::ofstream(raiz_ / "Otra" / "a.md") << "# a\n";
    std::ofstream(raiz_ / "Tercera" / "b.md") << "# b\n";
    setenv("HOME", (raiz_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (raiz_ / "datos").c_str(), 1);
    setenv("XDG_CACHE_HOME", (raiz_ / "cache").c_str(), 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // The main folder is known from the previous run.
    fs::create_directories(raiz_ / "datos" / "com.vantrelle.tarvoEditor.PruebaVentanas");
    std::ofstream(raiz_ / "datos" / "com.vantrelle.tarvoEditor.PruebaVentanas" / "carpeta-principal.json")
        << nlohmann::json{{"carpeta", (raiz_ / "Notas").string()}}.dump();
  }
  void TearDown() override {
    std::error_code ec;
    if (!raiz_.empty()) fs::remove_all(raiz_, ec);
  }

  std::string ruta(const std::string& rel) const { return (raiz_ / rel).string(); }

  // Gives the X focus to a window and types keys into it.
  void teclas(Proceso& app, const std::string& etiqueta, const std::string& teclas) {
    app.enviar("xid " + etiqueta);
    auto l = app.esperar_prefijo("XID " + etiqueta + " ");
    ASSERT_TRUE(l);
    std::string xid = l->substr(l->rfind(' ') + 1);
    ASSERT_NE(xid, "0");
    ASSERT_EQ(correr({"xdotool", "windowfocus", "--sync", xid}), 0);
    usleep(200000);
    ASSERT_EQ(correr({"xdotool", "key", "--clearmodifiers", teclas}), 0);
  }

  fs::path raiz_;
};

const std::string kApp = TARVO_APP_DE_PRUEBA;

TEST_F(VentanasGui, NotasDeOtraCarpetaMenuReclamoSegundaCopiaYCierre) {
  Proceso app({kApp, ruta("Otra/a.md")});

  // Only the folder window of that note opens, and its page reads its folder from the global.
  auto lista = app.informe("carpeta-1", "lista");
  ASSERT_TRUE(lista) << "la ventana de la carpeta no informó";
  EXPECT_EQ((*lista)["carpeta"], ruta("Otra"));
  EXPECT_EQ((*lista)["congelado"], true);
  EXPECT_EQ((*lista)["escrito"], false);
  app.enviar("ventanas");
  EXPECT_EQ(app.esperar_prefijo("VENTANAS "), "VENTANAS [\"carpeta-1\"]");

  // The main window, opened from the menu item, has no folder global.
  app.enviar("menu carpeta-principal");
  auto lista_main = app.informe("main", "lista");
  ASSERT_TRUE(lista_main);
  EXPECT_TRUE((*lista_main)["carpeta"].is_null());

  // Ctrl+N reaches the focused window only.
  teclas(app, "carpeta-1", "ctrl+n");
  auto menu1 = app.informe("carpeta-1", "editor-menu");
  ASSERT_TRUE(menu1);
  EXPECT_EQ(*menu1, "new");
  EXPECT_FALSE(app.informe("main", "editor-menu", std::chrono::milliseconds(800)));
  teclas(app, "main", "ctrl+shift+z");
  auto menu2 = app.informe("main", "editor-menu");
  ASSERT_TRUE(menu2);
  EXPECT_EQ(*menu2, "redo");
  EXPECT_FALSE(app.informe("carpeta-1", "editor-menu", std::chrono::milliseconds(800)));

  // The main window claims the note that carpeta-1 holds: "otra", and carpeta-1 is told.
  app.enviar("reclamar main " + ruta("Otra/a.md"));
  auto reclamo = app.informe("main", "reclamar");
  ASSERT_TRUE(reclamo);
  EXPECT_EQ(*reclamo, "otra");
  auto aviso = app.informe("carpeta-1", "editor-open-files");
  ASSERT_TRUE(aviso);
  EXPECT_TRUE(aviso->is_null());

  // A second launch hands its note to the running copy, which opens that note's folder window.
  if (getenv("DBUS_SESSION_BUS_ADDRESS")) {
    Proceso segunda({kApp, ruta("Tercera/b.md")});
    EXPECT_EQ(segunda.terminar(std::chrono::seconds(20)), 0);
    auto lista2 = app.informe("carpeta-2", "lista");
    ASSERT_TRUE(lista2) << "la copia en marcha no recibió la nota";
    EXPECT_EQ((*lista2)["carpeta"], ruta("Tercera"));
  }

  // Closing the windows one by one: the process ends with 0 once the last has gone.
  app.enviar("ventanas");
  auto quedan = app.esperar_prefijo("VENTANAS ");
  ASSERT_TRUE(quedan);
  auto etiquetas = nlohmann::json::parse(quedan->substr(9));
  for (const auto& e : etiquetas) {
    EXPECT_EQ(app.terminar(std::chrono::milliseconds(0)), std::nullopt) << "terminó antes de cerrar " << e;
    app.enviar("cerrar " + e.get<std::string>());
    usleep(300000);
  }
  EXPECT_EQ(app.terminar(std::chrono::seconds(15)), 0);
}

TEST_F(VentanasGui, CtrlQCierraTodasLasVentanas) {
  Proceso app({kApp, ruta("Otra/a.md")});
  ASSERT_TRUE(app.informe("carpeta-1", "lista"));
  app.enviar("menu carpeta-principal");
  ASSERT_TRUE(app.informe("main", "lista"));
  teclas(app, "carpeta-1", "ctrl+q");
  // "quit" is the application's own item: no page gets it as a menu event.
  EXPECT_FALSE(app.informe("carpeta-1", "editor-menu", std::chrono::milliseconds(300)));
  EXPECT_EQ(app.terminar(std::chrono::seconds(15)), 0);
}

TEST_F(VentanasGui, SegundaCopiaSinArchivosReabreLaPrincipal) {
  if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "sin bus de sesión no hay una sola copia";
  Proceso app({kApp, ruta("Otra/a.md")});
  ASSERT_TRUE(app.informe("carpeta-1", "lista"));
  // No main window yet: a launch without files makes it.
  Proceso segunda({kApp});
  EXPECT_EQ(segunda.terminar(std::chrono::seconds(20)), 0);
  ASSERT_TRUE(app.informe("main", "lista"));
  // With a window visible, another launch changes nothing.
  Proceso tercera({kApp});
  EXPECT_EQ(tercera.terminar(std::chrono::seconds(20)), 0);
  app.enviar("ventanas");
  EXPECT_EQ(app.esperar_prefijo("VENTANAS "), "VENTANAS [\"carpeta-1\",\"main\"]");
}

TEST_F(VentanasGui, UnaCopiaNuevaReemplazaALaVieja) {
  if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "sin bus de sesión";
  Proceso vieja({kApp});
  ASSERT_TRUE(vieja.informe("main", "lista"));
  // The newer copy takes the unique name; the old one runs the normal quit and ends with 0.
  Proceso nueva({kApp, "--gapplication-replace"});
  EXPECT_TRUE(vieja.esperar_prefijo("SALIDA", std::chrono::seconds(20)));
  EXPECT_EQ(vieja.terminar(std::chrono::seconds(20)), 0);
  ASSERT_TRUE(nueva.informe("main", "lista"));
  kill(nueva.pid(), SIGTERM);
  EXPECT_EQ(nueva.terminar(std::chrono::seconds(20)), 0);
}

TEST_F(VentanasGui, SigtermCierraComoElMenu) {
  Proceso app({kApp});
  auto lista = app.informe("main", "lista");
  ASSERT_TRUE(lista) << "la ventana principal no informó";
  EXPECT_TRUE((*lista)["carpeta"].is_null());
  kill(app.pid(), SIGTERM);
  EXPECT_TRUE(app.esperar_prefijo("SALIDA", std::chrono::seconds(15)));
  EXPECT_EQ(app.terminar(std::chrono::seconds(15)), 0);
}

// A folder window's grant is its own folder: naming another one (the home folder here) in the
// notes-folder command is refused, and the home's files stay out of its reach.
TEST_F(VentanasGui, UnaVentanaDeCarpetaNoAgrandaSuPermiso) {
  std::ofstream(raiz_ / "home" / ".bashrc") << "original\n";
  std::ofstream(raiz_ / "home" / "secreto.md") << "secreto\n";
  Proceso app({kApp, ruta("Otra/a.md")});
  std::string etiqueta;
  for (int i = 0; i < 8 && etiqueta.empty(); ++i) {
    auto l = app.esperar_prefijo("INFORME ");
    ASSERT_TRUE(l) << "ninguna ventana informó";
    auto j = nlohmann::json::parse(l->substr(l->find(' ', 8) + 1), nullptr, false);
    if (j.is_object() && j.value("tipo", "") == "lista" && j["datos"]["carpeta"].is_string())
      etiqueta = l->substr(8, l->find(' ', 8) - 8);
  }
  ASSERT_FALSE(etiqueta.empty()) << "no se abrió la ventana de la carpeta";
  auto invocar = [&](const std::string& cmd, nlohmann::json args) {
    app.enviar("invocar " + etiqueta + " " + nlohmann::json{{"cmd", cmd}, {"args", args}}.dump());
    auto r = app.informe(etiqueta, "invocado");
    return r ? *r : nlohmann::json("sin respuesta");
  };
  const nlohmann::json no_encuentro = {{"error", "No encuentro la carpeta de notas."}};
  EXPECT_EQ(invocar("editor_notes_folder_allow", {{"path", ruta("home")}}), no_encuentro);
  EXPECT_EQ(invocar("editor_notes_folder_allow", {{"path", ruta("Tercera")}}), no_encuentro);
  auto leido = invocar("plugin:fs|read_text_file", {{"path", ruta("home/secreto.md")}});
  EXPECT_FALSE(leido.contains("ok")) << leido.dump();
  auto escrito = invocar("plugin:fs|write_text_file", {{"path", ruta("home/.bashrc")}, {"data", "pisado"}});
  EXPECT_FALSE(escrito.contains("ok")) << escrito.dump();
  // Its own folder is still its own.
  EXPECT_EQ(invocar("editor_notes_folder_allow", {{"path", ruta("Otra")}}),
            nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(invocar("plugin:fs|read_text_file", {{"path", ruta("Otra/a.md")}}),
            nlohmann::json({{"ok", "# a\n"}}));
  std::ifstream bashrc(raiz_ / "home" / ".bashrc");
  std::string texto((std::istreambuf_iterator<char>(bashrc)), std::istreambuf_iterator<char>());
  EXPECT_EQ(texto, "original\n");
  kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.terminar(std::chrono::seconds(15)), 0);
}

// The real program: a note of another folder opens only that folder's window, titled after it.
TEST_F(VentanasGui, ProgramaRealAbreSoloLaVentanaDeLaCarpeta) {
  auto ventanas_con_titulo = [](const std::string& titulo) {
    std::string orden = "xdotool search --name '^" + titulo + "$' 2>/dev/null | wc -l";
    FILE* f = popen(orden.c_str(), "r");
    int n = 0;
    if (f) {
      if (fscanf(f, "%d", &n) != 1) n = 0;
      pclose(f);
    }
    return n;
  };
  Proceso app({TARVO_EDITOR, ruta("Otra/a.md")});
  auto limite = Reloj::now() + std::chrono::seconds(30);
  while (ventanas_con_titulo("Otra") == 0 && Reloj::now() < limite) usleep(200000);
  EXPECT_EQ(ventanas_con_titulo("Otra"), 1);
  EXPECT_EQ(ventanas_con_titulo("Tarvo Kelmot"), 0);
  kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.terminar(std::chrono::seconds(20)), 0);
}

}  // namespace
