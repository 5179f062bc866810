// The inbox chat against fake AI tools: the prompt it sends, the answer it reads, cancellation and
// the isolated run. Over 500 lines because each of those is a table of cases over the same fake
// tools; splitting it would only copy the fixtures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <set>

#include "ayudas.h"
#include "cancelados.h"
#include "ia_aislada.h"
#include "ia_aislada_bwrap.h"
#include "kelmot_chat.h"
#include "proceso.h"

using namespace prueba;
using namespace std::chrono_literals;
using kelmot_chat::kGenerica;

namespace {

// These two sentences are compared whole with the error of a run, so a change of wording in the
// chat has to be made here too.
const std::string kCancelada = "Se canceló la pregunta.";
const std::string kTardo = "La IA tardó demasiado en responder. Volvé a intentarlo.";

// A private world for one test: TMPDIR, HOME and PATH in temporary folders, no sandbox program
// (the fake tools record what they see outside their scratch folder).
struct Chat : ::testing::Test {
  // SetUp leaves runtime alone; it is here for the test that unsets TMPDIR and needs another place
  // for the scratch folders.
  Variable tmpdir{"TMPDIR"}, home{"HOME"}, path{"PATH"}, codex_home{"CODEX_HOME"}, perfil{"USERPROFILE"},
      runtime{"XDG_RUNTIME_DIR"};
  // tmp becomes TMPDIR, casa becomes HOME, bin goes first in PATH so its fake tools are found by
  // name, and rec is where those tools write what they saw.
  CarpetaTemporal tmp, casa, bin, rec;
  // Read while the fixture is being built, before SetUp replaces both programs; TearDown puts
  // these values back, because the setting is shared by the whole process and would reach the next
  // test.
  std::string sandbox_antes = ia_aislada::programa_sandbox(), bwrap_antes = ia_aislada::programa_bwrap();
  void SetUp() override {
    tmpdir.poner(tmp.str());
    home.poner(casa.str());
    // The system folders stay behind bin because the fake tools are shell scripts that call cat,
    // sleep, head and the like.
    path.poner(bin.str() + ":/usr/bin:/bin");
    codex_home.quitar();
    perfil.quitar();
    // Nothing creates these two paths, so no sandbox program is found there and the tools run
    // directly.
    ia_aislada::fijar_programa_sandbox((tmp / "sin-sandbox").string());
    ia_aislada::fijar_programa_bwrap((tmp / "sin-bwrap").string());
    // An accepted claude help answer is stored across calls, so without this a claude faked by an
    // earlier test could decide the result of this one.
    kelmot_chat::olvidar_claude_help();
  }
  void TearDown() override {
    ia_aislada::fijar_programa_sandbox(sandbox_antes);
    ia_aislada::fijar_programa_bwrap(bwrap_antes);
  }
  // Only computes the path and creates nothing. It is built from tmp and not from TMPDIR, so it
  // stays the same while a test points TMPDIR elsewhere.
  std::filesystem::path padre() const { return tmp / "tarvo-editor-kelmot"; }
  // The result is pasted unquoted into shell scripts, so names given here must not hold spaces or
  // shell characters.
  std::string r(const std::string& n) const { return (rec / n).string(); }
  // Calling it again with the same name replaces the tool at the same path. Several tests count on
  // that to change how a program behaves between two calls.
  std::string fake(const std::string& nombre, const std::string& cuerpo) {
    return herramienta(bin.ruta(), nombre, cuerpo);
  }
  // Scratch folders left under the parent.
  std::size_t restos() const {
    // No scratch folder may have been asked for yet, and a directory_iterator over a folder that
    // does not exist throws, so that case counts as 0.
    if (!std::filesystem::exists(padre())) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(padre()), {}));
  }
  // A plan for kelmot_chat::run alone: no scratch folder, tmp as the working folder and PATH as
  // the sole variable, which the scripts need to find their commands.
  ia_aislada::Plan plan_de(const std::string& programa, std::vector<std::string> args = {}) {
    ia_aislada::Plan p;
    p.program = programa;
    p.args = std::move(args);
    p.env = {{"PATH", "/usr/bin:/bin"}};
    p.cwd = tmp.str();
    return p;
  }
};

// ---------------------------------------------------------------------------------------------
// Scratch folders

using Casa = Chat;

// Scratch folders are named pid-number, so with pid 4321 the folder 4321-7 gives 7. The prefix is
// tested with EXPECT because ASSERT cannot be used in a function that returns a value; a name
// without digits after the dash makes stoull throw.
std::uint64_t numero_de(const std::string& ruta) {
  auto nombre = std::filesystem::path(ruta).filename().string();
  EXPECT_TRUE(nombre.starts_with(std::to_string(getpid()) + "-")) << nombre;
  return std::stoull(nombre.substr(nombre.find('-') + 1));
}

