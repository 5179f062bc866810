/*
 * Checks how the app finds, runs and signs in to the command-line tools of its providers, using
 * small shell scripts in place of the real ones. The scripts sit in a temporary folder that comes
 * first in PATH, and they report back through files that the tests poll. The sign-in tests share
 * one state held by the ai functions, not by the fixture: a start sets it, login_state reads it
 * and also clears it once the tool has ended, and abort_login stops what is left. Process ids and
 * groups are checked to see what was killed and reaped. The last tests swap the process-wide
 * opener of web pages, which has to be put back each time.
 */
#include "ai.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "ayudas.h"

using namespace prueba;
using namespace std::chrono_literals;

namespace {

// A clean search environment: PATH = the fake tools' folder + the system folders the scripts need,
// HOME = an empty folder.
struct Entorno : ::testing::Test {
  Variable path{"PATH"}, home{"HOME"}, perfil{"USERPROFILE"};
  CarpetaTemporal bin, casa;
  void SetUp() override {
    // The fakes' folder goes first, so a fake wins over a tool of the same name installed in the
    // system folders.
    path.poner(bin.str() + ":/usr/bin:/bin");
    home.poner(casa.str());
    // Removed so that a USERPROFILE set on the machine cannot supply a second home; the tests that
    // need it set it themselves.
    perfil.quitar();
  }
  std::string fake(const std::string& nombre, const std::string& cuerpo) {
    return herramienta(bin.ruta(), nombre, cuerpo);
  }
};

// ---------------------------------------------------------------------------------------------
// locate

using Locate = Entorno;

TEST_F(Locate, SearchPathThenUserFoldersThenSystem) {
  CarpetaTemporal otra;
  herramienta(casa / ".local/bin", "claude", "exit 0\n");
  // The fakes' folder is still empty here, so the copy under the home folder is the one left to
  // find.
  EXPECT_EQ(ai::locate("claude"), (casa / ".local/bin/claude").string());
  // A search-path folder comes before the user's folders.
  herramienta(otra.ruta(), "claude", "exit 0\n");
  // Both copies now exist, so the answer shows the order of the search and not just that a file
  // was found.
  path.poner(otra.str());
  EXPECT_EQ(ai::locate("claude"), (otra / "claude").string());
  // HOME unset: USERPROFILE stands in.
  path.quitar();
  // PATH had to go as well, or the copy in the other folder would still win before any home folder
  // is tried.
  home.quitar();
  perfil.poner(casa.str());
  EXPECT_EQ(ai::locate("claude"), (casa / ".local/bin/claude").string());
  // HOME, PATH and USERPROFILE unset: only the system folders, where no tool lives here.
  perfil.quitar();
  EXPECT_EQ(ai::locate("claude"), std::nullopt);
  EXPECT_EQ(ai::locate("codex"), std::nullopt);
}

TEST_F(Locate, ExecutableRegularFilesOnly) {
  CarpetaTemporal a, b, c, d;
  // The folders are searched in the order a, b, c. The first two hold something named codex that
  // must be passed over, so finding the one in c shows that a bad match does not end the search.
  herramienta(a.ruta(), "codex", "exit 0\n");
  chmod((a / "codex").c_str(), 0644);
  std::filesystem::create_directories(b / "codex");  // a folder named like the tool
  herramienta(c.ruta(), "codex", "exit 0\n");
  chmod((c / "codex").c_str(), 0010);  // group execute only still counts
  path.poner(a.str() + ":" + b.str() + ":" + c.str());
  EXPECT_EQ(ai::locate("codex"), (c / "codex").string());

  // A link is found and returned as the link's own path.
  std::filesystem::create_symlink(c / "codex", d / "codex");
  // Folder d comes before the link's target, so a resolved path would name c and fail the
  // comparison.
  path.poner(d.str() + ":" + c.str());
  EXPECT_EQ(ai::locate("codex"), (d / "codex").string());
}

TEST_F(Locate, EmptyEntriesAndEmptyHomeAreRelativeToTheCurrentFolder) {
  CarpetaTemporal trabajo, otra_casa;
  // The current folder belongs to the whole process, so it is kept here and put back at the end
  // for the tests that follow.
  auto antes = std::filesystem::current_path();
  herramienta(trabajo.ruta(), "claude", "exit 0\n");
  herramienta(trabajo / ".codex/bin", "codex", "exit 0\n");
  herramienta(otra_casa / ".codex/bin", "codex", "exit 0\n");
  std::filesystem::current_path(trabajo.ruta());
  // The empty entry between the two colons stands for the current folder, and the result is the
  // bare name with no "./" before it.
  path.poner("/nada::/tampoco");
  EXPECT_EQ(ai::locate("claude"), "claude");
  // HOME set but empty: the user folders are relative and USERPROFILE is not read.
  home.poner("");
  perfil.poner(otra_casa.str());
  path.poner("/nada");
  // The folder in USERPROFILE holds a codex too, so a relative answer proves that the empty HOME
  // was used.
  EXPECT_EQ(ai::locate("codex"), ".codex/bin/codex");
  std::filesystem::current_path(antes);
}

// ---------------------------------------------------------------------------------------------
// run_bounded

using Acotado = Entorno;

TEST_F(Acotado, GathersOutputAndErrorAsTheToolPrintedThem) {
  struct Caso {
    const char* cuerpo;
    std::string texto;
    bool exito;
  };
  // Output comes first, then the error stream, with a line feed put between them when both have
  // text. A stream that is not valid UTF-8 is left out whole. A failing exit code or a death by
  // signal clears exito but is not an error of the run.
  const std::vector<Caso> casos = {
      {"printf 'v1\\n'\n", "v1\n", true},
      {"printf 'solo error' >&2\n", "solo error", true},
      {"printf out; printf err >&2\n", "out\nerr", true},
      {"printf '\\377\\376 roto\\n'; printf 'linea buena' >&2\n", "linea buena", true},
      {"printf 'falló'; exit 3\n", "falló", false},
      {"printf antes; kill -KILL $$\n", "antes", false},
      {"exit 0\n", "", true},
  };
  for (const auto& c : casos) {
    auto r = ai::run_bounded(fake("t", c.cuerpo), {}, 5);
    EXPECT_FALSE(r.error) << c.cuerpo;
    EXPECT_EQ(r.texto, c.texto) << c.cuerpo;
    EXPECT_EQ(r.exito, c.exito) << c.cuerpo;
  }
}

TEST_F(Acotado, CapsTheTextAt32000BytesWithoutSplittingACharacter) {
  auto r = ai::run_bounded(fake("t", "head -c 40000 /dev/zero | tr '\\0' 'a'\n"), {}, 5);
  ASSERT_FALSE(r.error);
  // 40,000 bytes are printed and the first 32,000 are kept.
  EXPECT_EQ(r.texto, std::string(32000, 'a'));
  // 31,999 ASCII bytes then "ñ": the cut would fall inside it, so it is left out.
  r = ai::run_bounded(fake("t", "head -c 31999 /dev/zero | tr '\\0' 'a'; printf 'ñ'\n"), {}, 5);
  // "ñ" takes two bytes, so the full text is 32,001 bytes long; a plain cut at 32,000 would leave
  // half a character.
  EXPECT_EQ(r.texto, std::string(31999, 'a'));
}

TEST_F(Acotado, AChattyToolIsDrainedAndNotReportedLate) {
  auto inicio = std::chrono::steady_clock::now();
  // Three million bytes are far more than a pipe holds. If reading stopped at the 32,000 that are
  // kept, the tool would block on its write and be reported as late.
  auto r = ai::run_bounded(fake("t", "head -c 3000000 /dev/zero | tr '\\0' 'x'\n"), {}, 5);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.texto.size(), 32000u);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
}

