/*
 * Tests the hand-over in which a newly started copy of a program deals with the earlier copy that
 * launched it: wait for it to leave, ask it to quit, kill it, and report when waiting was not
 * enough. The table tests drive that sequence through a fake system that counts looks, requests
 * and kills. The fixture tests repeat it with real processes, where a helper program plays the
 * parent and the outcome is read back from desenlace.txt in the test's own folder. The rest pin
 * the report's wording, its size limit, and the path rule that decides whether two files are the
 * same program.
 */
#include "una_sola_app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <map>
#include <regex>

#include "procesos.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prueba::Carpeta;
using una_sola_app::Desenlace;
using una_sola_app::Milisegundos;
using una_sola_app::Tipo;

namespace {

// An earlier copy on a fake clock: time passes only when the hand-over sleeps.
struct SistemaFalso : una_sola_app::Sistema {
  pid_t propio_ = 4321;
  pid_t padre_ = 1234;
  bool es_nuestra = true;
  std::optional<Milisegundos> se_va_a;      // leaves by itself at this time
  std::optional<Milisegundos> tras_pedido;  // leaves this long after being asked
  bool muere_al_matar = true;

  Milisegundos reloj{0};
  // Clock reading at the latest quit request. It stays empty until one is made, so tras_pedido
  // cannot end the parent before it has been asked.
  std::optional<Milisegundos> pedido_a;
  int pedidos = 0;
  int matadas = 0;
  int miradas = 0;
  bool muerta = false;