TEST_F(Casa, NumberedPrivateFoldersRemovedWhenDropped) {
  auto a = kelmot_chat::House::nueva();
  ASSERT_TRUE(a);
  EXPECT_EQ(std::filesystem::path(a->ruta()).parent_path(), padre());
  std::uint64_t n = numero_de(a->ruta());
  // With files inside, dropping the House has to empty the folder before it can remove it.
  escribir(std::filesystem::path(a->ruta()) / "ultimo.txt", "x");
  escribir(std::filesystem::path(a->ruta()) / "perfil.sb", "x");
  struct stat st {};
  ASSERT_EQ(stat(a->ruta().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(padre().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Copied first, since a is empty after the reset and can no longer give its path.
  std::string ruta = a->ruta();
  a.reset();
  EXPECT_FALSE(std::filesystem::exists(ruta));
  EXPECT_TRUE(std::filesystem::is_directory(padre()));

  // A failed creation still uses up its number.
  escribir(tmp / "archivo", "");
  // TMPDIR now names a plain file, so the parent folder cannot be made under it and the creation
  // fails.
  tmpdir.poner((tmp / "archivo").string());
  EXPECT_FALSE(kelmot_chat::House::nueva());
  tmpdir.poner(tmp.str());
  auto b = kelmot_chat::House::nueva();
  ASSERT_TRUE(b);
  // The first folder took n, the failed attempt n + 1, so this one has n + 2.
  EXPECT_EQ(numero_de(b->ruta()), n + 2);
}

TEST_F(Casa, ALeftoverFolderOfOursIsTakenOver) {
  auto a = kelmot_chat::House::nueva();
  std::uint64_t n = numero_de(a->ruta());
  a.reset();
  // The number grows by one per attempt, so the next path can be foretold from the last one. A
  // House created between these lines would break the guess.
  auto siguiente = padre() / (std::to_string(getpid()) + "-" + std::to_string(n + 1));
  escribir(siguiente / "viejo.txt", "de antes");
  // A mode wider than 0700, so the check below proves that taking the folder over also closes it
  // to others.
  chmod(siguiente.c_str(), 0755);
  auto b = kelmot_chat::House::nueva();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ruta(), siguiente.string());
  struct stat st {};
  stat(siguiente.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  b.reset();
  EXPECT_FALSE(std::filesystem::exists(siguiente));
}

TEST_F(Casa, PlantedLinksAndOpenParentsAreRefused) {
  CarpetaTemporal ajena;
  escribir(ajena / "dato", "no tocar");
  // A link planted at the next scratch path.
  auto a = kelmot_chat::House::nueva();
  std::uint64_t n = numero_de(a->ruta());
  a.reset();
  auto siguiente = padre() / (std::to_string(getpid()) + "-" + std::to_string(n + 1));
  // The name is exactly the one the next House would use, but it leads to a folder outside.
  // Following it would put answers there, and removing the House could delete dato.
  std::filesystem::create_directory_symlink(ajena.ruta(), siguiente);
  EXPECT_FALSE(kelmot_chat::House::nueva());
  EXPECT_EQ(leer(ajena / "dato"), "no tocar");
  std::filesystem::remove(siguiente);

  // The parent as a link, or writable by the group.
  std::filesystem::remove_all(padre());
  std::filesystem::create_directory_symlink(ajena.ruta(), padre());
  EXPECT_FALSE(kelmot_chat::House::nueva());
  std::filesystem::remove(padre());
  std::filesystem::create_directory(padre());
  // Same folder, same owner: between this refusal and the success at the end only the group
  // permission changes, so the mode alone decides.
  chmod(padre().c_str(), 0770);
  EXPECT_FALSE(kelmot_chat::House::nueva());
  chmod(padre().c_str(), 0700);
  EXPECT_TRUE(kelmot_chat::House::nueva());
}

TEST_F(Casa, LeftoversOfADeadCopyGoAtStartAndOursAtQuit) {
  // A pid that was ours and is gone: a started and reaped child.
  auto h = proceso::Hijo::lanzar(proceso::Lanzamiento{"/bin/true"});
  ASSERT_TRUE(h);
  // Until it is reaped, a finished child keeps its pid as a zombie and would still look like a
  // live process.
  h->recoger();
  const std::string muerto = std::to_string(h->pid()), yo = std::to_string(getpid());
  CarpetaTemporal ajena;
  escribir(ajena / "dato", "no tocar");
  // Builds a scratch folder with an answer, a nested folder and a link that leads outside, so
  // removal must go down into it without following the link. Inside this test the name hides the
  // fixture's casa.
  auto casa = [&](const std::string& nombre, mode_t modo) {
    escribir(padre() / nombre / "ultimo.txt", "respuesta");
    escribir(padre() / nombre / "sub" / "x", "x");
    std::filesystem::create_directory_symlink(ajena.ruta(), padre() / nombre / "sub" / "afuera");
    chmod((padre() / nombre).c_str(), modo);
  };
  std::filesystem::create_directory(padre());
  // create_directory depends on the umask; the mode is set by hand because the cleanup does
  // nothing under a parent that others can write into.
  chmod(padre().c_str(), 0700);
  casa(muerto + "-0", 0700);
  casa(muerto + "-1", 0755);  // not a mode we make
  casa(muerto + "-x", 0700);  // not a name we make
  casa(yo + "-7", 0700);      // this copy's, still running
  casa("1-0", 0700);          // a live process's
  std::filesystem::create_directory_symlink(ajena.ruta(), padre() / (muerto + "-2"));
  // symlink_status looks at the link itself and not at where it leads, so a planted link counts as
  // present whatever its target.
  auto hay = [&](const std::string& n) {
    return std::filesystem::exists(std::filesystem::symlink_status(padre() / n));
  };

  // Of the six entries only the first meets every condition: a dead pid, a number after the dash,
  // mode 0700 and a true folder. Each of the others breaks one of them and has to stay.
  kelmot_chat::quitar_casas_muertas();
  EXPECT_FALSE(hay(muerto + "-0"));
  for (const auto& n : {muerto + "-1", muerto + "-x", yo + "-7", std::string("1-0"), muerto + "-2"})
    EXPECT_TRUE(hay(n)) << n;
  EXPECT_EQ(leer(ajena / "dato"), "no tocar");  // the link inside went as a link

  // The quit step looks at our own pid, the one the start step had to spare. What belongs to other
  // pids is still left alone, dead or not.
  kelmot_chat::quitar_casas_propias();
  EXPECT_FALSE(hay(yo + "-7"));
  EXPECT_TRUE(hay("1-0"));
  EXPECT_TRUE(hay(muerto + "-1"));
  EXPECT_EQ(leer(ajena / "dato"), "no tocar");

  // Under a parent that others can write into, nothing is touched.
  casa(muerto + "-3", 0700);
  chmod(padre().c_str(), 0770);
  kelmot_chat::quitar_casas_muertas();
  EXPECT_TRUE(hay(muerto + "-3"));
  chmod(padre().c_str(), 0700);
}

TEST_F(Casa, TheRuntimeFolderWhenTmpdirIsUnset) {
  tmpdir.quitar();
  runtime.poner(casa.str());
  auto a = kelmot_chat::House::nueva();
  ASSERT_TRUE(a);
  // padre() is built from tmp and does not apply here; the parent has to appear under the folder
  // named by XDG_RUNTIME_DIR.
  EXPECT_EQ(std::filesystem::path(a->ruta()).parent_path(), casa / "tarvo-editor-kelmot");
}

TEST(Home, HomeThenUserProfile) {
  Variable home{"HOME"}, perfil{"USERPROFILE"}, codex{"CODEX_HOME"};
  // HOME set to an empty text still counts as set: the answer is empty and USERPROFILE is not
  // tried until HOME is unset.
  home.poner("");
  perfil.poner("/perfil");
  EXPECT_EQ(kelmot_chat::home(), "");
  EXPECT_EQ(kelmot_chat::codex_home(""), ".codex");
  home.quitar();
  EXPECT_EQ(kelmot_chat::home(), "/perfil");
  perfil.quitar();
  EXPECT_EQ(kelmot_chat::home(), "");
  // The byte ff is not valid UTF-8, so it comes back as the replacement character and the call
  // does not fail.
  home.poner("/h\xff");
  EXPECT_EQ(kelmot_chat::home(), "/h\uFFFD");
  codex.quitar();
  // The slash at the end of the home must not be doubled. As with HOME, a CODEX_HOME that is set
  // but empty wins over the folder derived from the home.
  EXPECT_EQ(kelmot_chat::codex_home("/h/"), "/h/.codex");
  codex.poner("");
  EXPECT_EQ(kelmot_chat::codex_home("/h"), "");
}

// ---------------------------------------------------------------------------------------------
// Tool runs

using Corrida = Chat;

TEST_F(Corrida, ExitStatusAndBothTexts) {
  // cat copies the prompt to the output before sal is printed, which gives "entrada sal". Exit
  // status 3 is not an error of the run: error stays empty and only exito is false, so the caller
  // still gets both texts to word the failure.
  auto c = kelmot_chat::run(plan_de(fake("t", "cat; printf sal; printf err >&2; exit 3\n")), "entrada ", 5,
                            std::nullopt);
  ASSERT_FALSE(c.error);
  EXPECT_FALSE(c.exito);
  EXPECT_EQ(c.salida, "entrada sal");
  EXPECT_EQ(c.error_texto, "err");
  c = kelmot_chat::run(plan_de(fake("t", "exit 0\n")), std::nullopt, 5, std::nullopt);
  EXPECT_TRUE(c.exito);
}

TEST_F(Corrida, OutputCapsAndUtf8) {
  // An output over the limit is cut, not refused: of 1500000 bytes the first 1000000 are kept and
  // the tool's run still ends normally.
  auto c = kelmot_chat::run(plan_de(fake("t", "head -c 1500000 /dev/zero | tr '\\0' 'a'\n")), std::nullopt,
                            10, std::nullopt);
  EXPECT_EQ(c.salida, std::string(1000000, 'a'));
  // 999999 letters plus the two bytes of ñ make 1000001, so the cut falls inside the ñ. What is
  // left is not valid UTF-8 and the whole text is dropped, not just its last byte.
  c = kelmot_chat::run(plan_de(fake("t", "head -c 999999 /dev/zero | tr '\\0' 'a'; printf 'ñ'\n")),
                       std::nullopt, 10, std::nullopt);
  EXPECT_EQ(c.salida, "");
  // The two streams are judged apart: a bad byte on the error output empties that text and leaves
  // the answer whole.
  c = kelmot_chat::run(plan_de(fake("t", "printf bien; printf '\\377' >&2\n")), std::nullopt, 10,
                       std::nullopt);
  EXPECT_EQ(c.salida, "bien");
  EXPECT_EQ(c.error_texto, "");
}

TEST_F(Corrida, WithoutAPromptTheToolReadsEndOfFileAtOnce) {
  auto inicio = std::chrono::steady_clock::now();
  // cat ends only when its input does. If the tool were left with an open input that nobody writes
  // to, it would wait until the limit of 10 seconds.
  auto c = kelmot_chat::run(plan_de(fake("t", "cat; echo fin\n")), std::nullopt, 10, std::nullopt);
  EXPECT_EQ(c.salida, "fin\n");
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1s);
}

TEST_F(Corrida, TheEnvironmentIsExactlyThePlans) {
  // /proc/$$/environ shows the environment as the shell received it, so variables the shell sets
  // for itself afterwards do not appear.
  auto p = plan_de(fake("t", "cat /proc/$$/environ > " + r("env") + "\n"));
  p.env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "en_US.UTF-8"}, {"X", "a b=c"}};
  ASSERT_FALSE(kelmot_chat::run(p, std::nullopt, 5, std::nullopt).error);
  // The length is given because the text holds zero bytes and would otherwise end at the first: 19
  // + 17 + 8 = 44, each entry with its closing zero. The order of the plan is compared too.
  EXPECT_EQ(leer(r("env")), std::string("PATH=/usr/bin:/bin\0LANG=en_US.UTF-8\0X=a b=c\0", 44));
}