TEST_F(Acotado, ArgumentsArePassedUnchanged) {
  auto r = ai::run_bounded(fake("t", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n"),
                           {"--version", "", "a b"}, 5);
  // The brackets make the empty argument visible and show that "a b" was not split in two.
  EXPECT_EQ(r.texto, "[--version][][a b]");
}

TEST_F(Acotado, AToolThatNeverExitsIsKilledAtTheLimit) {
  CarpetaTemporal marca;
  auto pidfile = (marca / "pid").string();
  auto inicio = std::chrono::steady_clock::now();
  // With exec, sleep takes over the shell's process, so the id in the file is that of the program
  // that has to die.
  auto r = ai::run_bounded(fake("t", "echo $$ > " + pidfile + "\nexec sleep 60\n"), {}, 1);
  auto pasado = std::chrono::steady_clock::now() - inicio;
  EXPECT_EQ(r.error, "El proveedor tardó demasiado en responder");
  EXPECT_GE(pasado, 1s);
  // Starting, killing and reaping together may add at most 300 ms to the limit of one second.
  EXPECT_LT(pasado, 1300ms);
  // There is no waiting here: the tool must already be dead when the call returns.
  EXPECT_FALSE(proceso_vivo(numero(pidfile)));
}

TEST_F(Acotado, AProgramThatCannotStart) {
  auto r = ai::run_bounded((bin / "no-existe").string(), {}, 1);
  EXPECT_EQ(r.error, "No se pudo revisar el proveedor");
}

TEST_F(Acotado, AProcessLeftHoldingThePipeDoesNotHoldTheCheckForever) {
  auto inicio = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipe, so the end of output would not come for 30
  // seconds although the tool itself has exited. The run must give up on the pipe and keep the
  // text it has.
  auto r = ai::run_bounded(fake("t", "printf 'v2'\n(sleep 30) &\nexit 0\n"), {}, 5);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.texto, "v2");
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 4s);
}

