// The codex run's confinement with bubblewrap: the lists turned into bwrap's arguments (tables
// over a described disk), the decision to use it, and fake tools run under the real thing.
#include <gtest/gtest.h>

#include "ayudas.h"
#include "cancelados.h"
#include "ia_aislada.h"
#include "ia_aislada_bwrap.h"
#include "kelmot_chat.h"

using namespace prueba;
using namespace std::chrono_literals;
using ia_aislada::EnDisco;
using ia_aislada::Listas;
using ia_aislada::Vista;
using Args = std::vector<std::string>;

namespace {

// ---------------------------------------------------------------------------------------------
// From the lists to the arguments

const Args kCabeza = {"--ro-bind",
                      "/",
                      "/",
                      "--dev",
                      "/dev",
                      "--proc",
                      "/proc",
                      "--unshare-pid",
                      "--die-with-parent",
                      "--new-session",
                      "--cap-drop",
                      "ALL"};

EnDisco carpeta(const std::string& c) { return {c, true}; }
EnDisco archivo(const std::string& c) { return {c, false}; }

// A disk with the usual system folders (no /media, no /run/media) and `mas`.
Vista disco(std::initializer_list<Vista::value_type> mas) {
  Vista v;
  for (const char* p : {"/home", "/root", "/mnt", "/tmp", "/var/tmp", "/run/user"}) v[p] = carpeta(p);
  for (const auto& [k, d] : mas) v[k] = d;
  return v;
}

Args ocultas_del_sistema(const char* opcion) {
  Args a;
  for (const char* p : {"/home", "/root", "/mnt", "/tmp", "/var/tmp", "/run/user"})
    a.insert(a.end(), {opcion, p});
  return a;
}

Args entradas_codex(const std::string& home) {
  Args a;
  for (const char* n :
       {"auth.json", "installation_id", "version.json", "models_cache.json", "cache", "tmp", ".tmp"})
    a.insert(a.end(), {"--ro-bind-try", home + "/" + n, home + "/" + n});
  return a;
}

Args unidos(std::initializer_list<Args> partes) {
  Args r;
  for (const auto& p : partes) r.insert(r.end(), p.begin(), p.end());
  return r;
}

struct Caso {
  const char* que;
  Listas listas;
  Args hogares;
  Vista disco;
  std::string tool;
  Args montajes;  // everything between the fixed head and "--chdir"
};

std::vector<std::string> protegidas(const std::string& h) {
  return {h + "/.codex", h + "/.codex", h + "/.claude", h + "/.claude", h + "/.ssh", h + "/.ssh"};
}

TEST(Bwrap, FromTheListsToTheArguments) {
  const std::string npm = "/usr/local/lib/node_modules/@openai/codex";
  const std::string s1 = "/run/user/1000/tarvo-editor-kelmot/77-0";
  const std::string casa_npm = "/home/ana/.npm-global/lib/node_modules/@openai/codex";
  const std::string node = "/home/ana/.nvm/versions/node/v22/bin/node";
  const std::string s2 = "/tmp/tarvo-editor-kelmot/5-1";
  const std::string raro = "/srv/t\xff\xfe", codex_raro = "/opt/c\xff";
  const std::string s4 = raro + "/tarvo-editor-kelmot/1-0";
  const std::vector<Caso> casos = {
      {"codex from npm outside the home: the homes and temporary folders hidden, the scratch writable, the "
       "allowed codex-home entries back; the system's own files need no mount",
       {{s1},
        {"/home/ana/.codex"},
        {npm},
        {"/usr/local/bin/codex", npm + "/bin/codex.js", "/usr/bin/env", "/usr/bin/node"},
        protegidas("/home/ana")},
       {"/home/ana"},
       disco({{s1, carpeta(s1)},
              {"/home/ana", carpeta("/home/ana")},
              {"/home/ana/.codex", carpeta("/home/ana/.codex")},
              {"/home/ana/.ssh", carpeta("/home/ana/.ssh")},
              {npm, carpeta(npm)},
              {"/usr/local/bin/codex", archivo(npm + "/bin/codex.js")},
              {npm + "/bin/codex.js", archivo(npm + "/bin/codex.js")},
              {"/usr/bin/env", archivo("/usr/bin/env")},
              {"/usr/bin/node", archivo("/usr/bin/node")}}),
       "/usr/local/bin/codex",
       unidos({ocultas_del_sistema("--tmpfs"),
               entradas_codex("/home/ana/.codex"),
               {"--bind", s1, s1},
               ocultas_del_sistema("--remount-ro")})},

      {"a tool installed under the home through a link, its node under the home too: the link stays a link, "
       "the "
       "install root and node come back read-only",
       {{s2},
        {"/home/ana/.codex"},
        {casa_npm},
        {"/home/ana/.npm-global/bin/codex", casa_npm + "/bin/codex.js", "/usr/bin/env", node},
        protegidas("/home/ana")},
       {"/home/ana"},
       disco({{s2, carpeta(s2)},
              {"/home/ana", carpeta("/home/ana")},
              {casa_npm, carpeta(casa_npm)},
              {"/home/ana/.npm-global/bin/codex", archivo(casa_npm + "/bin/codex.js")},
              {casa_npm + "/bin/codex.js", archivo(casa_npm + "/bin/codex.js")},
              {"/usr/bin/env", archivo("/usr/bin/env")},
              {node, archivo(node)}}),
       "/home/ana/.npm-global/bin/codex",
       unidos({ocultas_del_sistema("--tmpfs"),
               {"--bind", s2, s2, "--symlink", casa_npm + "/bin/codex.js", "/home/ana/.npm-global/bin/codex",
                "--ro-bind", casa_npm, casa_npm, "--ro-bind", node, node},
               ocultas_del_sistema("--remount-ro")})},

      {"a home, a codex home and .ssh reached through links: each hidden where it really is, the codex "
       "home's "
       "name kept as a link",
       {{"/tmp/x/1-0"},
        {"/home/ana/cx", "/srv/cx", "/home/ana/.codex"},
        {"/opt/codex"},
        {"/opt/codex/codex"},
        {"/home/ana/.codex", "/home/ana/.codex", "/home/ana/.claude", "/home/ana/.claude", "/home/ana/.ssh",
         "/keys/ana"}},
       {"/home/ana"},
       disco({{"/tmp/x/1-0", carpeta("/tmp/x/1-0")},
              {"/home/ana", carpeta("/data/ana")},
              {"/home/ana/cx", carpeta("/srv/cx")},
              {"/srv/cx", carpeta("/srv/cx")},
              {"/home/ana/.ssh", carpeta("/keys/ana")},
              {"/keys/ana", carpeta("/keys/ana")},
              {"/opt/codex", carpeta("/opt/codex")},
              {"/opt/codex/codex", archivo("/opt/codex/codex")}}),
       "/opt/codex/codex",
       unidos({ocultas_del_sistema("--tmpfs"),
               {"--tmpfs", "/data/ana", "--tmpfs", "/srv/cx", "--tmpfs", "/keys/ana"},
               {"--bind", "/tmp/x/1-0", "/tmp/x/1-0"},
               entradas_codex("/srv/cx"),
               {"--symlink", "/srv/cx", "/home/ana/cx"},
               ocultas_del_sistema("--remount-ro"),
               {"--remount-ro", "/data/ana", "--remount-ro", "/srv/cx", "--remount-ro", "/keys/ana"}})},

      {"paths that are not UTF-8 keep their bytes; the scratch folder's neighbours are hidden outside the "
       "temporary folders too",
       {{s4},
        {codex_raro, "/home/ana/.codex"},
        {"/opt/codex"},
        {"/opt/codex/codex"},
        protegidas("/home/ana")},
       {"/home/ana"},
       disco({{s4, carpeta(s4)},
              {codex_raro, carpeta(codex_raro)},
              {"/opt/codex", carpeta("/opt/codex")},
              {"/opt/codex/codex", archivo("/opt/codex/codex")}}),
       "/opt/codex/codex",
       unidos({ocultas_del_sistema("--tmpfs"),
               {"--tmpfs", codex_raro, "--tmpfs", raro + "/tarvo-editor-kelmot"},
               entradas_codex(codex_raro),
               {"--bind", s4, s4},
               ocultas_del_sistema("--remount-ro"),
               {"--remount-ro", codex_raro, "--remount-ro", raro + "/tarvo-editor-kelmot"}})},

      {"a codex home inside an install root that is inside the home: hidden again under the root",
       {{"/tmp/k/2-0"},
        {"/home/ana/Apps/X.app/h"},
        {"/home/ana/Apps/X.app"},
        {"/home/ana/Apps/X.app/codex"},
        protegidas("/home/ana")},
       {"/home/ana"},
       disco({{"/tmp/k/2-0", carpeta("/tmp/k/2-0")},
              {"/home/ana/Apps/X.app/h", carpeta("/home/ana/Apps/X.app/h")},
              {"/home/ana/Apps/X.app", carpeta("/home/ana/Apps/X.app")},
              {"/home/ana/Apps/X.app/codex", archivo("/home/ana/Apps/X.app/codex")}}),
       "/home/ana/Apps/X.app/codex",
       unidos({ocultas_del_sistema("--tmpfs"),
               {"--bind", "/tmp/k/2-0", "/tmp/k/2-0"},
               {"--ro-bind", "/home/ana/Apps/X.app", "/home/ana/Apps/X.app"},
               {"--tmpfs", "/home/ana/Apps/X.app/h"},
               entradas_codex("/home/ana/Apps/X.app/h"),
               ocultas_del_sistema("--remount-ro"),
               {"--remount-ro", "/home/ana/Apps/X.app/h"}})},

      {"what does not exist, a home of \"/\" and relative paths hide nothing and show nothing",
       {{"/tmp/z/0-0"}, {".codex"}, {"/opt/gone"}, {"/opt/gone/codex"}, protegidas("")},
       {"/", ""},
       disco(
           {{"/tmp/z/0-0", carpeta("/tmp/z/0-0")}, {"/", carpeta("/")}, {".codex", carpeta("/work/.codex")}}),
       "/opt/gone/codex",
       unidos({ocultas_del_sistema("--tmpfs"),
               {"--bind", "/tmp/z/0-0", "/tmp/z/0-0"},
               ocultas_del_sistema("--remount-ro")})},
  };
  for (const auto& c : casos) {
    Args esperado =
        unidos({kCabeza, c.montajes, {"--chdir", c.listas.formas.front(), "--", c.tool, "exec", "-"}});
    EXPECT_EQ(ia_aislada::argumentos_bwrap(c.listas, c.hogares, c.disco, c.tool, {"exec", "-"}), esperado)
        << c.que;
  }
}

TEST(Bwrap, TheListsKeepThePathsBytes) {
  CarpetaTemporal t;
  std::string raro = (t / "c\xff").string();
  std::filesystem::create_directories(raro);
  std::filesystem::create_symlink(raro, t / "enlace");
  std::string enlace = (t / "enlace").string();
  Listas bytes = ia_aislada::listas(enlace, "/home/ana", raro, "/opt/codex/codex", false);
  EXPECT_EQ(bytes.formas, (Args{enlace, raro}));
  EXPECT_EQ(bytes.homes_codex, (Args{raro, "/home/ana/.codex"}));
  // The profile names the same folders as texts.
  Listas texto = ia_aislada::listas(enlace, "/home/ana", raro, "/opt/codex/codex", true);
  EXPECT_EQ(texto.formas[1], (t / "c\xEF\xBF\xBD").string());
  // What the disk says of them.
  Vista v = ia_aislada::mirar({enlace, raro, (t / "nada").string()});
  EXPECT_EQ(v[enlace].canonica, raro);
  EXPECT_TRUE(v[enlace].carpeta);
  EXPECT_FALSE(v[(t / "nada").string()].canonica);
}

// ---------------------------------------------------------------------------------------------
// When the confinement is used

struct Decision : ::testing::Test {
  Variable codex{"CODEX_HOME"};
  CarpetaTemporal scratch;
  std::string sandbox_antes = ia_aislada::programa_sandbox(), bwrap_antes = ia_aislada::programa_bwrap();
  void SetUp() override {
    codex.quitar();
    ia_aislada::fijar_programa_sandbox((scratch / "no-hay-sandbox").string());
  }
  void TearDown() override {
    ia_aislada::fijar_programa_sandbox(sandbox_antes);
    ia_aislada::fijar_programa_bwrap(bwrap_antes);
  }
  ia_aislada::Plan hacer(bool es_codex, const std::string& carpeta) {
    return ia_aislada::plan(es_codex, "/opt/bin/tool", carpeta, "/home/ana", "/home/ana/.codex", std::nullopt,
                            {});
  }
};

TEST_F(Decision, BwrapOnlyWhenItWorksAndOnlyForCodex) {
  CarpetaTemporal bin;
  const std::string sano = herramienta(bin.ruta(), "bwrap-sano", "exit 0\n");
  const std::string roto = herramienta(
      bin.ruta(), "bwrap-roto", "echo 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n");
  struct Fila {
    std::string programa;
    bool confina;
  };
  for (const auto& f :
       std::vector<Fila>{{(bin / "no-existe").string(), false}, {roto, false}, {sano, true}}) {
    ia_aislada::fijar_programa_bwrap(f.programa);
    EXPECT_EQ(ia_aislada::bwrap_funciona(), f.confina) << f.programa;
    auto p = hacer(true, scratch.str());
    if (!f.confina) {
      EXPECT_EQ(p.program, "/opt/bin/tool") << f.programa;
      EXPECT_EQ(p.args.size(), 28u);
      continue;
    }
    EXPECT_EQ(p.program, sano);
    // The plain arguments follow the tool, untouched; folder, environment and answer file as planned.
    ia_aislada::fijar_programa_bwrap(roto);
    auto plano = hacer(true, scratch.str());
    ia_aislada::fijar_programa_bwrap(sano);
    ASSERT_GT(p.args.size(), 30u);
    EXPECT_EQ(Args(p.args.end() - 30, p.args.end()), unidos({{"--", "/opt/bin/tool"}, plano.args}));
    EXPECT_EQ(p.env, plano.env);
    EXPECT_EQ(p.cwd, plano.cwd);
    EXPECT_EQ(p.output_file, plano.output_file);
    EXPECT_FALSE(std::filesystem::exists(scratch / "perfil.sb"));
    // Claude never, and a scratch folder that is gone means the plain launch.
    EXPECT_EQ(hacer(false, scratch.str()).program, "/opt/bin/tool");
    EXPECT_EQ(hacer(true, (scratch / "no-existe").string()).program, "/opt/bin/tool");
  }
}

// ---------------------------------------------------------------------------------------------
// Under the real bubblewrap

// A fake codex installed under a home that is not in a temporary folder (so that hiding the home,
// and not only /tmp, is what keeps it out), found through a link as npm installs it, and asked a
// question through the chat.
struct Encerrado : ::testing::Test {
  Variable tmpdir{"TMPDIR"}, home{"HOME"}, path{"PATH"}, codex_home{"CODEX_HOME"}, perfil{"USERPROFILE"};
  CarpetaTemporal tmp, casa{std::filesystem::current_path()}, fuera{std::filesystem::current_path()};
  std::string bwrap_antes = ia_aislada::programa_bwrap(), sandbox_antes = ia_aislada::programa_sandbox();
  std::string instalacion;
  void SetUp() override {
    ia_aislada::fijar_programa_bwrap("/usr/bin/bwrap");
    ia_aislada::fijar_programa_sandbox((tmp / "sin-sandbox").string());
    if (!ia_aislada::bwrap_funciona())
      GTEST_SKIP() << "bubblewrap is missing or cannot confine on this machine: codex runs plainly here";
    tmpdir.poner(tmp.str());
    home.poner(casa.str());
    codex_home.quitar();
    perfil.quitar();
    instalacion = (casa / ".codex/bin").string();
    std::filesystem::create_directories(casa / ".local/bin");
    std::filesystem::create_symlink("../../.codex/bin/codex-real", casa / ".local/bin/codex");
    path.poner((casa / ".local/bin").string() + ":/usr/bin:/bin");
    escribir(casa / "secreto.txt", "secreto");
    escribir(casa / ".ssh/id_ed25519", "llave");
    escribir(casa / ".codex/auth.json", "{}");
    escribir(casa / ".codex/config.toml", "model = \"x\"");
    escribir(casa / ".codex/bin/dato.txt", "dato");
    kelmot_chat::olvidar_claude_help();
  }
  void TearDown() override {
    ia_aislada::fijar_programa_bwrap(bwrap_antes);
    ia_aislada::fijar_programa_sandbox(sandbox_antes);
  }
  // The sign-in test reads the home: it runs plainly, as readiness checks do.
  void codex(const std::string& cuerpo) {
    herramienta(
        instalacion, "codex-real",
        "case \"$1\" in login) cat " + (casa / "secreto.txt").string() +
            " > /dev/null && echo 'Logged in using ChatGPT'; exit 0 ;; esac\n"
            "cat > /dev/null\n"
            "out=''; prev=''\n"
            "for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n" +
            cuerpo);
  }
  kelmot_chat::ChatRequest pedido(const std::string& id) {
    kelmot_chat::ChatRequest p;
    p.request = id + "-" + std::to_string(getpid());
    p.provider = "codex";
    p.question = "¿Qué tengo?";
    return p;
  }
};

TEST_F(Encerrado, AFakeCodexSeesOnlyItsScratchAndItsInstallation) {
  const std::string c = casa.str(), f = fuera.str();
  codex(
      "r() { if sh -c \"$1\" >/dev/null 2>&1; then echo sí; else echo no; fi; }\n"
      "{\n"
      "echo \"instalación $(r 'cat " +
      instalacion +
      "/dato.txt')\"\n"
      "echo \"auth $(r 'cat " +
      c +
      "/.codex/auth.json')\"\n"
      "echo \"config $(r 'cat " +
      c +
      "/.codex/config.toml')\"\n"
      "echo \"casa $(r 'cat " +
      c +
      "/secreto.txt')\"\n"
      "echo \"ssh $(r 'cat " +
      c +
      "/.ssh/id_ed25519')\"\n"
      "echo \"escribe-scratch $(r 'echo x > ./propio && cat ./propio')\"\n"
      "echo \"escribe-casa $(r 'echo x > " +
      c +
      "/nuevo')\"\n"
      "echo \"escribe-instalación $(r 'echo x > " +
      instalacion +
      "/nuevo')\"\n"
      "echo \"escribe-fuera $(r 'echo x > " +
      f +
      "/nuevo')\"\n"
      "echo \"escribe-tmp $(r 'echo x > /tmp/tarvo-fuera')\"\n"
      "echo \"sin-privilegios $(grep -c 'NoNewPrivs:.*1' /proc/self/status)\"\n"
      "} > \"$out\"\n");
  auto r = kelmot_chat::chat(pedido("encerrado"));
  ASSERT_TRUE(r.es_ok()) << describir(r);
  EXPECT_EQ(r.valor(),
            "instalación sí\nauth sí\nconfig no\ncasa no\nssh no\nescribe-scratch sí\nescribe-casa no\n"
            "escribe-instalación no\nescribe-fuera no\nescribe-tmp no\nsin-privilegios 1");
  for (auto p : {casa / "nuevo", casa / ".codex/bin/nuevo", fuera / "nuevo"})
    EXPECT_FALSE(std::filesystem::exists(p)) << p;
  EXPECT_EQ(leer(casa / "secreto.txt"), "secreto");
}

TEST_F(Encerrado, ACancelEndsEveryProcessOfTheRunEvenOnesThatLeftTheGroup) {
  const std::string marca = "300." + std::to_string(getpid());
  codex("setsid sleep " + marca + " &\n: > ./corriendo\nsleep " + marca + "\n");
  auto p = pedido("cancelada");
  std::thread otro([&] {
    esperar_hasta([&] { return en_algun_scratch(tmp.ruta(), "corriendo"); });
    cancelled_ids().agregar(p.request);
  });
  auto r = kelmot_chat::chat(p);
  otro.join();
  EXPECT_EQ(r, Resultado::falla("Se canceló la pregunta."));
  EXPECT_TRUE(esperar_hasta([&] { return !vive_con(marca); }, 2000ms));
}

}  // namespace
