// The codex run's confinement with bubblewrap: the lists turned into bwrap's arguments (tables
// over a described disk), the decision to use it, and fake tools run under the real thing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ayudas.h"
#include "cancelados.h"
#include "ia_aislada.h"
#include "ia_aislada_bwrap.h"
#include "kelmot_chat.h"
#include "proceso.h"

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
  for (const char* p : {"/home", "/root", "/mnt", "/tmp", "/var/tmp", "/run"}) v[p] = carpeta(p);
  for (const auto& [k, d] : mas) v[k] = d;
  return v;
}

Args ocultas_del_sistema(const char* opcion) {
  Args a;
  for (const char* p : {"/home", "/root", "/mnt", "/tmp", "/run", "/var/tmp"}) a.insert(a.end(), {opcion, p});
  return a;
}

Args entradas_codex(const std::string& home) {
  Args a;
  for (const char* n :
       {"auth.json", "installation_id", "version.json", "models_cache.json", "cache", "tmp", ".tmp"})
    a.insert(a.end(), {"--bind-try", home + "/" + n, home + "/" + n});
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

// Beside the lists: the temporary folders the environment names (anywhere), the run's own network
// and the name-resolution file that /run's hiding would take away.
TEST(Bwrap, TemporaryFoldersNetworkAndNameResolution) {
  const std::string s = "/srv/t/tarvo-editor-kelmot/3-0";
  const std::string stub = "/run/systemd/resolve/stub-resolv.conf";
  const Listas l{{s}, {}, {"/opt/codex"}, {"/opt/codex/codex"}, protegidas("/home/ana")};
  Vista d = disco({{s, carpeta(s)},
                   {"/srv/t", carpeta("/srv/t")},
                   {"/data/tmp", carpeta("/data/tmp")},
                   {"/var/run", carpeta("/run")},
                   {"/opt/codex", carpeta("/opt/codex")},
                   {"/opt/codex/codex", archivo("/opt/codex/codex")}});
  struct Fila {
    const char* que;
    ia_aislada::Opciones o;
    Args red, montajes;
  };
  // The installation lies outside every hidden folder: it needs no mount.
  const Args scratch_y_raiz = {"--bind", s, s};
  const std::vector<Fila> filas = {
      {"TMPDIR and TMP outside the usual folders: hidden whole; the scratch inside comes back",
       {{"/srv/t", "/data/tmp", "relativa"}, false, std::nullopt},
       {},
       unidos({ocultas_del_sistema("--tmpfs"),
               {"--tmpfs", "/srv/t", "--tmpfs", "/data/tmp"},
               scratch_y_raiz,
               ocultas_del_sistema("--remount-ro"),
               {"--remount-ro", "/srv/t", "--remount-ro", "/data/tmp"}})},
      {"its own network (made before bwrap, which runs inside it): bwrap waits until it is up; the "
       "helper's name server in place of the system's",
       {{}, true, std::make_pair(s + "/resolv.conf", stub)},
       {"--block-fd", "4"},
       unidos({ocultas_del_sistema("--tmpfs"),
               {"--tmpfs", "/srv/t/tarvo-editor-kelmot"},
               scratch_y_raiz,
               {"--ro-bind", s + "/resolv.conf", stub},
               ocultas_del_sistema("--remount-ro"),
               {"--remount-ro", "/srv/t/tarvo-editor-kelmot"}})},
      {"the host's network: of /run only the name-resolution file comes back",
       {{}, false, std::make_pair(stub, stub)},
       {},
       unidos({ocultas_del_sistema("--tmpfs"),
               {"--tmpfs", "/srv/t/tarvo-editor-kelmot"},
               scratch_y_raiz,
               {"--ro-bind", stub, stub},
               ocultas_del_sistema("--remount-ro"),
               {"--remount-ro", "/srv/t/tarvo-editor-kelmot"}})},
      {"a name-resolution file outside the hidden folders needs nothing",
       {{}, false, std::make_pair(std::string("/etc/resolv.conf"), std::string("/etc/resolv.conf"))},
       {},
       unidos({ocultas_del_sistema("--tmpfs"),
               {"--tmpfs", "/srv/t/tarvo-editor-kelmot"},
               scratch_y_raiz,
               ocultas_del_sistema("--remount-ro"),
               {"--remount-ro", "/srv/t/tarvo-editor-kelmot"}})},
  };
  for (const auto& f : filas) {
    Args esperado = unidos({kCabeza, f.red, f.montajes, {"--chdir", s, "--", "/opt/codex/codex", "-"}});
    EXPECT_EQ(ia_aislada::argumentos_bwrap(l, {"/home/ana"}, d, "/opt/codex/codex", {"-"}, f.o), esperado)
        << f.que;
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
  std::string sandbox_antes = ia_aislada::programa_sandbox(), bwrap_antes = ia_aislada::programa_bwrap(),
              red_antes = ia_aislada::programa_red();
  void SetUp() override {
    codex.quitar();
    ia_aislada::fijar_programa_sandbox((scratch / "no-hay-sandbox").string());
    ia_aislada::fijar_programa_red((scratch / "no-hay-ayudante").string());
  }
  void TearDown() override {
    ia_aislada::fijar_programa_sandbox(sandbox_antes);
    ia_aislada::fijar_programa_bwrap(bwrap_antes);
    ia_aislada::fijar_programa_red(red_antes);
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

// A probe that failed is tried again at the next run; a session that runs codex unconfined says so
// once; a bubblewrap that goes away after it worked means the plain launch, not a launch that fails.
TEST_F(Decision, AFailedProbeIsTriedAgainAndAMissingBwrapMeansThePlainLaunch) {
  CarpetaTemporal bin;
  const std::string bwrap = (bin / "bwrap").string();
  herramienta(bin.ruta(), "bwrap", "exit 1\n");
  ia_aislada::fijar_programa_bwrap(bwrap);
  ia_aislada::olvidar_avisos();  // whatever an earlier test of this process made the session say
  testing::internal::CaptureStderr();
  EXPECT_EQ(hacer(true, scratch.str()).program, "/opt/bin/tool");
  EXPECT_EQ(hacer(true, scratch.str()).program, "/opt/bin/tool");
  const std::string aviso = testing::internal::GetCapturedStderr();
  const std::string frase = "codex responde al chat sin aislamiento";
  auto primera = aviso.find(frase);
  EXPECT_NE(primera, std::string::npos) << aviso;
  EXPECT_EQ(aviso.find(frase, primera + 1), std::string::npos) << "said more than once: " << aviso;

  herramienta(bin.ruta(), "bwrap", "exit 0\n");  // working now (user namespaces turned on, say)
  EXPECT_EQ(hacer(true, scratch.str()).program, bwrap);
  std::filesystem::remove(bwrap);
  auto p = hacer(true, scratch.str());
  EXPECT_EQ(p.program, "/opt/bin/tool");
  EXPECT_EQ(p.args.size(), 28u);
  EXPECT_FALSE(p.red);
  herramienta(bin.ruta(), "bwrap", "exit 0\n");
  EXPECT_EQ(hacer(true, scratch.str()).program, bwrap);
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
      "echo \"escribe-auth $(r 'echo x >> " +
      c +
      "/.codex/auth.json')\"\n"
      "echo \"escribe-codex $(r 'echo x > " +
      c +
      "/.codex/nuevo')\"\n"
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
            "instalación sí\nauth sí\nconfig no\nescribe-auth sí\nescribe-codex no\ncasa no\nssh no\n"
            "escribe-scratch sí\nescribe-casa no\n"
            "escribe-instalación no\nescribe-fuera no\nescribe-tmp no\nsin-privilegios 1");
  for (auto p : {casa / "nuevo", casa / ".codex/bin/nuevo", casa / ".codex/nuevo", fuera / "nuevo"})
    EXPECT_FALSE(std::filesystem::exists(p)) << p;
  EXPECT_EQ(leer(casa / ".codex/auth.json"), "{}x\n");  // the sign-in the tool refreshed is kept
  EXPECT_EQ(leer(casa / "secreto.txt"), "secreto");
}

// A listening socket of the test's, closed at the end; `servir` answers each connection with one
// HTTP reply on a thread of its own.
class Escucha {
 public:
  explicit Escucha(int fd) : fd_(fd) {}
  ~Escucha() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (hilo_.joinable()) hilo_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool lista() const { return fd_ >= 0; }
  void servir(std::string cuerpo) {
    hilo_ = std::thread([this, cuerpo] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[2048];
        (void)::read(c, buf, sizeof buf);
        std::string r =
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo;
        (void)::write(c, r.data(), r.size());
        ::close(c);
      }
    });
  }

 private:
  int fd_;
  std::thread hilo_;
};

// TCP on `ip`, on a port the system picks (given back in `puerto`).
Escucha escuchar_tcp(const std::string& ip, int& puerto) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  socklen_t n = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ::close(fd);
    return Escucha(-1);
  }
  puerto = ntohs(a.sin_port);
  return Escucha(fd);
}