// ---------------------------------------------------------------------------------------------
// provider_status

using Estado = Entorno;

std::string cuerpo_estado(const std::string& version, const std::string& estado, int salida = 0) {
  // Builds a fake that runs one command for --version and another for any other first argument.
  // Only the second branch sets the exit code. The arguments of the status check are therefore not
  // verified here.
  return "case \"$1\" in\n"
         "  --version) " +
         version +
         " ;;\n"
         "  *) " +
         estado + "; exit " + std::to_string(salida) +
         " ;;\n"
         "esac\n";
}

TEST_F(Estado, StatusTable) {
  struct Caso {
    const char* proveedor;
    std::string cuerpo;
    std::string esperado;
  };
  // The JSON is compared as text, so the order of the keys counts too. The version is the first
  // line that is not blank, trimmed: blank lines followed by "  1.2.3 (beta)  " give "1.2.3
  // (beta)". For claude, a failing exit outweighs an output that says loggedIn is true.
  const std::vector<Caso> casos = {
      {"codex", cuerpo_estado("echo 'codex-cli 0.47.0'", "echo 'Logged in using ChatGPT'"),
       R"j({"provider":"codex","installed":true,"authenticated":true,"version":"codex-cli 0.47.0","message":"Conectado en esta computadora"})j"},
      {"codex", cuerpo_estado("echo 'codex-cli 0.47.0'", "echo 'NOT LOGGED in'"),
       R"j({"provider":"codex","installed":true,"authenticated":false,"version":"codex-cli 0.47.0","message":"Falta conectar la cuenta"})j"},
      {"codex", cuerpo_estado("printf '\\n   \\n  1.2.3 (beta)  \\r\\nmás'", "echo ok", 1),
       R"j({"provider":"codex","installed":true,"authenticated":false,"version":"1.2.3 (beta)","message":"Falta conectar la cuenta"})j"},
      // Version printed on the error stream only.
      {"claude",
       cuerpo_estado("echo '2.0.1 (Claude Code)' >&2", "echo 'Estado:'; echo '{\"loggedIn\": true}'"),
       R"j({"provider":"claude","installed":true,"authenticated":true,"version":"2.0.1 (Claude Code)","message":"Conectado en esta computadora"})j"},
      {"claude", cuerpo_estado("echo 2", "echo '{\"loggedIn\":false}'"),
       R"j({"provider":"claude","installed":true,"authenticated":false,"version":"2","message":"Falta conectar la cuenta"})j"},
      // JSON followed by more text: the fallback search decides, spaces and capitals aside.
      {"claude", cuerpo_estado("echo 2", "echo '{\"LoggedIn\": true} listo'"),
       R"j({"provider":"claude","installed":true,"authenticated":true,"version":"2","message":"Conectado en esta computadora"})j"},
      {"claude", cuerpo_estado("echo 2", "echo '{\"loggedIn\":true}'", 2),
       R"j({"provider":"claude","installed":true,"authenticated":false,"version":"2","message":"Falta conectar la cuenta"})j"},
      // A tool that crashes on its status check is not signed in.
      {"claude", cuerpo_estado("echo 2", "echo '{\"loggedIn\":true}'; kill -SEGV $$"),
       R"j({"provider":"claude","installed":true,"authenticated":false,"version":"2","message":"Falta conectar la cuenta"})j"},
  };
  for (const auto& c : casos) {
    fake(c.proveedor, c.cuerpo);
    auto r = ai::provider_status(c.proveedor);
    ASSERT_TRUE(r.es_ok()) << describir(r);
    EXPECT_EQ(r.valor().dump(), c.esperado) << c.cuerpo;
    // Removed so that each case starts with no tool left over from the one before.
    std::filesystem::remove(bin / c.proveedor);
  }
}