TEST_F(Corrida, ATimeoutKillsTheToolAndItsGroup) {
  auto inicio = std::chrono::steady_clock::now();
  // Two processes sleep here, the tool itself through exec and one in the background, so killing
  // just the tool would leave the second alive in the group.
  auto c = kelmot_chat::run(plan_de(fake("t", anotar_grupo(r("grupo")) + "(sleep 60) &\nexec sleep 60\n")),
                            std::nullopt, 1, std::nullopt);
  auto pasado = std::chrono::steady_clock::now() - inicio;
  EXPECT_EQ(c.error, kTardo);
  EXPECT_GE(pasado, 1s);
  EXPECT_LT(pasado, 1300ms);
  // Checked before the wait below, which says nothing unless the tool really wrote down its group.
  ASSERT_GT(numero(r("grupo")), 0);
  EXPECT_TRUE(
      esperar_hasta([&] { return !grupo_vivo(numero(r("grupo"))); }, std::chrono::milliseconds(1000)));
  // A run must leave the list of running tools however it ends; abort works from that list, and a
  // stale entry could name a pid that now belongs to another process.
  EXPECT_TRUE(kelmot_chat::corriendo().empty());
}

TEST_F(Corrida, ACancelFromAnotherThreadEndsTheRunAndItsGroup) {
  // The cancelled ids are shared by the whole process and are not cleared between tests, so the id
  // has to be one that no other test uses.
  const std::string id = "cancelar-" + std::to_string(getpid()) + "-a";
  std::chrono::steady_clock::time_point cancelado;
  std::thread otro([&] {
    // The tool writes its group before its pid, so once the pid is there the group is recorded too
    // and the tool is surely running when the cancel comes.
    esperar_hasta([&] { return numero(r("pid")) > 0; });
    std::this_thread::sleep_for(100ms);
    cancelado = std::chrono::steady_clock::now();
    cancelled_ids().agregar(id);
  });
  auto c = kelmot_chat::run(
      plan_de(fake("t", anotar_grupo(r("grupo")) + "echo $$ > " + r("pid") + "\n(sleep 60) &\nsleep 60\n")),
      "hola", 30, id);
  // Taken before the join, so the time spent waiting for the other thread does not count. The join
  // then makes it right to read cancelado, which that thread wrote.
  auto fin = std::chrono::steady_clock::now();
  otro.join();
  EXPECT_EQ(c.error, kCancelada);
  EXPECT_LT(fin - cancelado, 200ms);
  EXPECT_TRUE(
      esperar_hasta([&] { return !grupo_vivo(numero(r("grupo"))); }, std::chrono::milliseconds(1000)));
  EXPECT_TRUE(kelmot_chat::corriendo().empty());

  // The id stays cancelled: a later run with it never starts its tool.
  auto d = kelmot_chat::run(plan_de(fake("t", "touch " + r("arrancó") + "\n")), std::nullopt, 5, id);
  EXPECT_EQ(d.error, kCancelada);
  EXPECT_FALSE(std::filesystem::exists(r("arrancó")));
}