// A Unix socket at `ruta`; a name starting with "@" is an abstract one.
Escucha escuchar_unix(const std::string& ruta) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, ruta.data(), ruta.size());
  if (ruta[0] == '@') a.sun_path[0] = '\0';
  socklen_t largo = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + ruta.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), largo) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return Escucha(-1);
  }
  return Escucha(fd);
}

// This computer's own address on a network (not loopback), standing in for the internet.
std::optional<std::string> direccion_propia() {
  ifaddrs* lista = nullptr;
  if (::getifaddrs(&lista) != 0) return std::nullopt;
  std::optional<std::string> r;
  for (ifaddrs* i = lista; i != nullptr && !r; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if ((ntohl(a->sin_addr.s_addr) >> 24) == 127) continue;
    char t[INET_ADDRSTRLEN];
    r = ::inet_ntop(AF_INET, &a->sin_addr, t, sizeof t);
  }
  ::freeifaddrs(lista);
  return r;
}

// The live processes whose parent is `padre`.
std::vector<long> hijos_de(long padre) {
  std::vector<long> r;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string n = e.path().filename();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream s(leer(e.path() / "stat"));
    std::string linea = s.str();
    auto cierre = linea.rfind(')');
    if (cierre == std::string::npos) continue;
    std::istringstream resto(linea.substr(cierre + 2));
    char estado;
    long ppid;
    resto >> estado >> ppid;
    if (ppid == padre && estado != 'Z') r.push_back(std::stol(n));
  }
  return r;
}