TEST_F(Estado, NotInstalledAndUnknownProviders) {
  auto r = ai::provider_status("claude");
  ASSERT_TRUE(r.es_ok());
  EXPECT_EQ(
      r.valor().dump(),
      R"j({"provider":"claude","installed":false,"authenticated":false,"version":"","message":"No está instalado"})j");
  // Names must match exactly. No tool is installed here, so getting this message instead of the
  // one for a missing tool shows that the name is checked first.
  for (const char* p : {"Codex", " codex", "chatgpt", ""})
    EXPECT_EQ(ai::provider_status(p), Resultado::falla("Ese proveedor no está disponible")) << p;
}

TEST_F(Estado, AVersionLineIsCutTo120Characters) {
  std::string larga;
  for (int i = 0; i < 200; ++i) larga += "é";
  fake("codex", cuerpo_estado("echo '" + larga + "'", "echo in"));
  auto r = ai::provider_status("codex");
  ASSERT_TRUE(r.es_ok());
  // "é" takes two bytes, so 120 characters are 240 bytes; a limit counted in bytes would keep only
  // 60 of them.
  EXPECT_EQ(r.valor()["version"], larga.substr(0, 240));
}

TEST_F(Estado, AHangingVersionLeavesItEmptyAndTheStatusStillRuns) {
  fake("codex", cuerpo_estado("exec sleep 30", "echo 'Logged in'"));
  // The two numbers are the limits in seconds for the version and for the status. The version runs
  // out of time after 1 second, and that costs only its text.
  auto r = ai::provider_status("codex", 1, 5);
  ASSERT_TRUE(r.es_ok()) << describir(r);
  EXPECT_EQ(r.valor()["version"], "");
  EXPECT_EQ(r.valor()["authenticated"], true);
}

TEST_F(Estado, ASlowStatusFailsTheCommand) {
  fake("codex", cuerpo_estado("echo 1", "exec sleep 30"));
  // The limits are the other way round here: a status check that runs out of time fails the whole
  // call, because without it there is no answer to give.
  EXPECT_EQ(ai::provider_status("codex", 4, 1),
            Resultado::falla("El proveedor tardó demasiado en responder"));
}

// ---------------------------------------------------------------------------------------------
// Sign-in

struct Login : Entorno {
  // Kept apart from the tools' folder, so the files the scripts write are not on the search path.
  CarpetaTemporal marcas;
  // A sign-in outlives the test object, so it is stopped here, also after a failed ASSERT;
  // otherwise the next test would start with a sign-in already running.
  void TearDown() override { ai::abort_login(); }
  std::string marca(const std::string& n) { return (marcas / n).string(); }
  // Reading the state is not neutral: the first read after the tool has ended clears the sign-in,
  // so the number of calls in a test matters.
  nlohmann::ordered_json estado() {
    auto r = ai::login_state();
    EXPECT_TRUE(r.es_ok()) << describir(r);
    return r.valor();
  }
  std::string estado_texto() { return estado().dump(); }
};

TEST_F(Login, NoSignIn) {
  EXPECT_EQ(estado_texto(),
            R"j({"active":false,"provider":"","needsCode":false,"loginUrl":"","codeRejected":false})j");
  EXPECT_EQ(ai::login_code("abc"), Resultado::falla("No hay una conexión esperando un código"));
  ai::abort_login();  // nothing to stop
  EXPECT_EQ(ai::login_start("Claude"), Resultado::falla("Ese proveedor no está disponible"));
  // The name is accepted here, but no fake has been written, so the search for the tool fails.
  EXPECT_EQ(ai::login_start("claude"), Resultado::falla("Primero instalá la aplicación del proveedor"));
}