  pid_t propio() const override { return propio_; }
  pid_t padre() const override { return padre_; }
  // Answers false both for a parent that was never a copy of this program and for one that has
  // left. The hand-over can tell these apart only by when the false comes: at the first look it
  // means nada, after a wait it means se_fue.
  bool sigue(pid_t pid) override {
    EXPECT_EQ(pid, padre_);
    ++miradas;
    if (!es_nuestra || muerta) return false;
    if (se_va_a && reloj >= *se_va_a) return false;
    if (pedido_a && tras_pedido && reloj >= *pedido_a + *tras_pedido) return false;
    return true;
  }
  void pedir_cierre(pid_t pid) override {
    EXPECT_EQ(pid, padre_);
    ++pedidos;
    pedido_a = reloj;
  }
  // The result and the later looks agree: when muere_al_matar is false, muerta stays false and
  // sigue goes on answering true.
  bool matar(pid_t pid) override {
    EXPECT_EQ(pid, padre_);
    ++matadas;
    muerta = muere_al_matar;
    return muere_al_matar;
  }
  void dormir(Milisegundos t) override {
    // The clock advances by whole steps, so the exact times in the table hold only while each
    // sleep is 250 ms.
    EXPECT_EQ(t, 250ms);
    reloj += t;
  }
};

struct Caso {
  const char* nombre;
  pid_t padre;
  bool es_nuestra;
  std::optional<Milisegundos> se_va_a;
  std::optional<Milisegundos> tras_pedido;
  bool muere_al_matar;
  // From here on the fields are expected results; those above configure the fake.
  Tipo tipo;
  int pedidos;
  int matadas;
  Milisegundos tiempo;  // fake time that passed
};

// Runs with a 10000 ms wait, a 5000 ms grace period and 250 ms steps. A parent that never reacts
// is asked at 10000 and killed at 15000. One that answers after 1000 ms is seen gone at 11000. The
// boundary rows need a look after the last sleep of each period: leaving at exactly 10000 must
// give no request, and leaving at exactly 15000 must give no kill. The row that answers at once
// ends at 10000, so the parent is looked at again before any sleep follows the request.
TEST(UnaSolaApp, HandOverOutcomes) {
  const Caso casos[] = {
      {"started by the desktop (parent 1)", 1, true, {}, {}, true, Tipo::nada, 0, 0, 0ms},
      {"parent id 0", 0, true, {}, {}, true, Tipo::nada, 0, 0, 0ms},
      {"parent is this process", 4321, true, {}, {}, true, Tipo::nada, 0, 0, 0ms},
      {"parent is another program", 1234, false, {}, {}, true, Tipo::nada, 0, 0, 0ms},
      {"leaves after 3 s", 1234, true, 3000ms, {}, true, Tipo::se_fue, 0, 0, 3000ms},
      {"leaves at the last look of the wait", 1234, true, 10000ms, {}, true, Tipo::se_fue, 0, 0, 10000ms},
      {"answers the quit request after 1 s",
       1234,
       true,
       {},
       1000ms,
       true,
       Tipo::cerro_al_pedir,
       1,
       0,
       11000ms},
      {"answers the quit request at once", 1234, true, {}, 0ms, true, Tipo::cerro_al_pedir, 1, 0, 10000ms},
      {"leaves exactly at the grace check",
       1234,
       true,
       {},
       5000ms,
       true,
       Tipo::cerro_al_pedir,
       1,
       0,
       15000ms},
      {"ignores the quit request", 1234, true, {}, {}, true, Tipo::matada, 1, 1, 15000ms},
      {"cannot be killed", 1234, true, {}, {}, false, Tipo::no_se_pudo, 1, 1, 15000ms},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    SistemaFalso s;
    s.padre_ = c.padre;
    s.es_nuestra = c.es_nuestra;
    s.se_va_a = c.se_va_a;
    s.tras_pedido = c.tras_pedido;
    s.muere_al_matar = c.muere_al_matar;
    const Desenlace d = una_sola_app::cerrar_la_que_me_abrio(s, 10000ms, 5000ms, 250ms);
    // The outcome carries the parent's id even when nothing was done.
    EXPECT_EQ(d, (Desenlace{c.tipo, c.padre}));
    EXPECT_EQ(s.pedidos, c.pedidos);
    EXPECT_EQ(s.matadas, c.matadas);
    EXPECT_EQ(s.reloj, c.tiempo);
    // Ids 0 and 1 must be turned down before the first look. The fake would call them copies of
    // this program, since es_nuestra is true in those rows.
    if (c.padre < 2) {
      EXPECT_EQ(s.miradas, 0);
    }
  }
}

// The arguments are the time, this process's id and the outcome. Only the three outcomes that went
// past waiting produce a line; se_fue, nada and a missing outcome give no text at all.
TEST(UnaSolaApp, ReportLines) {
  const std::string inicio = "1700000000: la 4321, lanzada al actualizar por la copia anterior: ";
  EXPECT_EQ(una_sola_app::renglon(1700000000, 4321, Desenlace{Tipo::cerro_al_pedir, 77}),
            inicio + "77 no terminaba de cerrarse y se cerró al pedirle salir\n");
  EXPECT_EQ(una_sola_app::renglon(1700000000, 4321, Desenlace{Tipo::matada, 77}),
            inicio + "77 no terminaba de cerrarse, no contestó y se cerró igual\n");
  EXPECT_EQ(una_sola_app::renglon(1700000000, 4321, Desenlace{Tipo::no_se_pudo, 77}),
            inicio + "77 no terminaba de cerrarse, no contestó y no se pudo cerrar\n");
  EXPECT_EQ(
      una_sola_app::renglon(0, 9, Desenlace{Tipo::matada, 8}),
      "0: la 9, lanzada al actualizar por la copia anterior: 8 no terminaba de cerrarse, no contestó y se "
      "cerró igual\n");
  EXPECT_EQ(una_sola_app::renglon(1, 2, Desenlace{Tipo::se_fue, 77}), std::nullopt);
  EXPECT_EQ(una_sola_app::renglon(1, 2, Desenlace{Tipo::nada, 77}), std::nullopt);
  EXPECT_EQ(una_sola_app::renglon(1, 2, std::nullopt), std::nullopt);
}

// The size is checked before writing, and only a file already over 16384 bytes is emptied. At
// exactly 16384 the 12-byte line is still appended, leaving 16396; at 16385 the old text goes and
// only the new line remains.
TEST(UnaSolaApp, ReportFileIsEmptiedOnlyPastItsLimit) {
  const std::string linea = "linea nueva\n";
  struct CasoArchivo {
    std::optional<std::size_t> antes;  // bytes already there, or no file
    bool vaciado;
  };
  for (const CasoArchivo c :
       {CasoArchivo{std::nullopt, false}, CasoArchivo{0, false}, CasoArchivo{16383, false},
        CasoArchivo{16384, false}, CasoArchivo{16385, true}, CasoArchivo{20000, true}}) {
    SCOPED_TRACE(c.antes ? std::to_string(*c.antes) : "none");
    Carpeta tmp;
    const fs::path carpeta = tmp / "datos" / "com.vantrelle.tarvoEditor";
    std::string previo;
    // With no earlier file the folders are not created either, so anotar has to make the whole
    // path itself.
    if (c.antes) {
      fs::create_directories(carpeta);
      previo.assign(*c.antes, 'x');
      prueba::escribir(carpeta / "una-sola-app.txt", previo);
    }
    una_sola_app::anotar(carpeta, linea);
    EXPECT_EQ(prueba::leer(carpeta / "una-sola-app.txt"), c.vaciado ? linea : previo + linea);
  }
}

TEST(UnaSolaApp, UnwritableReportLeavesNoTrace) {
  Carpeta tmp;
  // A regular file stands where a parent folder is needed, so the report's folder cannot be
  // created. The call must return normally and leave that file's content as it was.
  prueba::escribir(tmp / "archivo", "no es carpeta");
  una_sola_app::anotar(tmp / "archivo" / "datos", "linea\n");
  EXPECT_EQ(prueba::leer(tmp / "archivo"), "no es carpeta");
}

TEST(UnaSolaApp, OnlyAHandOverThatNeededMoreThanWaitingIsWritten) {
  Carpeta tmp;
  SistemaFalso se_va;
  // Gone after two 250 ms steps, well within the wait, so no report file may appear.
  se_va.se_va_a = 500ms;
  EXPECT_EQ(una_sola_app::hacer(se_va, tmp / "a", {}).tipo, Tipo::se_fue);
  EXPECT_FALSE(fs::exists(tmp / "a" / "una-sola-app.txt"));

  // With neither leaving time set, this parent ignores everything until it is killed.
  SistemaFalso sorda;
  EXPECT_EQ(una_sola_app::hacer(sorda, tmp / "b", {}).tipo, Tipo::matada);
  const std::string texto = prueba::leer(tmp / "b" / "una-sola-app.txt");
  // The match covers the whole text, so exactly one line was written. Its time needs at least ten
  // digits, which the fake clock, starting at 0, could not supply.
  EXPECT_TRUE(
      std::regex_match(texto, std::regex("[1-9][0-9]{9,}: la 4321, lanzada al actualizar por la copia "
                                         "anterior: 1234 no terminaba de cerrarse, no contestó y se "
                                         "cerró igual\n")))
      << texto;

  // Without a folder the earlier copy still goes; there is just nowhere to write.
  SistemaFalso sin_carpeta;
  EXPECT_EQ(una_sola_app::hacer(sin_carpeta, std::nullopt, {}).tipo, Tipo::matada);
  EXPECT_EQ(sin_carpeta.matadas, 1);
}

// Real processes: an earlier copy of a stand-in program starts the new copy as its child.
class UnaSolaAppReal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The new copy outlives the earlier one; as subreaper this test collects it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  // Collects children that have already ended, without blocking on the rest. Each Hijo is a local
  // of the test body, so its destructor has done its own waitpid before this loop can take any
  // child.
  void TearDown() override {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // The starting -1 matches no expected type, so an empty or missing outcome file fails the
  // comparison.
  struct Resultado {
    int tipo = -1;
    pid_t padre = 0;
    pid_t propio = 0;
  };
  static Resultado desenlace(const Carpeta& tmp) {
    EXPECT_TRUE(prueba::aparece(tmp / "desenlace.txt", 10s));
    Resultado r;
    std::istringstream(prueba::leer(tmp / "desenlace.txt")) >> r.tipo >> r.padre >> r.propio;
    return r;
  }
};

struct CasoReal {
  const char* conducta;
  int tipo;
  int senal;                    // how the earlier copy ended: the signal, or 0 for a normal exit
  const char* fin_del_renglon;  // nullptr: no report
};

// The type, the way the parent ended and the report have to agree. Type 0 goes with a normal exit
// and no report, 1 with death by SIGTERM, and 2 with death by SIGKILL.
TEST_F(UnaSolaAppReal, EarlierCopyOfTheSameProgram) {
  const CasoReal casos[] = {
      {"ignora", 2, SIGKILL, ", no contestó y se cerró igual\n"},
      {"sale", 1, SIGTERM, " y se cerró al pedirle salir\n"},
      {"se_va", 0, 0, nullptr},
      // Its own file was replaced by an update before it started the new copy.
      {"actualiza", 2, SIGKILL, ", no contestó y se cerró igual\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.conducta);
    Carpeta tmp;
    // The parent runs from a private copy, so the case that replaces the program's file does not
    // touch the built helper.
    fs::create_directory(tmp / "app");
    const fs::path programa = tmp / "app" / "ayudante";
    fs::copy_file(ARRANQUE_AYUDANTE, programa);
    // Declared after tmp and so destroyed first: the process is killed before its folder is
    // removed.
    prueba::Hijo hijo(prueba::lanzar({programa.string(), "viejo", tmp.ruta().string(), c.conducta}));
    // Kept apart because hijo.esperar sets the stored id to 0 once the child is collected, and the
    // report check below still needs it.
    const pid_t viejo = hijo.pid();
    const auto r = desenlace(tmp);
    EXPECT_EQ(r.tipo, c.tipo);
    EXPECT_EQ(r.padre, viejo);
    const auto st = hijo.esperar(5s);
    ASSERT_TRUE(st.has_value());
    if (c.senal != 0) {
      EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == c.senal) << *st;
    } else {
      EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << *st;
    }
    const fs::path informe = tmp / "datos" / "una-sola-app.txt";
    if (!c.fin_del_renglon) {
      EXPECT_FALSE(fs::exists(informe));
      continue;
    }
    const std::string texto = prueba::leer(informe);
    // The search starts after the time, which varies from run to run.
    const std::string esperado = ", lanzada al actualizar por la copia anterior: " + std::to_string(viejo) +
                                 " no terminaba de cerrarse" + c.fin_del_renglon;
    EXPECT_NE(texto.find(": la " + std::to_string(r.propio) + esperado), std::string::npos) << texto;
    EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 1);
  }
}

