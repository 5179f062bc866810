#include "proceso.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <set>

#include "ayudas.h"

using namespace prueba;
using namespace std::chrono_literals;

namespace {

// One field of /proc/<pid>/status.
std::string campo(long pid, const std::string& nombre) {
  std::istringstream s(leer("/proc/" + std::to_string(pid) + "/status"));
  for (std::string l; std::getline(s, l);)
    if (l.rfind(nombre + ":", 0) == 0) return l.substr(l.find_first_not_of(" \t", nombre.size() + 1));
  return {};
}

proceso::Lanzamiento espera(bool grupo) {
  proceso::Lanzamiento l;
  l.programa = "/bin/sleep";
  l.argumentos = {"30"};
  l.grupo_propio = grupo;
  return l;
}

TEST(Proceso, TheChildGetsDefaultSignalsOnlyItsOwnDescriptorsAndItsGroup) {
  // The app ignores SIGPIPE and may hold descriptors without close-on-exec.
  auto antes = signal(SIGPIPE, SIG_IGN);
  int suelto = open("/dev/null", O_RDONLY);
  int otra[2];
  ASSERT_EQ(pipe(otra), 0);
  sigset_t bloqueo, previo;
  sigemptyset(&bloqueo);
  sigaddset(&bloqueo, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &bloqueo, &previo);

  auto h = proceso::Hijo::lanzar(espera(true));
  pthread_sigmask(SIG_SETMASK, &previo, nullptr);
  ASSERT_TRUE(h);
  ASSERT_TRUE(esperar_hasta([&] { return campo(h->pid(), "Name") == "sleep"; }));
  // No standard signal ignored (SIGPIPE least of all); 32 and up belong to the C library.
  EXPECT_EQ(std::stoull(campo(h->pid(), "SigIgn"), nullptr, 16) & 0x7FFFFFFFull, 0u)
      << campo(h->pid(), "SigIgn");
  EXPECT_EQ(campo(h->pid(), "SigBlk"), "0000000000000000");
  // Read until it settles: the program may hold a file of its own for a moment while it starts
  // (its locale); a descriptor it inherited would stay.
  const std::set<std::string> solo_los_suyos{"0", "1", "2"};
  std::set<std::string> fds;
  esperar_hasta([&] {
    fds.clear();
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(h->pid()) + "/fd"))
      fds.insert(e.path().filename().string());
    return fds == solo_los_suyos;
  });
  EXPECT_EQ(fds, solo_los_suyos);
  // Its group is its guardian's, made for it.
  EXPECT_EQ(info_proceso(h->pid())->grupo, h->grupo());
  EXPECT_NE(h->grupo(), h->pid());
  EXPECT_NE(h->grupo(), getpgrp());

  auto g = proceso::Hijo::lanzar(espera(false));
  ASSERT_TRUE(g);
  EXPECT_EQ(info_proceso(g->pid())->grupo, getpgrp());
  h->matar();
  g->matar();
  EXPECT_FALSE(info_proceso(h->pid()));
  close(suelto);
  close(otra[0]);
  close(otra[1]);
  signal(SIGPIPE, antes);
}

// The "app" of the next test: started by it as a copy of this program, it starts a tool that
// starts a helper of its own, writes their pids, then waits to be killed.
TEST(ProcesoAyudante, UnaAppQueMuere) {
  const char* carpeta = std::getenv("TARVO_PRUEBA_APP_QUE_MUERE");
  if (!carpeta) GTEST_SKIP() << "solo como ayudante";
  std::filesystem::path c = carpeta;
  proceso::Lanzamiento l;
  l.programa = "/bin/sh";
  l.argumentos = {"-c", "sleep 300 & echo $! > " + (c / "nieto").string() + "; echo $$ > " +
                            (c / "hijo").string() + "; wait"};
  l.grupo_propio = true;
  auto h = proceso::Hijo::lanzar(l);
  ASSERT_TRUE(h);
  escribir(c / "grupo", std::to_string(h->grupo()));
  for (;;) pause();
}

TEST(Proceso, TheToolsWholeGroupDiesWithTheAppEvenAfterKill9) {
  CarpetaTemporal c;
  std::string filtro = "--gtest_filter=ProcesoAyudante.UnaAppQueMuere";
  std::string yo = std::filesystem::read_symlink("/proc/self/exe").string();
  proceso::Lanzamiento l;
  l.programa = yo;
  l.argumentos = {filtro};
  l.entorno = std::vector<std::pair<std::string, std::string>>{{"TARVO_PRUEBA_APP_QUE_MUERE", c.str()},
                                                               {"PATH", "/usr/bin:/bin"}};
  l.salida_tuberia = false;
  l.error_tuberia = false;
  auto app = proceso::Hijo::lanzar(l);
  ASSERT_TRUE(app);
  ASSERT_TRUE(esperar_hasta(
      [&] { return numero(c / "nieto") > 0 && numero(c / "hijo") > 0 && numero(c / "grupo") > 0; }));
  long grupo = numero(c / "grupo"), hijo = numero(c / "hijo"), nieto = numero(c / "nieto");
  EXPECT_EQ(info_proceso(hijo)->grupo, grupo);
  EXPECT_EQ(info_proceso(nieto)->grupo, grupo);
  ASSERT_TRUE(grupo_vivo(grupo));

  ASSERT_EQ(kill(app->pid(), SIGKILL), 0);
  app->recoger();
  EXPECT_TRUE(esperar_hasta([&] { return !grupo_vivo(grupo); })) << "el grupo sigue vivo";
  EXPECT_FALSE(proceso_vivo(hijo));
  EXPECT_FALSE(proceso_vivo(nieto));
}