TEST_F(Corrida, AProcessLeftBehindInTheGroupIsKilledAtOnce) {
  auto inicio = std::chrono::steady_clock::now();
  // The child writes its pid and becomes sleep through exec, which keeps that pid. The tool waits
  // for the file before it ends, so the child is alive at that moment and still holds the output
  // open: a run that read up to the end of the output would last 60 seconds.
  auto c = kelmot_chat::run(plan_de(fake("t", "(echo $$ > /dev/null; sh -c 'echo $$ > " + r("hijo") +
                                                  "; exec sleep 60') &\n"
                                                  "while [ ! -s " +
                                                  r("hijo") + " ]; do :; done\necho listo\n")),
                            std::nullopt, 10, std::nullopt);
  EXPECT_EQ(c.salida, "listo\n");
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1s);
  EXPECT_TRUE(esperar_hasta([&] { return !proceso_vivo(numero(r("hijo"))); }, 1000ms));
}

TEST_F(Corrida, AProgramThatDoesNotExist) {
  // A failed start gives the generic sentence as an error, unlike a tool that starts and exits
  // badly, and leaves nothing in the list of running tools.
  auto c = kelmot_chat::run(plan_de((bin / "nada").string()), "x", 5, std::nullopt);
  EXPECT_EQ(c.error, kGenerica);
  EXPECT_TRUE(kelmot_chat::corriendo().empty());
}

TEST_F(Corrida, AbortAtExitKillsEveryRunningTool) {
  // The fifth field of /proc/pid/stat is the process group, so g receives it. Both runs share the
  // file, hence the append: one line per tool.
  std::string t = fake("t", "read -r x1 x2 x3 x4 g x6 < /proc/$$/stat; echo $g >> " + r("pids") +
                                "\n(sleep 60) &\nsleep 60\n");
  // Sized beforehand so that each thread writes to its own element and the vector never moves
  // under them.
  std::vector<kelmot_chat::Corrida> resultados(2);
  std::vector<std::thread> hilos;
  for (int i = 0; i < 2; ++i)
    hilos.emplace_back(
        [&, i] { resultados[i] = kelmot_chat::run(plan_de(t), std::nullopt, 30, std::nullopt); });
  // Both conditions are needed: the list shows that abort will find the two tools, and the two
  // lines show that their groups are known for the check at the end.
  ASSERT_TRUE(esperar_hasta([&] {
    std::string pids = leer(r("pids"));
    return kelmot_chat::corriendo().size() == 2 && std::count(pids.begin(), pids.end(), '\n') == 2;
  }));
  // The list has to be empty as soon as abort returns, before the threads are joined, since at
  // exit nobody waits for them.
  kelmot_chat::abort();
  EXPECT_TRUE(kelmot_chat::corriendo().empty());
  for (auto& h : hilos) h.join();
  // A tool killed by abort was neither cancelled nor late, so the run has no sentence of its own;
  // it just reports that the tool did not succeed.
  for (const auto& c : resultados) {
    EXPECT_FALSE(c.error);
    EXPECT_FALSE(c.exito);
  }
  std::istringstream pids(leer(r("pids")));
  for (long pid; pids >> pid;)
    EXPECT_TRUE(esperar_hasta([&] { return !grupo_vivo(pid); }, std::chrono::milliseconds(1000)));
}