TEST_F(Login, ClaudeShowsTheAddressTakesCodesAndEnds) {
  // The script checks its arguments, prints an address, then reads one code per line. A wrong code
  // gets an error line and another try; "bueno" ends it without a word.
  fake("claude",
       "[ \"$1 $2\" = 'auth login' ] || exit 9\n"
       "echo $$ > " +
           marca("pid") +
           "\n"
           "echo 'Abrí esto en el navegador: https://claude.ai/oauth?code=true&x=1),'\n"
           "while read -r linea; do\n"
           "  printf '%s\\n' \"$linea\" >> " +
           marca("codigos") +
           "\n"
           "  if [ \"$linea\" = bueno ]; then exit 0; fi\n"
           "  echo 'Error: Invalid Code, try again' >&2\n"
           "done\n");
  ASSERT_EQ(ai::login_start("claude"), Resultado::ok());
  ASSERT_TRUE(esperar_hasta([&] { return estado()["loginUrl"] != ""; }));
  // The printed word ended in "1),", and the closing bracket and comma are not part of the
  // address.
  EXPECT_EQ(
      estado_texto(),
      R"j({"active":true,"provider":"claude","needsCode":true,"loginUrl":"https://claude.ai/oauth?code=true&x=1","codeRejected":false})j");

  // The spaces and the line feed around the code are dropped; the file checked below holds just
  // "malo".
  EXPECT_EQ(ai::login_code("  malo \n"), Resultado::ok());
  ASSERT_TRUE(esperar_hasta([&] { return estado()["codeRejected"] == true; }));
  // A new code clears the flag at once, before the tool answers.
  EXPECT_EQ(ai::login_code("bueno"), Resultado::ok());
  // The script prints nothing for this code, so the flag can only have been cleared by handing
  // over the code.
  auto e = estado();
  EXPECT_EQ(e["codeRejected"], false);
  EXPECT_TRUE(esperar_hasta([&] { return leer(marca("codigos")) == "malo\nbueno\n"; }))
      << leer(marca("codigos"));

  // The read that ends this wait is the one that still names the provider, so the next line
  // already sees the cleared state.
  ASSERT_TRUE(esperar_hasta([&] { return estado()["active"] == false; }));
  // The poll that saw the end still names the provider; the next one doesn't.
  EXPECT_EQ(estado_texto(),
            R"j({"active":false,"provider":"","needsCode":false,"loginUrl":"","codeRejected":false})j");
}

TEST_F(Login, TheFirstPollAfterTheEndNamesTheProvider) {
  fake("codex", "echo 'https://auth.openai.com/x'\n");
  ASSERT_EQ(ai::login_start("codex"), Resultado::ok());
  nlohmann::ordered_json e;
  ASSERT_TRUE(esperar_hasta([&] {
    // The read is kept in a variable because the one that notices the end is the one to check;
    // reading again would give the cleared state.
    e = estado();
    return e["active"] == false;
  }));
  // The address the tool printed is no longer reported once the sign-in has ended.
  EXPECT_EQ(e.dump(),
            R"j({"active":false,"provider":"codex","needsCode":false,"loginUrl":"","codeRejected":false})j");
  EXPECT_EQ(estado()["provider"], "");
}

TEST_F(Login, CodeShapes) {
  fake("claude", "while read -r l; do printf '%s\\n' \"$l\" >> " + marca("codigos") + "; done\n");
  ASSERT_EQ(ai::login_start("claude"), Resultado::ok());
  const std::string mal = "Ese código no tiene la forma esperada";
  // 512 characters is the longest code accepted, and 513 is refused.
  EXPECT_EQ(ai::login_code(std::string(512, 'x')), Resultado::ok());
  EXPECT_EQ(ai::login_code(std::string(513, 'x')), Resultado::falla(mal));
  // Refused are codes that are empty once trimmed, have a space or tab inside, hold letters
  // outside ASCII, or hold the delete character.
  for (const char* c : {"", " \t\n", "a b", "a\tb", "cañón", "\x7f"})
    EXPECT_EQ(ai::login_code(c), Resultado::falla(mal)) << c;
  // The no-break space counts as blank at the ends and is trimmed, although it would not be
  // allowed inside a code.
  EXPECT_EQ(ai::login_code("\u00a0 A1~!\r\n"), Resultado::ok());
  // The tool received the two accepted codes, one per line, and nothing from the refused ones.
  const std::string esperado = std::string(512, 'x') + "\nA1~!\n";
  EXPECT_TRUE(esperar_hasta([&] { return leer(marca("codigos")) == esperado; })) << leer(marca("codigos"));
}

TEST_F(Login, CodexTakesNoCode) {
  fake("codex", "echo 'Visitá https://auth.openai.com/oauth'\nexec sleep 60\n");
  ASSERT_EQ(ai::login_start("codex"), Resultado::ok());
  ASSERT_TRUE(esperar_hasta([&] { return estado()["loginUrl"] == "https://auth.openai.com/oauth"; }));
  EXPECT_EQ(estado()["needsCode"], false);
  // The sign-in is running at this point, so the refusal comes from the provider and not from a
  // missing sign-in.
  EXPECT_EQ(ai::login_code("abc"), Resultado::falla("Este proveedor no pide código"));
}

TEST_F(Login, ACodeAfterTheToolEndedFails) {
  fake("claude", "echo $$ > " + marca("pid") + "\nexit 0\n");
  ASSERT_EQ(ai::login_start("claude"), Resultado::ok());
  // Watches the process itself instead of login_state, because a read of the state that saw the
  // end would clear the sign-in before the code is tried.
  ASSERT_TRUE(esperar_hasta([&] { return numero(marca("pid")) > 0 && !proceso_vivo(numero(marca("pid"))); }));
  EXPECT_EQ(ai::login_code("abc"),
            Resultado::falla("No se pudo entregar el código; probá conectar de nuevo"));
}

TEST_F(Login, ANewerSignInReplacesTheOlderAndItsGroupDies) {
  // The script leaves a sleep in the background and waits for it, so the group has two processes
  // and killing the tool alone would leave one alive.
  fake("codex", anotar_grupo(marca("codex")) + "(sleep 60) &\necho https://a.example/1\nwait\n");
  fake("claude", "echo $$ > " + marca("claude") + "\nexec sleep 60\n");
  ASSERT_EQ(ai::login_start("codex"), Resultado::ok());
  ASSERT_TRUE(esperar_hasta([&] { return estado()["loginUrl"] == "https://a.example/1"; }));
  long codex = numero(marca("codex"));
  ASSERT_TRUE(grupo_vivo(codex));

  // A start that fails leaves the running sign-in alone.
  std::filesystem::remove(bin / "claude");
  EXPECT_EQ(ai::login_start("claude"), Resultado::falla("Primero instalá la aplicación del proveedor"));
  EXPECT_EQ(estado()["active"], true);

  fake("claude", "echo $$ > " + marca("claude") + "\nexec sleep 60\n");
  ASSERT_EQ(ai::login_start("claude"), Resultado::ok());
  // The sleeps last 60 seconds, so a group that is gone within one second was killed and did not
  // end by itself.
  EXPECT_TRUE(esperar_hasta([&] { return !grupo_vivo(codex); },
                            std::chrono::milliseconds(1000)));  // the tool and the process it left behind
  // The address of the replaced sign-in must not carry over to the new one, which has printed
  // none.
  EXPECT_EQ(estado_texto(),
            R"j({"active":true,"provider":"claude","needsCode":true,"loginUrl":"","codeRejected":false})j");
}

// `codex login` opens the browser, which stays in the tool's group: a sign-in that ends by itself
// leaves it running (past the reaping poll); only the app's exit ends it.
TEST_F(Login, WhatAFinishedSignInLeftBehindLivesUntilExit) {
  // The background process drops all three standard streams, so it does not hold the tool's output
  // open after the tool ends. With exec, the id in $! is that of the sleep itself.
  fake("codex", "(exec sleep 60 </dev/null >/dev/null 2>&1) &\necho $! > " + marca("navegador") +
                    "\necho https://auth.openai.com/x\n");
  ASSERT_EQ(ai::login_start("codex"), Resultado::ok());
  ASSERT_TRUE(esperar_hasta([&] { return estado()["active"] == false; }));
  long navegador = numero(marca("navegador"));
  ASSERT_GT(navegador, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(estado_texto(),
            R"j({"active":false,"provider":"","needsCode":false,"loginUrl":"","codeRejected":false})j");
  EXPECT_TRUE(proceso_vivo(navegador)) << "the browser died with the finished sign-in";

  // The state shows no sign-in any more, yet the group of the finished one must still be
  // remembered for this call to end it.
  ai::abort_login();
  EXPECT_TRUE(esperar_hasta([&] { return !proceso_vivo(navegador); }, std::chrono::milliseconds(1000)));
}

TEST_F(Login, TheSignInIsKilledAtExit) {
  fake("claude", anotar_grupo(marca("grupo")) + "echo $$ > " + marca("pid") + "\n(sleep 60) &\nwait\n");
  ASSERT_EQ(ai::login_start("claude"), Resultado::ok());
  // The script writes the two files at different moments, so both must hold a number before they
  // are read.
  ASSERT_TRUE(esperar_hasta([&] { return numero(marca("pid")) > 0 && numero(marca("grupo")) > 0; }));
  long pid = numero(marca("pid")), grupo = numero(marca("grupo"));
  ASSERT_TRUE(esperar_hasta([&] { return grupo_vivo(grupo); }));
  ai::abort_login();
  EXPECT_TRUE(esperar_hasta([&] { return !grupo_vivo(grupo); }, std::chrono::milliseconds(1000)));
  EXPECT_FALSE(info_proceso(pid).has_value());  // reaped, no zombie
  EXPECT_EQ(estado()["active"], false);
}

// ---------------------------------------------------------------------------------------------
// The capture of the sign-in output

TEST(DireccionEnLinea, Table) {
  // 8 + 2,040 = 2,048 bytes, which must come back whole.
  const std::string larga = "https://" + std::string(2040, 'a');
  const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
      {"Abrí https://x.example/a?b=1), por favor", "https://x.example/a?b=1"},
      {"\"https://x.example/a\"", std::nullopt},  // the quote comes before the scheme
      {"(https://x.example/a)", std::nullopt},
      {"HTTPS://x.example/a", std::nullopt},
      {"http://x.example/a", std::nullopt},
      {"https://uno https://dos", "https://uno"},
      {"https://", "https://"},
      {"a\u00a0https://x.example/b};", "https://x.example/b"},
      {larga, larga},
  };
  for (const auto& [linea, esperado] : casos) EXPECT_EQ(ai::direccion_en_linea(linea), esperado) << linea;
}

TEST(CapturaLogin, LastAddressWinsAndLongOnesAreDropped) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto salida = std::make_shared<ai::LoginOutput>();
  // The capture reads in the background and holds its own share of the output object.
  ai::capture_login_output(p[0], salida);
  // The lines test one rule each. 8 + 2,041 = 2,049 bytes is one too many, and the shorter address
  // after it on the same line is not used instead. The bytes ff fe are not valid UTF-8 and end the
  // capture, so the last address is not stored.
  std::string lineas =
      "https://a.example/1\n"
      "https://" +
      std::string(2040, 'b') +
      "\n"  // 2,048 bytes: stored
      "https://" +
      std::string(2041, 'c') +
      " https://d\n"  // first too long: nothing
      "ya está: InCoRrEcT CoDe\r\n"
      "\xff\xfe\n"
      "https://despues-de-lo-roto\n";
  ASSERT_EQ(write(p[1], lineas.data(), lineas.size()), static_cast<ssize_t>(lineas.size()));
  // Closing the write end gives the reader its end of input; without it the capture could go on
  // waiting.
  close(p[1]);
  // A count of one means the capture has let go of the object, so its fields can be read below
  // without a race.
  ASSERT_TRUE(esperar_hasta([&] { return salida.use_count() == 1; }));
  EXPECT_EQ(salida->url, "https://" + std::string(2040, 'b'));
  EXPECT_TRUE(salida->code_rejected);
}