TEST_F(UnaSolaAppReal, AParentRunningAnotherFileIsLeftAlone) {
  // Same file name, same user, but another file: not a copy of this program.
  Carpeta tmp;
  fs::create_directory(tmp / "otra");
  const fs::path otra = tmp / "otra" / fs::path(ARRANQUE_AYUDANTE).filename();
  fs::copy_file(ARRANQUE_AYUDANTE, otra);
  // The parent runs from the copied file while the last argument names the built helper, so the
  // two paths differ although their contents are equal.
  prueba::Hijo viejo(
      prueba::lanzar({otra.string(), "viejo", tmp.ruta().string(), "sale", ARRANQUE_AYUDANTE}));
  const auto r = desenlace(tmp);
  EXPECT_EQ(r.tipo, 4);
  EXPECT_EQ(r.padre, viejo.pid());
  // A time-out is the passing result. The "sale" behaviour dies on SIGTERM, as the table above
  // shows, so a quit request would end this wait early. The destructor then kills the process.
  EXPECT_FALSE(viejo.esperar(200ms).has_value()) << "the other program was signalled";
  EXPECT_FALSE(fs::exists(tmp / "datos" / "una-sola-app.txt"));
}

TEST_F(UnaSolaAppReal, AParentOfAnotherUserIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
  Carpeta tmp;
  // mkdtemp makes the folder accessible to its owner only; the process running as another user
  // needs to reach it too.
  fs::permissions(tmp.ruta(), fs::perms::all);
  prueba::Hijo viejo(prueba::lanzar({ARRANQUE_AYUDANTE, "viejo", tmp.ruta().string(), "otro_usuario"}));
  const auto r = desenlace(tmp);
  EXPECT_EQ(r.tipo, 4);
  EXPECT_EQ(r.padre, viejo.pid());
  EXPECT_FALSE(viejo.esperar(200ms).has_value()) << "the other user's program was signalled";
}