TEST(Cancelados, SixtyFourAreKept) {
  const std::string base = "lote-" + std::to_string(getpid()) + "-";
  // 65 ids go in and 64 fit, so the oldest, number 0, is pushed out and 1 to 64 remain.
  for (int i = 0; i < 65; ++i) cancelled_ids().agregar(base + std::to_string(i));
  EXPECT_FALSE(kelmot_chat::is_cancelled(base + "0"));
  for (int i = 1; i < 65; ++i) EXPECT_TRUE(kelmot_chat::is_cancelled(base + std::to_string(i)));
  cancelled_ids().agregar("");
  // One character over the longest id that a question may have, so it is not stored.
  cancelled_ids().agregar(std::string(81, 'x'));
  EXPECT_FALSE(kelmot_chat::is_cancelled(std::string(81, 'x')));
}

// ---------------------------------------------------------------------------------------------
// Readiness and error wording

using Listo = Chat;

TEST_F(Listo, ClaudeHelpIsStoredOnceItPasses) {
  // The two options that must be offered are --tools and --setting-sources; --safe-mode is only
  // noted, for the chat command to add it when it can.
  auto claude = fake(
      "claude", "[ \"$1\" = --help ] && echo '  --tools <tools...>  --setting-sources <s>  --safe-mode'\n");
  auto a = kelmot_chat::claude_help(claude);
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.safe_mode);
  // Stored: a later, older claude is not asked again.
  fake("claude", "echo '--tools=x'\n");
  EXPECT_TRUE(kelmot_chat::claude_help(claude).ok);
  kelmot_chat::olvidar_claude_help();
  a = kelmot_chat::claude_help(claude);
  EXPECT_FALSE(a.ok);
  // Without --safe-mode it still passes.
  fake("claude", "echo '--tools <t> --setting-sources'\n");
  // No olvidar_claude_help before this call: the failed answer was not stored, so a claude updated
  // in the meantime is accepted without a restart.
  a = kelmot_chat::claude_help(claude);
  EXPECT_TRUE(a.ok);
  EXPECT_FALSE(a.safe_mode);
}

TEST_F(Listo, ChecksRunInAClearedEnvironmentAndTheirOwnFolder) {
  Variable secreto{"OPENAI_API_KEY"};
  // Set in this process, where a child would inherit it unless its environment is built from
  // nothing.
  secreto.poner("sk-no-debe-llegar");
  auto codex = fake("codex", "cat /proc/$$/environ > " + r("env") + "\npwd > " + r("pwd") +
                                 "\necho 'Logged in using ChatGPT'\n");
  EXPECT_EQ(kelmot_chat::subscription_ok(true, codex), std::nullopt);
  EXPECT_EQ(leer(r("env")).find("sk-no-debe-llegar"), std::string::npos);
  // The check gets a scratch folder of its own as working folder, and it is already gone when
  // subscription_ok returns.
  EXPECT_TRUE(leer(r("pwd")).starts_with(padre().string() + "/"));
  EXPECT_EQ(restos(), 0u);
}

TEST_F(Listo, SubscriptionTable) {
  const std::string suscripcion =
      "conectar|Este chat usa tu suscripción de Claude (Pro o Max). Tu Claude está conectado de otra forma, "
      "que puede "
      "cobrar aparte: conectalo con tu cuenta de claude.ai.";
  const std::string llave =
      "conectar|Este chat usa tu cuenta de ChatGPT. Tu ChatGPT está conectado con una llave que cobra "
      "aparte: "
      "conectalo con tu cuenta de ChatGPT.";
  // codex picks the tool and the way its output is read; an empty esperado means that the
  // subscription is accepted.
  struct Caso {
    bool codex;
    std::string salida;
    std::optional<std::string> esperado;
  };
  // For codex, letter case is ignored and a mention of an API key wins over ChatGPT in the same
  // line. For claude, a notice before the JSON is skipped and apiProvider may be absent or null,
  // but loggedIn must be a true boolean: the text "true" counts as signed out. Output that cannot
  // be read as one object, or that lacks authMethod while signed in, asks for an update.
  const std::vector<Caso> casos = {
      {true, "LOGGED IN USING CHATGPT", std::nullopt},
      {true, "Logged in using ChatGPT (API key sk-…)", llave},
      {true, "Logged in using an API key", llave},
      {true, "Not logged in", kelmot_chat::connect(true)},
      {false, "aviso: algo\n{\"loggedIn\":true,\"authMethod\":\"claude.ai\"}", std::nullopt},
      {false, "{\"loggedIn\":true,\"authMethod\":\"claude.ai\",\"apiProvider\":\"firstParty\"}",
       std::nullopt},
      {false, "{\"loggedIn\":true,\"authMethod\":\"claude.ai\",\"apiProvider\":\"bedrock\"}", suscripcion},
      {false, "{\"loggedIn\":true,\"authMethod\":\"claude.ai\",\"apiProvider\":null}", std::nullopt},
      {false, "{\"loggedIn\":true,\"authMethod\":\"api_key\"}", suscripcion},
      {false, "{\"loggedIn\":\"true\",\"authMethod\":\"claude.ai\"}", kelmot_chat::connect(false)},
      {false, "{\"loggedIn\":false}", kelmot_chat::connect(false)},
      {false, "{\"loggedIn\":true}", kelmot_chat::update(false)},
      {false, "{\"a\":1} {\"b\":2}", kelmot_chat::update(false)},
      {false, "sin llaves", kelmot_chat::update(false)},
      {false, "} al revés {", kelmot_chat::update(false)},
  };
  for (const auto& c : casos) {
    // The quoted FIN stops the shell from expanding anything in the case, so its quotes and braces
    // reach the output as written.
    auto t = fake(c.codex ? "codex" : "claude", "cat <<'FIN'\n" + c.salida + "\nFIN\n");
    EXPECT_EQ(kelmot_chat::subscription_ok(c.codex, t), c.esperado) << c.salida;
  }
  // A check that runs over its limit passes its sentence on.
  auto lento = fake("codex", "exec sleep 30\n");
  // check takes the limit as its last argument, here 1 second, so the test does not have to wait
  // for the one subscription_ok uses.
  EXPECT_EQ(kelmot_chat::check(true, lento, {"login", "status"}, 1).error, kTardo);
}