// Whether this user may make a network namespace here (and, when not root, a user namespace to
// own it), and the network helper is installed: then a confined run must get a network of its own.
bool red_propia_posible() {
  if (access(ia_aislada::programa_red().c_str(), X_OK) != 0) return false;
  const char* unshare =
      geteuid() == 0 ? "/usr/bin/unshare --net /bin/true" : "/usr/bin/unshare --user --net /bin/true";
  return std::system((std::string(unshare) + " 2>/dev/null").c_str()) == 0;
}

// The fake codex's probes, written by Python (the system's, visible inside): connect to a Unix
// socket or a TCP port, or download a page.
const std::string kPython = "/usr/bin/python3";
std::string conecta_unix(const std::string& ruta) {
  std::string nombre = ruta[0] == '@' ? "\\0" + ruta.substr(1) : ruta;
  return kPython + " -c 'import socket; s = socket.socket(socket.AF_UNIX); s.settimeout(2); s.connect(\"" +
         nombre + "\")'";
}
std::string conecta_tcp(const std::string& ip, int puerto) {
  return kPython + " -c 'import socket; socket.create_connection((\"" + ip + "\", " + std::to_string(puerto) +
         "), 2)'";
}
// The start of a fake codex's body: `si CMD…` says whether the command worked.
const std::string kSi = "si() { if \"$@\" >/dev/null 2>&1; then echo sí; else echo no; fi; }\n";

