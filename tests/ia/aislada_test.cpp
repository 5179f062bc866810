/*
 * Checks how ia_aislada prepares the launch of a command-line tool: the search path it hands over,
 * the sandbox profile it writes and the final plan of program, arguments, environment and answer
 * file. The first tests call the helper functions directly and compare whole strings, so a changed
 * order or a lost space counts as a failure. The plan tests share a fixture that pins the user
 * variables and points both sandbox programs at missing files, which makes the plain launch the
 * starting point on any machine. One test then puts a sandbox program in place and follows the
 * change, since the plan reuses the same profile text and the same plain arguments. Real files and
 * links are built in temporary folders where a result depends on resolving them.
 */
#include <gtest/gtest.h>

#include <map>

#include "ayudas.h"
#include "ia_aislada.h"
#include "ia_aislada_bwrap.h"

using namespace prueba;

namespace {

// ---------------------------------------------------------------------------------------------
// The tool's search path

TEST(ChildPath, Table) {
  // These folders close the path in this order. A folder already listed earlier is not repeated:
  // for /usr/bin//codex the tool's folder /usr/bin goes first and drops out of this tail.
  const std::string sistema = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  // Built from the home, whose trailing "/" makes no difference. With an empty home the same four
  // folders come out relative, as .npm-global/bin and so on.
  const std::string usuario = "/Users/u/.npm-global/bin:/Users/u/.local/bin:/Users/u/bin:/Users/u/.codex/bin";
  struct Caso {
    const char* tool;
    const char* home;
    std::string esperado;
  };
  // The tool's own folder leads, so a tool in /Users/u/.local/bin moves that folder to the front
  // and removes it from the user group. A bare "codex" has no folder and adds nothing. A ":" in
  // the tool's folder or in the home cannot be written in a PATH, because it is the separator, and
  // the whole result is then empty rather than partly usable.
  const std::vector<Caso> casos = {
      {"/opt/homebrew/bin/codex", "/Users/u", "/opt/homebrew/bin:" + usuario + ":" + sistema},
      {"/Users/u/.local/bin/claude", "/Users/u",
       "/Users/u/.local/bin:/Users/u/.npm-global/bin:/Users/u/bin:/Users/u/.codex/bin:/opt/homebrew/bin:" +
           sistema},
      {"/Applications/ChatGPT.app/Contents/Resources/codex", "/Users/u/",
       "/Applications/ChatGPT.app/Contents/Resources:" + usuario + ":/opt/homebrew/bin:" + sistema},
      {"codex", "", ".npm-global/bin:.local/bin:bin:.codex/bin:/opt/homebrew/bin:" + sistema},
      {"/usr/bin//codex", "/Users/u",
       "/usr/bin:" + usuario + ":/opt/homebrew/bin:/usr/local/bin:/bin:/usr/sbin:/sbin"},
      {"/a:b/codex", "/Users/u", ""},
      {"/opt/codex", "/Users/u:x", ""},
  };
  for (const auto& c : casos)
    EXPECT_EQ(ia_aislada::child_path(c.tool, c.home), c.esperado) << c.tool << " " << c.home;
}

// ---------------------------------------------------------------------------------------------
// The sandbox profile

TEST(Perfil, TheWorkedExampleByteForByte) {
  // Rule order matters in this profile language because the last matching rule decides: the broad
  // read denial has to come before the narrow allowances, and the exec denial before its
  // exceptions. Here the scratch folder lies under the denied /private/tmp and is opened again by
  // the next line. The tool sits deep inside an .app, and the whole bundle becomes the readable
  // and executable folder.
  std::string perfil = ia_aislada::seatbelt_profile("/private/tmp/k", "/Users/u", "/Users/u/.codex",
                                                    "/Applications/ChatGPT.app/Contents/Resources/codex");
  EXPECT_EQ(
      perfil,
      "(version 1)\n"
      "(allow default)\n"
      "(allow file-read-metadata)\n"
      "(deny file-read-data (subpath \"/Users\") (subpath \"/tmp\") (subpath \"/private/tmp\") (subpath "
      "\"/Volumes\") (subpath \"/var/folders\") (subpath \"/private/var/folders\") (subpath "
      "\"/Users/u/.codex\"))\n"
      "(allow file-read-data (subpath \"/private/tmp/k\") (subpath \"/Applications/ChatGPT.app\") (literal "
      "\"/Applications/ChatGPT.app/Contents/Resources/codex\"))\n"
      "(allow file-read-data (literal \"/Users/u/.codex/auth.json\") (literal "
      "\"/Users/u/.codex/installation_id\") "
      "(literal \"/Users/u/.codex/version.json\") (literal \"/Users/u/.codex/models_cache.json\") (subpath "
      "\"/Users/u/.codex/cache\") (subpath \"/Users/u/.codex/tmp\") (subpath \"/Users/u/.codex/.tmp\"))\n"
      "(deny process-exec)\n"
      "(allow process-exec (literal \"/Applications/ChatGPT.app/Contents/Resources/codex\") (subpath "
      "\"/Applications/ChatGPT.app\"))\n");
}

// Splits a profile into lines without their line feeds, so tests can address a rule by index: 3 is
// the read denial, 4 the scratch and installation reads, 5 the Codex home files, 7 the permitted
// programs.
std::vector<std::string> lineas(const std::string& t) {
  std::vector<std::string> r;
  std::size_t i = 0, j;
  while ((j = t.find('\n', i)) != std::string::npos) {
    r.push_back(t.substr(i, j - i));
    i = j + 1;
  }
  // After the loop i is just past the last line feed, so any unterminated remainder makes it
  // differ from the size. EXPECT is needed because ASSERT can only be used in functions returning
  // void.
  EXPECT_EQ(i, t.size()) << "the profile ends with a line feed";
  return r;
}

TEST(Perfil, EscapesAndCodexHomeForms) {
  CarpetaTemporal t;
  std::filesystem::create_directories(t / "real/.codex");
  std::filesystem::create_symlink(t / "real/.codex", t / "enlace");
  // Codex home reached through a link, written with a trailing "/": both forms are codex homes.
  std::string home = (t / "real").string();
  // The scratch name holds a quote and a backslash, the two characters that would break out of a
  // quoted profile string. Each must come out with a backslash in front.
  auto l =
      lineas(ia_aislada::seatbelt_profile("/s/\"q\\", home, (t / "enlace").string() + "/", "/opt/x/codex"));
  // Fatal on purpose, as the lines below index into the result.
  ASSERT_EQ(l.size(), 8u);
  // The given form keeps its trailing "/", so joining a file name yields "//auth.json" in the
  // expected text; the resolved form has none.
  std::string enlace = (t / "enlace").string() + "/", real = (t / "real/.codex").string();
  EXPECT_TRUE(l[3].ends_with("(subpath \"" + enlace + "\") (subpath \"" + real + "\"))")) << l[3];
  EXPECT_NE(l[4].find("(subpath \"/s/\\\"q\\\\\")"), std::string::npos) << l[4];
  EXPECT_TRUE(l[5].starts_with("(allow file-read-data (literal \"" + enlace + "/auth.json\")")) << l[5];
  EXPECT_TRUE(l[5].ends_with("(subpath \"" + real + "/.tmp\"))")) << l[5];
  // Seven entries for each of the two home forms make 14, plus the opening of the rule itself. A
  // "(" in the temporary path would upset the count.
  EXPECT_EQ(std::count(l[5].begin(), l[5].end(), '('), 15);  // fourteen items and the rule
}

TEST(Perfil, ANodeScriptFoundThroughALink) {
  CarpetaTemporal t;
  // The package root, two levels above the script. The profile must open this folder and not just
  // bin, where the script lies.
  auto raiz = t / "opt/lib/node_modules/@openai/codex";
  escribir(raiz / "bin/codex.js", "#!/usr/bin/env node\nconsole.log(1)\n");
  std::filesystem::create_directories(t / "opt/bin");
  std::filesystem::create_symlink(raiz / "bin/codex.js", t / "opt/bin/codex");
  // A node in the tool's own folder comes first in the search path, and is itself a link.
  herramienta(t / "opt/node-real", "node", "");
  std::filesystem::create_symlink(t / "opt/node-real/node", t / "opt/bin/node");
  std::string tool = (t / "opt/bin/codex").string();
  auto l = lineas(ia_aislada::seatbelt_profile("/s", "/Users/u", "/Users/u/.codex", tool));
  // The chain followed to start the script: the link as given, the script behind it, env from the
  // first line, then node as found and node as resolved. Both forms of a linked program are
  // listed.
  std::string ejecutables = "(literal \"" + tool + "\") (literal \"" + (raiz / "bin/codex.js").string() +
                            "\") (literal \"/usr/bin/env\") (literal \"" + (t / "opt/bin/node").string() +
                            "\") (literal \"" + (t / "opt/node-real/node").string() + "\")";
  // Reading lists the folders first and the programs after them, while the exec rule below puts
  // the folder last. The folder of the real node gets no subpath, only the literal for the
  // program.
  EXPECT_EQ(l[4], "(allow file-read-data (subpath \"/s\") (subpath \"" + raiz.string() + "\") " +
                      ejecutables + ")");
  EXPECT_EQ(l[7], "(allow process-exec " + ejecutables + " (subpath \"" + raiz.string() + "\"))");
}

TEST(Perfil, ShebangVariants) {
  CarpetaTemporal t;
  struct Caso {
    std::string cabeza;
    std::string ejecutables;  // after the tool itself
  };
  // Where /bin/sh is a link, its target is expected as a second literal; where it is a real file,
  // the extra piece is empty.
  auto sh = std::filesystem::canonical("/bin/sh").string();
  std::string sh_extra = sh == "/bin/sh" ? "" : " (literal \"" + sh + "\")";
  // Blanks after env are skipped even across a line feed, so "sh" is found on the next line and
  // its "-e" is not taken for a program. With only blanks, or a name found nowhere on the path,
  // env stands alone. A file that does not begin with "#!" adds nothing. The byte string is split
  // in two because "E" is a hexadecimal digit and would otherwise be read as part of the \x7f
  // escape.
  const std::vector<Caso> casos = {
      {"#!/bin/sh\necho\n", " (literal \"/bin/sh\")" + sh_extra},
      {"#!/usr/bin/env\n  sh -e\n", " (literal \"/usr/bin/env\") (literal \"/usr/bin/sh\")"},
      {"#!/usr/bin/env   \n", " (literal \"/usr/bin/env\")"},
      {std::string("\x7f"
                   "ELF\x02\x01\xff\xfe"),
       ""},
      {"#!/usr/bin/env no-existe-en-ningun-lado\n", " (literal \"/usr/bin/env\")"},
  };
  for (const auto& c : casos) {
    // The same path is rewritten for each row, so only the first bytes of the file vary.
    auto tool = t / "herr/codex";
    escribir(tool, c.cabeza);
    auto l = lineas(ia_aislada::seatbelt_profile("/s", "/Users/u", "/Users/u/.codex", tool.string()));
    // The tool lies in no package or .app here, so its own folder is taken as the installation.
    std::string esperado = "(allow process-exec (literal \"" + tool.string() + "\")" + c.ejecutables +
                           " (subpath \"" + (t / "herr").string() + "\"))";
    // /usr/bin/sh may resolve to /bin/dash here; accept its canonical form after it.
    if (c.cabeza.starts_with("#!/usr/bin/env\n")) {
      auto canon = std::filesystem::canonical("/usr/bin/sh").string();
      // The first " (subpath" marks the end of the literals, which puts the resolved shell right
      // after /usr/bin/sh.
      if (canon != "/usr/bin/sh") esperado.insert(esperado.find(" (subpath"), " (literal \"" + canon + "\")");
    }
    EXPECT_EQ(l[7], esperado) << c.cabeza;
  }
}

// Decides whether a folder may be opened as a tool's installation. Anything that holds the home,
// the home itself or a protected folder is refused, as opening it would undo the read denial.
TEST(Perfil, InstallationOf) {
  const std::string h = "/Users/u";
  std::vector<std::string> protegidas = {"/Users/u/.codex",  "/Users/u/.codex", "/Users/u/.claude",
                                         "/Users/u/.claude", "/Users/u/.ssh",   "/Users/u/.ssh"};
  // Inside the home, a package under node_modules, an .app or a folder below .codex is accepted,
  // while a plain one such as tools/node is not. Outside it, the Homebrew package is accepted.
  const std::vector<std::pair<const char*, bool>> casos = {
      {"", false},
      {"/", false},
      {"/Users", false},
      {"/Users/u", false},
      {"/Users/u/", false},
      {"/Users/u/.ssh", false},
      {"/Users/u/.codex", false},
      {"/Users/u/.codex/bin", true},
      {"/Users/u/.npm-global/lib/node_modules/@openai/codex", true},
      {"/Users/u/Applications/X.app", true},
      {"/Users/u/tools/node", false},
      {"/opt/homebrew/lib/node_modules/@openai/codex", true},
  };
  for (const auto& [c, esperado] : casos)
    EXPECT_EQ(ia_aislada::installation_of(c, h, h, protegidas), esperado) << c;
  // An empty home: everything counts as inside it, so only rows 6 to 9 keep a candidate.
  std::vector<std::string> vacias = {".codex", ".codex", ".claude", ".claude", ".ssh", ".ssh"};
  // Compare /opt/x with /opt/X.app: once all paths count as inside the home, the .app ending makes
  // the difference.
  EXPECT_FALSE(ia_aislada::installation_of("/opt/x", "", "", vacias));
  EXPECT_TRUE(ia_aislada::installation_of("/opt/X.app", "", "", vacias));
  EXPECT_TRUE(ia_aislada::installation_of(".codex/bin", "", "", vacias));
}

// ---------------------------------------------------------------------------------------------
// The launch plan

struct PlanTest : ::testing::Test {
  Variable user{"USER"}, username{"USERNAME"}, logname{"LOGNAME"}, codex{"CODEX_HOME"};
  CarpetaTemporal scratch;
  // Read when the fixture is constructed, which googletest does before SetUp, so these hold the
  // values from before the test's own changes.
  std::string antes = ia_aislada::programa_sandbox(), bwrap_antes = ia_aislada::programa_bwrap();
  // Only USER is left set, so the machine's own account names cannot reach the expected
  // environments. The two program names inside the fresh scratch folder do not exist, which forces
  // the plain launch.
  void SetUp() override {
    user.poner("ana");
    username.quitar();
    logname.quitar();
    codex.quitar();
    ia_aislada::fijar_programa_sandbox((scratch / "no-hay-sandbox").string());
    ia_aislada::fijar_programa_bwrap((scratch / "no-hay-bwrap").string());
  }
  // The program paths belong to the whole process and outlive the fixture, so later tests would
  // inherit the missing names without this.
  void TearDown() override {
    ia_aislada::fijar_programa_sandbox(antes);
    ia_aislada::fijar_programa_bwrap(bwrap_antes);
  }
  // Fixes everything but the tool kind, the model and the extra arguments, so differences between
  // two plans come from those three.
  ia_aislada::Plan hacer(bool es_codex, std::optional<std::string> modelo = std::nullopt,
                         std::vector<std::string> extra = {}) {
    return ia_aislada::plan(es_codex, "/opt/bin/tool", scratch.str(), "/home/ana", "/home/ana/.codex", modelo,
                            extra);
  }
};

TEST_F(PlanTest, ClaudeArguments) {
  // The empty strings are real arguments, the values of the options before them. If they were
  // dropped, the next option would be read as the value.
  const std::vector<std::string> base = {"-p",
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
  // Guards the expected literal itself: a stray space in the JSON would change its length.
  EXPECT_EQ(base.back().size(), 55u);
  auto p = hacer(false);
  EXPECT_EQ(p.program, "/opt/bin/tool");
  EXPECT_EQ(p.args, base);
  EXPECT_EQ(p.cwd, scratch.str());
  EXPECT_FALSE(p.output_file);
  // Extras go after the 13 fixed arguments and before the model pair, giving 16.
  p = hacer(false, "claude-sonnet-4.5", {"--safe-mode"});
  auto con = base;
  for (const char* s : {"--safe-mode", "--model", "claude-sonnet-4.5"}) con.push_back(s);
  EXPECT_EQ(p.args, con);
}

TEST_F(PlanTest, CodexPlainArguments) {
  std::string s = scratch.str(), respuesta = s + "/ultimo.txt";
  // The model pair, when there is one, goes in just before "-C", at indexes 23 and 24. The last
  // "-" stands for a prompt read from standard input.
  std::vector<std::string> esperado = {"exec",
                                       "--sandbox",
                                       "read-only",
                                       "--skip-git-repo-check",
                                       "--ephemeral",
                                       "--ignore-user-config",
                                       "--ignore-rules",
                                       "--disable",
                                       "shell_tool",
                                       "--disable",
                                       "unified_exec",
                                       "--disable",
                                       "view_image",
                                       "--disable",
                                       "apps",
                                       "--disable",
                                       "plugins",
                                       "--disable",
                                       "image_generation",
                                       "-c",
                                       "web_search=\"disabled\"",
                                       "-c",
                                       "project_doc_max_bytes=0",
                                       "-C",
                                       s,
                                       "--output-last-message",
                                       respuesta,
                                       "-"};
  // Index 20 is the web_search setting. Its quotes are part of the argument: 11 characters up to
  // "=" and 10 for the quoted word.
  EXPECT_EQ(esperado[20].size(), 21u);
  auto p = hacer(true);
  EXPECT_EQ(p.program, "/opt/bin/tool");
  EXPECT_EQ(p.args, esperado);
  EXPECT_EQ(p.output_file, respuesta);
  // Without a sandbox program no profile is left behind in the scratch folder.
  EXPECT_FALSE(std::filesystem::exists(scratch / "perfil.sb"));
  p = hacer(true, "gpt-5[a]:1.2_x");
  EXPECT_EQ(p.args.size(), 30u);
  EXPECT_EQ(p.args[23], "-m");
  EXPECT_EQ(p.args[24], "gpt-5[a]:1.2_x");
}

TEST_F(PlanTest, ModelsThatBreakTheRuleAreDropped) {
  // Covers a leading "-", which could pass for an option, then the empty name, a space, a
  // non-ASCII letter, 81 characters and two characters outside the permitted set.
  for (std::string m : {std::string("-x"), std::string(""), std::string("a b"), std::string("modèle"),
                        std::string(81, 'a'), std::string("a;b"), std::string("a/b")}) {
    // A refused model does not stop the launch: the option and its value both vanish and the
    // counts return to 28 and 13.
    EXPECT_EQ(hacer(true, m).args.size(), 28u) << m;
    EXPECT_EQ(hacer(false, m).args.size(), 13u) << m;
  }
  // The upper limit is inclusive: 80 characters still add the pair.
  EXPECT_EQ(hacer(true, std::string(80, 'a')).args.size(), 30u);
}

TEST_F(PlanTest, Environments) {
  using Entorno = std::map<std::string, std::string>;
  // Turns the list of pairs into a map so that order does not matter. A name given twice would be
  // hidden by the map, so a failed emplace is reported.
  auto como_mapa = [](const ia_aislada::Plan& p) {
    Entorno m;
    for (const auto& [k, v] : p.env) EXPECT_TRUE(m.emplace(k, v).second) << k;
    return m;
  };
  std::string s = scratch.str();
  std::string camino = ia_aislada::child_path("/opt/bin/tool", "/home/ana");
  // Whole maps are compared, so an extra inherited variable fails too. Codex gets the scratch
  // folder as HOME and finds its real folder through CODEX_HOME; Claude, below, keeps the real
  // home and gets no CODEX_HOME.
  EXPECT_EQ(como_mapa(hacer(true)), (Entorno{{"PATH", camino},
                                             {"USER", "ana"},
                                             {"LOGNAME", "ana"},
                                             {"LANG", "en_US.UTF-8"},
                                             {"TMPDIR", s},
                                             {"HOME", s},
                                             {"CODEX_HOME", "/home/ana/.codex"}}));
  EXPECT_EQ(como_mapa(hacer(false)), (Entorno{{"PATH", camino},
                                              {"USER", "ana"},
                                              {"LOGNAME", "ana"},
                                              {"LANG", "en_US.UTF-8"},
                                              {"TMPDIR", s},
                                              {"HOME", "/home/ana"}}));
  // With USER gone, USERNAME supplies both names, since LOGNAME is unset as well.
  user.quitar();
  username.poner("beto");
  EXPECT_EQ(como_mapa(hacer(false))["LOGNAME"], "beto");
  EXPECT_EQ(como_mapa(hacer(false))["USER"], "beto");
  username.quitar();
  logname.poner("carla");
  // LOGNAME does not fill in for USER. Indexing the map creates a missing entry as empty, so this
  // holds for an absent USER as well as an empty one.
  EXPECT_EQ(como_mapa(hacer(false))["USER"], "");
  EXPECT_EQ(como_mapa(hacer(false))["LOGNAME"], "carla");
}

TEST_F(PlanTest, TheSandboxProgramWhenPresent) {
  // A stand-in for the sandbox program: the plan goes through it with the written profile.
  auto plano = hacer(true, "m1");
  std::string sandbox = herramienta(scratch.ruta(), "sandbox-exec", "exit 0\n");
  ia_aislada::fijar_programa_sandbox(sandbox);
  auto p = hacer(true, "m1");
  std::string perfil = (scratch / "perfil.sb").string();
  EXPECT_EQ(p.program, sandbox);
  // Three leading arguments (-f, the profile and the tool) plus the 30 of a plain launch with a
  // model. The tool moves from program to argument, and the rest must follow unchanged.
  ASSERT_EQ(p.args.size(), 33u);
  EXPECT_EQ(p.args[0], "-f");
  EXPECT_EQ(p.args[1], perfil);
  EXPECT_EQ(p.args[2], "/opt/bin/tool");
  EXPECT_EQ(std::vector<std::string>(p.args.begin() + 3, p.args.end()), plano.args);
  EXPECT_EQ(leer(perfil),
            ia_aislada::seatbelt_profile(scratch.str(), "/home/ana", "/home/ana/.codex", "/opt/bin/tool"));
  // lstat looks at the entry itself, so the mode checked is that of a regular file created here
  // and not of something a link points to.
  struct stat st {};
  ASSERT_EQ(lstat(perfil.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Claude never runs under it.
  EXPECT_EQ(hacer(false).program, "/opt/bin/tool");

  // A link planted at the profile's name is not followed: the launch is plain.
  CarpetaTemporal fuera;
  // The earlier plan left a profile under this name, and create_symlink fails on a name already
  // taken.
  std::filesystem::remove(perfil);
  escribir(fuera / "victima", "intacto");
  std::filesystem::create_symlink(fuera / "victima", perfil);
  p = hacer(true);
  EXPECT_EQ(p.program, "/opt/bin/tool");
  EXPECT_EQ(p.args.size(), 28u);
  // The fallback alone would not show that the target was left alone, so its content is read back.
  EXPECT_EQ(leer(fuera / "victima"), "intacto");

  // A scratch folder that is gone: plain as well.
  auto q = ia_aislada::plan(true, "/opt/bin/tool", (scratch / "no-existe").string(), "/home/ana",
                            "/home/ana/.codex", std::nullopt, {});
  // The sandbox program is still set here; the profile has no folder to be written in, and that
  // alone leads to the plain launch.
  EXPECT_EQ(q.program, "/opt/bin/tool");
}

}  // namespace