// The start-up entry points: both threads start under their names, and the hand-over waits for a
// parent that is a copy of this program instead of asking it to quit at once.
TEST_F(UnaSolaAppReal, StartUpThreads) {
  Carpeta tmp;
  for (const char* d : {"home", "datos", "config", "sistema"}) fs::create_directories(tmp / d);
  // These are set only in the started child, after the fork, and point its home, data and
  // configuration lookups into the test folder.
  const std::map<std::string, std::string> entorno = {{"HOME", (tmp / "home").string()},
                                                      {"XDG_DATA_HOME", (tmp / "datos").string()},
                                                      {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                                      {"XDG_DATA_DIRS", (tmp / "sistema").string()},
                                                      {"GIO_USE_VFS", "local"}};
  prueba::Hijo viejo(prueba::lanzar(
      {ARRANQUE_AYUDANTE, "viejo", tmp.ruta().string(), "sale", ARRANQUE_AYUDANTE, "hilos"}, entorno));
  ASSERT_TRUE(prueba::aparece(tmp / "hilos.txt", 10s));
  const std::string hilos = prueba::leer(tmp / "hilos.txt");
  EXPECT_NE(hilos.find("una-sola-app\n"), std::string::npos) << hilos;
  const std::string informe = prueba::leer(tmp / "datos" / "app-por-omision.txt");
  EXPECT_EQ(informe.substr(0, informe.find(':')), "text/markdown") << informe;
  EXPECT_EQ(std::count(informe.begin(), informe.end(), '\n'), 2) << informe;
  // This parent would die on a quit request, so its being alive shows the hand-over is still
  // waiting.
  EXPECT_FALSE(viejo.esperar(100ms).has_value()) << "the earlier copy was asked to quit before the wait";
}

TEST_F(UnaSolaAppReal, AShellParentIsNeverAskedToQuit) {
  Carpeta tmp;
  // The shell receives the helper as $0 and the folder as $1. The trailing exit 7 keeps the shell
  // running as the helper's parent, where a lone command might replace it, and gives a status that
  // shows the shell reached its own end.
  prueba::Hijo sh(prueba::lanzar(
      {"/bin/sh", "-c", "\"$0\" nuevo \"$1\"; exit 7", ARRANQUE_AYUDANTE, tmp.ruta().string()}));
  const pid_t pid_sh = sh.pid();
  const auto st = sh.esperar(10s);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 7) << *st;
  const auto r = desenlace(tmp);
  EXPECT_EQ(r.tipo, 4);
  EXPECT_EQ(r.padre, pid_sh);
  EXPECT_FALSE(fs::exists(tmp / "datos" / "una-sola-app.txt"));
}

}  // namespace