// What the environment names as temporary folders is hidden wherever it is, /run is gone but for
// name resolution (a local service's socket there can't be reached), the session bus is not named.
TEST_F(Encerrado, TemporaryFoldersRunAndTheSessionBusAreOutOfReach) {
  if (access(kPython.c_str(), X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to probe with";
  CarpetaTemporal temporal{std::filesystem::current_path()}, otro{std::filesystem::current_path()};
  tmpdir.poner(temporal.str());
  Variable tmp_var{"TMP"}, bus{"DBUS_SESSION_BUS_ADDRESS"};
  tmp_var.poner(otro.str());
  bus.poner("unix:path=/run/user/1000/bus");
  escribir(temporal / "vecino.txt", "de otra app");
  escribir(otro / "vecino.txt", "de otra app");
  // A local service under /run (or the per-user runtime folder where /run takes no new folder).
  std::string base = access("/run", W_OK) == 0
                         ? "/run"
                         : (std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "");
  if (base.empty()) GTEST_SKIP() << "no folder under /run to put a socket in";
  CarpetaTemporal servicio{base};
  const std::string enchufe = (servicio / "s").string();
  Escucha local = escuchar_unix(enchufe);
  ASSERT_TRUE(local.lista());
  ASSERT_EQ(std::system((conecta_unix(enchufe) + " 2>/dev/null").c_str()), 0) << "the probe itself fails";

  codex(kSi + "{\n" + "echo \"tmpdir $(si cat " + temporal.str() + "/vecino.txt)\"\n" +
        "echo \"tmp $(si cat " + otro.str() + "/vecino.txt)\"\n" + "echo \"servicio $(si " +
        conecta_unix(enchufe) + ")\"\n" + "echo \"bus ${DBUS_SESSION_BUS_ADDRESS:-ninguno}\"\n" +
        "echo \"nombres $(si grep -q nameserver /etc/resolv.conf)\"\n" + "} > \"$out\"\n");
  auto r = kelmot_chat::chat(pedido("puertas"));
  ASSERT_TRUE(r.es_ok()) << describir(r);
  EXPECT_EQ(r.valor(), "tmpdir no\ntmp no\nservicio no\nbus ninguno\nnombres sí");
}

// The run has a network of its own: the host's loopback listeners and abstract sockets (an X
// server's) are out of reach, and the internet (here a server on this computer's own network
// address) is reached through the helper.
TEST_F(Encerrado, TheRunsOwnNetworkReachesOutButNotTheHostsLoopback) {
  if (access(kPython.c_str(), X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to probe with";
  if (ia_aislada::aislamiento() != ia_aislada::Aislamiento::completo) {
    ASSERT_FALSE(red_propia_posible())
        << "the run fell back to the host's network, yet this user can make a network namespace "
           "and the helper is here (uid "
        << geteuid() << ")";
    GTEST_SKIP() << "no network helper works here: the run keeps the host's network";
  }
  auto ip = direccion_propia();
  if (!ip) GTEST_SKIP() << "this computer has no network address but loopback";
  int p_local = 0, p_red = 0;
  Escucha bucle = escuchar_tcp("127.0.0.1", p_local);
  Escucha red = escuchar_tcp(*ip, p_red);
  const std::string abstracto = "@tarvo-prueba-" + std::to_string(getpid());
  Escucha x = escuchar_unix(abstracto);
  ASSERT_TRUE(bucle.lista() && red.lista() && x.lista());
  red.servir("hola desde la red");
  ASSERT_EQ(std::system((conecta_unix(abstracto) + " && " + conecta_tcp("127.0.0.1", p_local)).c_str()), 0)
      << "the probes themselves fail";

  codex(kSi + "{\n" + "echo \"bucle $(si " + conecta_tcp("127.0.0.1", p_local) + ")\"\n" +
        "echo \"pasarela $(si " + conecta_tcp("10.0.2.2", p_local) + ")\"\n" + "echo \"abstracto $(si " +
        conecta_unix(abstracto) + ")\"\n" + "echo \"descarga $(" + kPython +
        " -c 'import urllib.request; print(urllib.request.urlopen(\"http://" + *ip + ":" +
        std::to_string(p_red) + "/\", timeout=5).read().decode())')\"\n" + "} > \"$out\"\n");
  auto r = kelmot_chat::chat(pedido("red"));
  ASSERT_TRUE(r.es_ok()) << describir(r);
  EXPECT_EQ(r.valor(), "bucle no\npasarela no\nabstracto no\ndescarga hola desde la red");
  // The helper and the namespace's holder end with the run.
  EXPECT_TRUE(esperar_hasta([] { return hijos_de(getpid()).empty(); }))
      << hijos_de(getpid()).size() << " processes of the run's left";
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

// The "app" of the next test: a copy of this program that asks a confined question whose fake
// codex never answers, and says where its temporary folder is.
struct EncerradoAyudante : Encerrado {};
TEST_F(EncerradoAyudante, UnaAppQueMuere) {
  const char* carpeta = std::getenv("TARVO_PRUEBA_APP_QUE_MUERE");
  if (!carpeta) GTEST_SKIP() << "solo como ayudante";
  codex(": > ./corriendo\nsleep 300.9" + std::to_string(getppid()) + "\n");
  escribir(std::filesystem::path(carpeta) / "tmp", tmp.str());
  kelmot_chat::chat(pedido("muere"));
}

// The network helper and the holder of the run's namespace go with the app, even after kill -9,
// as the tool does.
TEST_F(Encerrado, TheNetworkHelperAndTheNamespacesHolderDieWithTheApp) {
  if (ia_aislada::aislamiento() != ia_aislada::Aislamiento::completo)
    GTEST_SKIP() << "no network helper works here: the run keeps the host's network";
  CarpetaTemporal c;
  const std::string marca = "300.9" + std::to_string(getpid());
  proceso::Lanzamiento l;
  l.programa = std::filesystem::read_symlink("/proc/self/exe").string();
  l.argumentos = {"--gtest_filter=EncerradoAyudante.UnaAppQueMuere"};
  l.entorno = std::vector<std::pair<std::string, std::string>>{
      {"TARVO_PRUEBA_APP_QUE_MUERE", c.str()}, {"PATH", "/usr/bin:/bin"}, {"TMPDIR", c.str()}};
  l.salida_tuberia = false;
  l.error_tuberia = false;
  auto app = proceso::Hijo::lanzar(l);
  ASSERT_TRUE(app);
  ASSERT_TRUE(esperar_hasta(
      [&] { return !leer(c / "tmp").empty() && en_algun_scratch(leer(c / "tmp"), "corriendo"); }, 10000ms));
  // The helper is the app's child that names the holder's namespace.
  long ayudante = -1, retenedor = -1;
  for (long h : hijos_de(app->pid())) {
    std::string args = leer("/proc/" + std::to_string(h) + "/cmdline");
    auto p = args.find("/proc/");
    if (args.find("slirp4netns") == std::string::npos || p == std::string::npos) continue;
    ayudante = h;
    retenedor = std::stol(args.substr(p + 6));
  }
  ASSERT_GT(ayudante, 0) << "no network helper of the run's";
  ASSERT_TRUE(proceso_vivo(retenedor)) << "no holder of the run's namespace";
  EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(retenedor) + "/ns/net"),
            std::filesystem::read_symlink("/proc/self/ns/net"));
  ASSERT_TRUE(vive_con(marca));

  ASSERT_EQ(kill(app->pid(), SIGKILL), 0);
  app->recoger();
  EXPECT_TRUE(esperar_hasta([&] { return !proceso_vivo(ayudante) && !proceso_vivo(retenedor); }))
      << "the helper or the holder outlived the app";
  EXPECT_TRUE(esperar_hasta([&] { return !vive_con(marca); }));
}

// ---------------------------------------------------------------------------------------------
// As an ordinary user

// When the tests run as root, the confined runs above run again as the user nobody, in a copy of
// this program whose working folder and temporary folder are nobody's own: an ordinary user gets
// other namespaces than root (a user namespace of its own), which is where a run's network was lost.
TEST(ComoUsuarioComun, TheConfinedRunsAsAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "already an ordinary user: the tests above cover it";
  const std::string nadie = "/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  if (std::system((nadie + "/usr/bin/unshare --user /bin/true 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the kernel forbids user namespaces to ordinary users: bubblewrap cannot confine "
                    "for them here";
  CarpetaTemporal propia{std::filesystem::current_path()};
  std::filesystem::create_directories(propia / "tmp");
  for (const auto& p : {propia.ruta(), propia / "tmp"}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
  std::filesystem::permissions(propia.ruta(), std::filesystem::perms::all &
                                                  ~std::filesystem::perms::others_write &
                                                  ~std::filesystem::perms::group_write);
  // Nobody's runtime folder, under /run as a session's is, for the local service's socket.
  std::optional<CarpetaTemporal> en_run;
  std::string runtime = "-u XDG_RUNTIME_DIR";
  if (access("/run", W_OK) == 0) {
    en_run.emplace("/run");
    ASSERT_EQ(::chown(en_run->str().c_str(), 65534, 65534), 0);
    runtime = "XDG_RUNTIME_DIR='" + en_run->str() + "'";
  }
  const std::string yo = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string orden = "cd '" + propia.str() + "' && env " + runtime + " TMPDIR='" +
                            (propia / "tmp").string() + "' " + nadie + "'" + yo +
                            "' --gtest_filter='Encerrado.*' 2>&1";
  FILE* f = ::popen(orden.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string salida;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) salida.append(buf, n);
  int estado = ::pclose(f);
  ASSERT_EQ(estado, 0) << salida;
  ASSERT_NE(salida.find("[  PASSED  ]"), std::string::npos) << salida;
  // What nobody cannot do here (no python, no folder under /run) is said, not hidden.
  if (salida.find("[  SKIPPED ]") != std::string::npos) std::printf("%s", salida.c_str());
}

}  // namespace