TEST(FriendlyError, Table) {
  // Order matters: the first text speaks of both authentication and quota, and the sign-in
  // sentence wins. The match is on parts of the text, so 4012 counts as a 401. Text that fits
  // nothing, even a lone line break, gets the generic sentence.
  const std::vector<std::tuple<bool, const char*, std::string>> casos = {
      {true, "Error: authentication failed; quota", kelmot_chat::connect(true)},
      {false, "HTTP 4012", kelmot_chat::connect(false)},
      {false, "Please run /login", kelmot_chat::connect(false)},
      {true, "Rate limit reached",
       "Tu cuenta de ChatGPT llegó a su límite de uso por ahora. Probá más tarde; tus notas no cambiaron."},
      {false, "error: unknown option '--tools'", kelmot_chat::update(false)},
      {true, "Unexpected argument", kelmot_chat::update(true)},
      {true, "", kGenerica},
      {true, "\n", kGenerica},
  };
  for (const auto& [codex, texto, esperado] : casos)
    EXPECT_EQ(kelmot_chat::friendly_error(codex, texto), esperado) << texto;
  // The other tests compare with whatever update and connect return, so the wording itself is
  // pinned here, once for each.
  EXPECT_EQ(kelmot_chat::update(false),
            "conectar|Actualizá Claude para usar este chat: la versión instalada no permite apagar sus "
            "herramientas, y "
            "sin eso no se usa con tus notas.");
  EXPECT_EQ(kelmot_chat::connect(true),
            "conectar|Para chatear con tus notas, conectá ChatGPT en esta computadora.");
}

// ---------------------------------------------------------------------------------------------
// The chat commands, through fake tools

// A fake codex: signed in with ChatGPT; its chat run records its arguments, standard input,
// environment and folder, then leaves `respuesta` in the answer file and `salida` on its output.
std::string codex_falso(const std::string& rec, const std::string& respuesta, const std::string& salida = "",
                        const std::string& error = "", int estado = 0, const std::string& antes = "") {
  // The login branch exits first, so nothing of the sign-in check is recorded. antes runs next,
  // before the prompt is read. The loop finds the answer file as the argument that follows
  // --output-last-message. The heredoc adds a line break, so an empty respuesta still leaves a
  // file with one blank line; salida and error sit between single quotes and must not contain one.
  return "case \"$1\" in\n"
         "  login) echo 'Logged in using ChatGPT'; exit 0 ;;\n"
         "esac\n" +
         antes + "cat > " + rec +
         "/stdin\n"
         "cat /proc/$$/environ > " +
         rec +
         "/env\n"
         "pwd > " +
         rec +
         "/pwd\n"
         "out=''; prev=''\n"
         "for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n"
         "printf '%s\\n' \"$@\" > " +
         rec +
         "/args\n"
         "cat > \"$out\" <<'FIN'\n" +
         respuesta +
         "\nFIN\n"
         "printf '%s' '" +
         salida +
         "'\n"
         "printf '%s' '" +
         error +
         "' >&2\n"
         "exit " +
         std::to_string(estado) + "\n";
}

kelmot_chat::ChatRequest pedido(const std::string& provider, const std::string& pregunta,
                                std::string id = "") {
  kelmot_chat::ChatRequest p;
  // An empty id means "make one up", so a test that wants an empty request has to clear the field
  // afterwards. Fresh ids matter because a cancelled one stays cancelled for the rest of the
  // process.
  p.request = id.empty() ? "r-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()) : id;
  p.provider = provider;
  p.question = pregunta;
  return p;
}

using Comando = Chat;