TEST(CapturaLogin, ALastLineWithoutALineFeedCounts) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto salida = std::make_shared<ai::LoginOutput>();
  ai::capture_login_output(p[0], salida);
  // The 22 bytes have no line feed. This one line must both set the flag and give the address.
  ASSERT_EQ(write(p[1], "invalid code https://z", 22), 22);
  close(p[1]);
  ASSERT_TRUE(esperar_hasta([&] { return salida.use_count() == 1; }));
  EXPECT_EQ(salida->url, "https://z");
  EXPECT_TRUE(salida->code_rejected);
}

// ---------------------------------------------------------------------------------------------
// Opening the sign-in page

TEST(AbrirPagina, OnlyHttpsAddressesWithoutControlCharacters) {
  std::vector<std::string> abiertas;
  // The recorder refers to the local vector, and the opener is shared by the whole process, so it
  // must be replaced before this test ends.
  auto antes = ai::fijar_abridor([&](const std::string& u) {
    abiertas.push_back(u);
    return true;
  });
  const std::string mala = "La dirección de acceso no es válida";
  // Tabs, line feeds and U+0085, a control character outside ASCII, are refused. So is an address
  // of 2,049 bytes, one over the limit.
  for (std::string u :
       std::vector<std::string>{"https:/", "http://x.example", "https://a\tb", "https://a\nb",
                                "https://a\u0085b", std::string("https://") + std::string(2041, 'a')})
    EXPECT_EQ(ai::open_login_url(u), Resultado::falla(mala)) << u;
  // The refused addresses must not have reached the opener at all.
  EXPECT_TRUE(abiertas.empty());
  // The bare scheme, a space inside and exactly 2,048 bytes are all accepted.
  for (std::string u : std::vector<std::string>{"https://", "https://x.example/a b",
                                                std::string("https://") + std::string(2040, 'a')})
    EXPECT_EQ(ai::open_login_url(u), Resultado::ok()) << u;
  EXPECT_EQ(abiertas.size(), 3u);
  ai::fijar_abridor([](const std::string&) { return false; });
  EXPECT_EQ(ai::open_login_url("https://x"), Resultado::falla("No se pudo abrir la página de acceso"));
  ai::fijar_abridor(antes);
}