TEST(Proceso, AReapedToolTakesItsGuardianAndLeftoversAlong) {
  CarpetaTemporal c;
  proceso::Lanzamiento l;
  l.programa = "/bin/sh";
  l.argumentos = {"-c", "sleep 300 & echo $! > " + (c / "nieto").string()};
  l.grupo_propio = true;
  auto h = proceso::Hijo::lanzar(l);
  ASSERT_TRUE(h);
  h->esperar_salida(5000ms);
  ASSERT_TRUE(esperar_hasta([&] { return numero(c / "nieto") > 0; }));
  pid_t guardia = h->grupo();
  EXPECT_TRUE(proceso_vivo(guardia));
  h->recoger();
  EXPECT_TRUE(h->exito());
  EXPECT_FALSE(info_proceso(guardia));  // reaped, not even a zombie
  EXPECT_TRUE(esperar_hasta([&] { return !proceso_vivo(numero(c / "nieto")); }));
}

TEST(Proceso, ExitIsSeenWithoutReapingAndAKillAfterTheReapSendsNothing) {
  proceso::Lanzamiento l;
  l.programa = "/bin/sh";
  l.argumentos = {"-c", "exit 7"};
  l.grupo_propio = true;
  auto h = proceso::Hijo::lanzar(l);
  ASSERT_TRUE(h);
  h->esperar_salida(5000ms);
  EXPECT_EQ(h->sondear(), proceso::Hijo::Estado::termino);
  // Still a zombie: its pid stays ours until the reap.
  EXPECT_EQ(info_proceso(h->pid())->estado, 'Z');
  h->recoger();
  EXPECT_FALSE(h->exito());
  EXPECT_FALSE(info_proceso(h->pid()));
  auto inicio = std::chrono::steady_clock::now();
  h->matar();
  h->matar();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 50ms);
}

TEST(Proceso, StartFailuresAndWorkingFolder) {
  proceso::Lanzamiento l;
  l.programa = "/no/existe";
  EXPECT_FALSE(proceso::Hijo::lanzar(l));
  CarpetaTemporal t;
  l.programa = "/bin/pwd";
  l.carpeta = t.str();
  l.entorno = std::vector<std::pair<std::string, std::string>>{};
  auto h = proceso::Hijo::lanzar(l);
  ASSERT_TRUE(h);
  proceso::Lector salida(h->tomar_salida(), 1000, false);
  EXPECT_EQ(salida.texto(5000ms), t.str() + "\n");
  h->recoger();
  EXPECT_TRUE(h->exito());
  l.carpeta = (t / "no-existe").string();
  EXPECT_FALSE(proceso::Hijo::lanzar(l));
}

TEST(Proceso, WritingToAGoneReaderFailsWithoutEndingTheApp) {
  auto antes = signal(SIGPIPE, SIG_DFL);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  EXPECT_FALSE(proceso::escribir_todo(p[1], "hola"));
  close(p[1]);
  sigset_t pendientes;
  sigpending(&pendientes);
  EXPECT_FALSE(sigismember(&pendientes, SIGPIPE));
  signal(SIGPIPE, antes);
}

std::string leido(const std::string& datos, std::size_t tope, bool seguir) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  proceso::Lector l(p[0], tope, seguir);
  std::thread([fd = p[1], datos] {
    proceso::escribir_todo(fd, datos);
    close(fd);
  }).join();
  return l.texto(5000ms);
}

TEST(Lector, CapsAndUtf8Table) {
  // Stop at the cap: the kept bytes alone decide.
  EXPECT_EQ(leido("abcdef", 4, false), "abcd");
  EXPECT_EQ(leido("abcñ", 4, false), "");  // the cap splits the ñ
  EXPECT_EQ(leido("ab\xff", 10, false), "");
  // Drain past the cap: the whole stream decides, and the kept part ends on a whole character.
  EXPECT_EQ(leido("abcñdef", 4, true), "abc");
  EXPECT_EQ(leido("abcd" + std::string(100000, 'x') + "\xff", 4, true), "");
  EXPECT_EQ(leido("abcd" + std::string(100000, 'x') + "\xc3", 4, true), "");  // cut short at the end
  EXPECT_EQ(leido(std::string(200000, 'y'), 10, true), std::string(10, 'y'));
}

}  // namespace