TEST_F(Comando, CodexAnswersFromItsAnswerFile) {
  // The blanks and line breaks around the answer are there to be trimmed, as are those around the
  // question below.
  fake("codex", codex_falso(rec.str(), "\n  Tenés que pagar la luz.  \n"));
  auto p = pedido("codex", "  ¿Qué tengo pendiente?\n");
  nlohmann::json items = nlohmann::json::parse(
      R"([{"kind":"nota","content":"pagar la luz","createdAt":"2024-05-01T10:00:00Z","isTask":true}])");
  std::string m;
  // The items go through the same reader as the real request, so the prompt expected below is
  // built from parsed items and not from hand-made ones.
  ASSERT_TRUE(kelmot_chat::leer_items(items, p.items, m));
  p.history = {{"user", "hola"}, {"assistant", "¿en qué te ayudo?"}};
  auto res = kelmot_chat::chat(p);
  ASSERT_TRUE(res.es_ok()) << describir(res);
  EXPECT_EQ(res.valor(), "Tenés que pagar la luz.");

  // The prompt came on standard input only, and nowhere on the command line.
  EXPECT_EQ(leer(r("stdin")), kelmot_chat::build_prompt(p.items, p.history, "¿Qué tengo pendiente?"));
  EXPECT_EQ(leer(r("args")).find("pagar"), std::string::npos);
  EXPECT_EQ(leer(r("args")).find("pendiente"), std::string::npos);

  // Exactly the seven chosen variables.
  std::string scratch = leer(r("pwd"));
  // Drops the line break that pwd adds, so the text can be used as a path.
  scratch.pop_back();
  std::map<std::string, std::string> env;
  std::string crudo = leer(r("env"));
  // Entries end in a zero byte, so each pass takes the text from i up to the next zero at j. The
  // split is at the first equals sign, which leaves any later one inside the value.
  for (std::size_t i = 0, j; (j = crudo.find('\0', i)) != std::string::npos; i = j + 1) {
    std::string v = crudo.substr(i, j - i);
    env[v.substr(0, v.find('='))] = v.substr(v.find('=') + 1);
  }
  std::set<std::string> claves;
  for (const auto& [k, v] : env) claves.insert(k);
  EXPECT_EQ(claves,
            (std::set<std::string>{"PATH", "USER", "LOGNAME", "LANG", "TMPDIR", "HOME", "CODEX_HOME"}));
  EXPECT_EQ(env["HOME"], scratch);
  EXPECT_EQ(env["TMPDIR"], scratch);
  // HOME is the scratch folder, yet CODEX_HOME still comes from the user's own home, so codex can
  // find its sign-in there.
  EXPECT_EQ(env["CODEX_HOME"], casa.str() + "/.codex");
  EXPECT_EQ(env["PATH"], ia_aislada::child_path((bin / "codex").string(), casa.str()));
  EXPECT_EQ(std::filesystem::path(scratch).parent_path(), padre());

  // The scratch folder is gone; its parent stays.
  EXPECT_FALSE(std::filesystem::exists(scratch));
  EXPECT_EQ(restos(), 0u);
}

TEST_F(Comando, AnswerTable) {
  struct Caso {
    std::string cuerpo;
    Resultado esperado;
  };
  // 5000 over the limit: the answer is cut to 20000 characters and an ellipsis is added.
  std::string larga(25000, 'z');
  const std::vector<Caso> casos = {
      // A blank answer file: the standard output answers.
      {codex_falso(rec.str(), "   \n", "\n desde la salida \n"), Resultado::ok("desde la salida")},
      // Success with nothing at all: the error output is worded.
      {codex_falso(rec.str(), "", "", "quota exceeded"),
       Resultado::falla("Tu cuenta de ChatGPT llegó a su límite de uso por ahora. Probá más tarde; tus notas "
                        "no cambiaron.")},
      {codex_falso(rec.str(), "", "", "algo raro"), Resultado::falla(kGenerica)},
      // A failure after a full answer file: the sentence, not the answer.
      {codex_falso(rec.str(), "respuesta completa", "", "Not logged in", 1),
       Resultado::falla(kelmot_chat::connect(true))},
      {codex_falso(rec.str(), larga), Resultado::ok(std::string(20000, 'z') + "…")},
  };
  for (const auto& c : casos) {
    // Replaces the tool of the previous case; the sign-in check runs again with each question, so
    // every script answers login as well.
    fake("codex", c.cuerpo);
    // The last 80 characters of the script hold its error text and exit status, which tells the
    // cases apart in a failure message.
    EXPECT_EQ(kelmot_chat::chat(pedido("codex", "¿y?")), c.esperado) << c.cuerpo.substr(c.cuerpo.size() - 80);
  }
  EXPECT_EQ(restos(), 0u);
}

// A tool that leaves a named pipe where the answer file goes: nobody will write into it, so
// opening it must not wait; the question gets the failure sentence at once.
TEST_F(Comando, AnswerFileThatIsAPipeFailsAtOnce) {
  // The tool reads its whole input, ends well and prints nothing, so the pipe is the one thing
  // left to go wrong.
  fake("codex",
       "case \"$1\" in\n"
       "  login) echo 'Logged in using ChatGPT'; exit 0 ;;\n"
       "esac\n"
       "cat > /dev/null\n"
       "out=''; prev=''\n"
       "for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n"
       "mkfifo \"$out\"\n");
  auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(kelmot_chat::chat(pedido("codex", "¿y?")), Resultado::falla(kGenerica));
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
  EXPECT_EQ(restos(), 0u);
}

TEST_F(Comando, ChecksBeforeTheTool) {
  // Both the provider and the question are wrong here, and the generic sentence shows that the
  // provider is looked at first, with its letter case respected.
  EXPECT_EQ(kelmot_chat::chat(pedido("Codex", "   ")), Resultado::falla(kGenerica));
  EXPECT_EQ(kelmot_chat::chat(pedido("codex", " \n\t ")), Resultado::falla("Escribí una pregunta."));
  // No codex has been faked yet, so none is found and the answer is the same sentence as for one
  // that is not signed in.
  EXPECT_EQ(kelmot_chat::chat(pedido("codex", "hola")), Resultado::falla(kelmot_chat::connect(true)));
  EXPECT_EQ(kelmot_chat::chat_ready("claude"), Resultado::falla(kelmot_chat::connect(false)));
  EXPECT_EQ(kelmot_chat::chat_ready("CLAUDE"), Resultado::falla(kGenerica));

  fake("codex", codex_falso(rec.str(), "ok"));
  // The limit is 80 bytes, not 80 letters: é takes two, so 79 + 2 = 81 is refused and 78 + 2 = 80
  // is accepted.
  for (auto [id, valido] : std::vector<std::pair<std::string, bool>>{{std::string(80, 'i'), true},
                                                                     {std::string(81, 'i'), false},
                                                                     {"", false},
                                                                     {std::string(79, 'a') + "é", false},
                                                                     {std::string(78, 'a') + "é", true}}) {
    // pedido would swap an empty id for a made-up one, so this case clears the field by hand.
    if (id.empty()) {
      auto p = pedido("codex", "hola");
      p.request = "";
      EXPECT_EQ(kelmot_chat::chat(p), Resultado::falla(kGenerica));
      continue;
    }
    EXPECT_EQ(kelmot_chat::chat(pedido("codex", "hola", id)).es_ok(), valido) << id.size();
  }
  EXPECT_EQ(kelmot_chat::chat_ready("codex"), Resultado::ok());
  fake("codex", "echo 'Logged in using an API key'\n");
  // rfind from position 0 finds the text only at the very start, so this is a prefix test and the
  // rest of the sentence is left to SubscriptionTable.
  EXPECT_EQ(kelmot_chat::chat_ready("codex").error().rfind("conectar|Este chat usa tu cuenta de ChatGPT.", 0),
            0u);
}