TEST(AbrirPagina, TheOpenerGetsTheAddressAsOneArgumentAndLeavesNoZombie) {
  CarpetaTemporal t;
  auto registro = (t / "argv").string();
  // The script notes its process id, then the number of arguments and each argument followed by a
  // bar, so a split address would show up as a higher count.
  auto programa = herramienta(t.ruta(), "abrir",
                              "echo $$ > " + (t / "pid").string() +
                                  "\n"
                                  "printf '%s|' \"$#\" \"$@\" > " +
                                  registro + "\n");
  auto antes = ai::fijar_abridor(ai::abridor_programa(programa));
  // Holds a space, a semicolon, a command substitution and quotes: had a shell read it, the text
  // that arrives would differ.
  const std::string url = "https://x.example/a b;$(touch /tmp/nunca)&c='d'";
  EXPECT_EQ(ai::open_login_url(url), Resultado::ok());
  ASSERT_TRUE(esperar_hasta([&] { return leer(registro).size() > 0; }));
  EXPECT_EQ(leer(registro), "1|" + url + "|");
  long pid = numero(t / "pid");
  // An ended child keeps its process entry until it is reaped, so the entry going away shows that
  // the opener cleaned up after itself.
  EXPECT_TRUE(esperar_hasta([&] { return !info_proceso(pid).has_value(); }));
  ai::fijar_abridor(ai::abridor_programa("/no/existe"));
  EXPECT_EQ(ai::open_login_url("https://x"), Resultado::falla("No se pudo abrir la página de acceso"));
  ai::fijar_abridor(antes);
}