// An update may rename the folder to a dot, its old name, a dash and a suffix. The paths match
// only if the suffix is not empty, the enclosing folder is the same and the file name is equal.
TEST(UnaSolaApp, TheProgramOfAFolderSwappedAsideByAnUpdateIsStillThisProgram) {
  struct Caso {
    const char* suyo;
    bool mismo;
  };
  const std::string propio = "/h/.local/lib/tarvo-kelmot/tarvo-editor";
  for (const Caso& c : std::initializer_list<Caso>{
           {"/h/.local/lib/tarvo-kelmot/tarvo-editor", true},
           {"/h/.local/lib/.tarvo-kelmot-Ab12Cd/tarvo-editor", true},
           {"/h/.local/lib/.tarvo-kelmot-/tarvo-editor", false},
           {"/h/.local/lib/.tarvo-kelmot-Ab12Cd/otro", false},
           {"/h/.local/lib/tarvo-kelmot-Ab12Cd/tarvo-editor", false},
           {"/h/otra/.tarvo-kelmot-Ab12Cd/tarvo-editor", false},
           {"/h/.local/lib/.otra-Ab12Cd/tarvo-editor", false},
           {"/usr/bin/bash", false},
       }) {
    EXPECT_EQ(una_sola_app::mismo_programa(c.suyo, propio), c.mismo) << c.suyo;
  }
}