TEST_F(Comando, ClaudeGetsSafeModeWhenItsHelpOffersIt) {
  // Help and sign-in are answered before anything is written down, so args and env can only come
  // from the run that answers the question.
  fake("claude",
       "case \"$1\" in\n"
       "  --help) echo '--tools <tools> --setting-sources <s> --safe-mode'; exit 0 ;;\n"
       "  auth) echo '{\"loggedIn\":true,\"authMethod\":\"claude.ai\"}'; exit 0 ;;\n"
       "esac\n"
       "printf '%s\\n' \"$@\" > " +
           r("args") +
           "\n"
           "cat /proc/$$/environ > " +
           r("env") +
           "\n"
           "cat > /dev/null\necho 'Claude dice hola'\n");
  EXPECT_EQ(kelmot_chat::chat_ready("claude"), Resultado::ok());
  // Asking whether claude is ready must stop at the two checks and never start a chat run.
  EXPECT_FALSE(std::filesystem::exists(r("args")));
  auto p = pedido("claude", "hola");
  p.model = "claude-opus-4";
  EXPECT_EQ(kelmot_chat::chat(p), Resultado::ok("Claude dice hola"));
  std::string args = leer(r("args"));
  // The arguments are recorded one per line, so this fixes their order as well: the settings, then
  // --safe-mode because the help offered it, then the model of the request.
  EXPECT_TRUE(
      args.ends_with("--settings\n{\"hooks\":{},\"enabledPlugins\":{},\"disableAllHooks\":true}\n--safe-"
                     "mode\n--model\nclaude-opus-4\n"))
      << args;
  std::string env = leer(r("env"));
  // Unlike codex, claude keeps the user's own HOME. The zero byte in the search makes it match the
  // whole value and not just its beginning.
  EXPECT_NE(env.find(std::string("HOME=") + casa.str() + '\0'), std::string::npos);
  EXPECT_EQ(env.find("CODEX_HOME="), std::string::npos);
}

TEST_F(Comando, AnOldClaudeIsAskedToUpdate) {
  // --tools=x is not accepted as the option that takes a list, and --setting-sources is absent, so
  // this help does not pass.
  fake("claude", "echo 'usage: claude [--tools=x]'\n");
  EXPECT_EQ(kelmot_chat::chat(pedido("claude", "hola")), Resultado::falla(kelmot_chat::update(false)));
  EXPECT_EQ(kelmot_chat::chat_ready("claude"), Resultado::falla(kelmot_chat::update(false)));
}

TEST_F(Comando, ACancelEndsASlowAnswerAndItsGroup) {
  fake("codex",
       codex_falso(rec.str(), "tarde", "", "", 0,
                   anotar_grupo(r("grupo")) + "echo $$ > " + r("pid") + "\n(sleep 60) &\nsleep 60\n"));
  auto p = pedido("codex", "hola");
  std::thread otro([&] {
    esperar_hasta([&] { return numero(r("pid")) > 0; });
    std::this_thread::sleep_for(100ms);
    cancelled_ids().agregar(p.request);  // what editor_kelmot_chat_cancel does
  });
  auto inicio = std::chrono::steady_clock::now();
  auto res = kelmot_chat::chat(p);
  otro.join();
  EXPECT_EQ(res, Resultado::falla(kCancelada));
  // Leaves room for the sign-in check and the 100 ms pause, and is still far below the 60 seconds
  // that the tool would sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
  EXPECT_TRUE(
      esperar_hasta([&] { return !grupo_vivo(numero(r("grupo"))); }, std::chrono::milliseconds(1000)));
  EXPECT_EQ(restos(), 0u);
}

TEST_F(Comando, ACancelDuringTheSignInTestEndsBeforeAnyScratchFolder) {
  // The sign-in takes half a second and then succeeds, so the cancel at 150 ms falls inside it.
  // Any later run of the tool would leave the arrancó file, which shows whether the chat went on
  // after the check.
  fake("codex", "case \"$1\" in login) sleep 0.5; echo 'Logged in using ChatGPT' ;; *) touch " +
                    r("arrancó") + " ;; esac\n");
  auto p = pedido("codex", "hola");
  std::thread otro([&] {
    std::this_thread::sleep_for(150ms);
    cancelled_ids().agregar(p.request);
  });
  auto res = kelmot_chat::chat(p);
  otro.join();
  EXPECT_EQ(res, Resultado::falla(kCancelada));
  EXPECT_FALSE(std::filesystem::exists(r("arrancó")));
  EXPECT_EQ(restos(), 0u);
}

}  // namespace