// Children of this process that have ended and were never reaped.
std::vector<long> zombis_propios() {
  std::vector<long> r;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    char* fin;
    long pid = std::strtol(e.path().filename().c_str(), &fin, 10);
    // Entries of /proc that are not plain numbers, such as "self", are not processes.
    if (*fin != '\0' || pid <= 0) continue;
    std::ifstream f(e.path() / "stat");
    std::string linea;
    // A process can vanish between the listing and this read, so a file that will not open or read
    // is skipped.
    if (!std::getline(f, linea) || linea.rfind(')') == std::string::npos) continue;
    // The program name stands in brackets and may itself hold spaces or brackets, so fields are
    // read after the last one. From "12 (a b) Z 7" this leaves "Z 7": the state, then the parent.
    std::istringstream resto(linea.substr(linea.rfind(')') + 2));
    char estado;
    long padre;
    resto >> estado >> padre;
    if (estado == 'Z' && padre == getpid()) r.push_back(pid);
  }
  return r;
}

// The opener the app uses: the desktop's handler for https addresses, found and started by GIO.
// Here the handler is a fake registered in private XDG folders, so nothing on the machine opens.
TEST(AbrirPagina, TheDesktopHandlerGetsTheAddressAsOneArgumentThroughGio) {
  CarpetaTemporal t;
  Variable datos{"XDG_DATA_HOME"}, dirs{"XDG_DATA_DIRS"}, config{"XDG_CONFIG_HOME"},
      config_dirs{"XDG_CONFIG_DIRS"}, escritorio{"XDG_CURRENT_DESKTOP"};
  // GIO looks for applications and default handlers in these folders. GLib remembers them after
  // first use, so they are set before the opener is called.
  datos.poner((t / "datos").string());
  dirs.poner((t / "sistema").string());
  config.poner((t / "config").string());
  config_dirs.poner((t / "config-sistema").string());
  // With a desktop named, GIO would also look at handler lists specific to that desktop.
  escritorio.quitar();
  auto registro = (t / "argv").string();
  // The script writes to another name and then renames the file, so the polling test sees either
  // no file or the full text.
  auto manejador = herramienta(t.ruta(), "navegador",
                               "printf '%s|' \"$#\" \"$@\" > " + registro +
                                   ".tmp\n"
                                   "mv " +
                                   registro + ".tmp " + registro + "\n");
  // The "%u" stands for a single address, which GIO fills in when it starts the program.
  escribir(t / "datos/applications/tarvo-prueba-navegador.desktop",
           "[Desktop Entry]\nType=Application\nName=Navegador de prueba\nExec=" + manejador +
               " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
  escribir(t / "config/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/https=tarvo-prueba-navegador.desktop\n");

  auto antes = ai::fijar_abridor(ai::abridor_gio());
  const std::string url = "https://x.example/a b;$(touch /tmp/nunca)&c='d'";
  EXPECT_EQ(ai::open_login_url(url), Resultado::ok());
  ASSERT_TRUE(esperar_hasta([&] { return leer(registro).size() > 0; }));
  EXPECT_EQ(leer(registro), "1|" + url + "|");
  // Checked at once, without waiting: a launch must not leave an ended child of this process
  // unreaped.
  EXPECT_TRUE(zombis_propios().empty());
  ai::fijar_abridor(antes);
}

}  // namespace
