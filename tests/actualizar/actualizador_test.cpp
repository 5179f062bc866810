// The updater's rules and its install, against real files, real minisign keys and signatures,
// and a loopback update server.
#include "actualizador.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include "firma.h"
#include "instalacion.h"
#include "paquete.h"
#include "procesos.h"
#include "reemplazo.h"
#include "updater_ops.h"

namespace {

namespace fs = std::filesystem;
using plugins::updater::comparar_versiones;
using prueba::Carpeta;
using prueba::escribir;
using prueba::leer;

// The release tool and the loopback server are both run from tools/ under this folder.
const std::string kRaiz = RAIZ;

// ASSERT_EQ needs a function returning void and leaves only that function. When a command fails,
// the test is marked failed but the caller goes on to its next line.
void correr_o_fallar(const std::vector<std::string>& argv) {
  auto r = prueba::correr(argv);
  ASSERT_EQ(r.estado, 0) << argv[0] << ": " << r.errores << r.salida;
}

std::string b64(const std::string& bytes) {
  // The length macro counts a final NUL, which libsodium also writes, and the resize below drops
  // it. Three bytes give 4 characters plus the NUL: 5 allocated, 4 returned.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A throwaway minisign key pair: the public key as the setting holds it.
struct Claves {
  explicit Claves(const fs::path& dir) : secreta(dir / "sec.key") {
    // -W makes a secret key without a password, so neither this command nor the later signing
    // stops to ask for one.
    correr_o_fallar(
        {"/usr/bin/minisign", "-G", "-W", "-p", (dir / "pub.key").string(), "-s", secreta.string()});
    // The setting is the base64 of the whole public key file, its comment line included, not just
    // of the key line.
    publica = b64(leer(dir / "pub.key"));
  }
  fs::path secreta;
  std::string publica;
};

// Every file and folder under the folder: relative path -> mode and content.
std::map<std::string, std::string> arbol(const fs::path& raiz) {
  // Two folders compare equal when names, modes and file contents match. Times and owners are left
  // out, so an installed copy can equal the folder it was packed from.
  std::map<std::string, std::string> r;
  for (auto& e : fs::recursive_directory_iterator(raiz)) {
    struct stat st {};
    // lstat describes a link itself instead of its target, so a link standing in for a file shows
    // up as a difference.
    lstat(e.path().c_str(), &st);
    const auto rel = fs::relative(e.path(), raiz).string();
    // The mode carries the file type bits as well as the permissions. Content is read for regular
    // files alone; a folder is just its mode.
    r[rel] = std::to_string(st.st_mode) + ":" + (S_ISREG(st.st_mode) ? leer(e.path()) : std::string());
  }
  return r;
}

void carpeta_de_programa(const fs::path& dir, const std::string& version, const std::string& contenido) {
  // The content word goes into the executable and the icon, so an old and a new folder differ in
  // more than their version. Calling this again on the same folder turns it into another version
  // in place.
  fs::create_directories(dir / "icons");
  escribir(dir / "programa.json", "{\"programa\": \"tarvo-editor\", \"version\": \"" + version + "\"}\n");
  escribir(dir / "tarvo-editor", "#!/bin/sh\n# " + contenido + "\n");
  // 0755, as tools/instalar makes it and as the package gives every executable file.
  fs::permissions(dir / "tarvo-editor", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  escribir(dir / "icons" / "icono.png", contenido + " icono");
}

TEST(Actualizador, VersionesSeComparanComoVersionesSemanticas) {
  // No order means that the text was refused as a version, which is different from 0, equal.
  struct Caso {
    const char* a;
    const char* b;
    std::optional<int> orden;
  };
  // The pairs that are easy to get wrong: 10 beats 9 because parts compare as numbers, and so
  // beta.2 comes before beta.11. A release beats its own prerelease, a numeric prerelease comes
  // before a named one, and build data after the plus sign does not count. A leading zero, a
  // leading v, a missing part or an empty prerelease is refused.
  for (const Caso& c : std::initializer_list<Caso>{
           {"1.6.18", "1.6.18", 0},
           {"1.6.19", "1.6.18", 1},
           {"1.10.0", "1.9.99", 1},
           {"1.6.18", "1.6.18-beta", 1},
           {"1.6.18-beta.2", "1.6.18-beta.11", -1},
           {"1.6.18-alpha", "1.6.18-beta", -1},
           {"1.6.18-1", "1.6.18-alpha", -1},
           {"1.6.18+build.7", "1.6.18", 0},
           {"2.0.0", "10.0.0", -1},
           {"1.6", "1.6.18", std::nullopt},
           {"1.6.018", "1.6.18", std::nullopt},
           {"v1.6.19", "1.6.18", std::nullopt},
           {"1.6.x", "1.6.18", std::nullopt},
           {"", "1.6.18", std::nullopt},
           {"1.6.18-", "1.6.18", std::nullopt},
       }) {
    EXPECT_EQ(comparar_versiones(c.a, c.b), c.orden) << c.a << " vs " << c.b;
  }
}

TEST(Actualizador, ElManifiestoDaLaOfertaDeEstaPlataformaONada) {
  const std::string bueno = R"({"version": "1.7.0", "notes": "Mejoras", "pub_date": "2026-12-17T00:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://tarvo.vantrelle.com/p.tar.br", "signature": "c2ln"}}})";
  // The result holds either an offer or an error text. The signature comes back as written in the
  // manifest; reading the manifest does not check it.
  auto m = plugins::updater::leer_manifiesto(bueno);
  ASSERT_TRUE(m.oferta) << m.error;
  EXPECT_EQ(m.oferta->version, "1.7.0");
  EXPECT_EQ(m.oferta->notas, "Mejoras");
  EXPECT_EQ(m.oferta->url, "https://tarvo.vantrelle.com/p.tar.br");
  EXPECT_EQ(m.oferta->firma, "c2ln");

  // From broken JSON down to a platform entry that is a string instead of an object, the input
  // gets closer to a good manifest. An entry for another platform, a plain http address on another
  // host and a missing signature must fail too, and with a reason, not just without an offer.
  for (
      const char* malo : {
          "",
          "no es json",
          "[]",
          R"({"version": "1.7.0"})",
          R"({"version": "1.7", "platforms": {"linux-x86_64": {"url": "https://a.b/p", "signature": "x"}}})",
          R"({"version": "1.7.0", "platforms": {"darwin-universal": {"url": "https://a.b/p", "signature": "x"}}})",
          R"({"version": "1.7.0", "platforms": {"linux-x86_64": {"url": "http://a.b/p", "signature": "x"}}})",
          R"({"version": "1.7.0", "platforms": {"linux-x86_64": {"url": "file:///etc/passwd", "signature": "x"}}})",
          R"({"version": "1.7.0", "platforms": {"linux-x86_64": {"url": "https://a.b/p"}}})",
          R"({"version": "1.7.0", "platforms": {"linux-x86_64": "https://a.b/p"}})",
      }) {
    auto r = plugins::updater::leer_manifiesto(malo);
    EXPECT_FALSE(r.oferta) << malo;
    EXPECT_FALSE(r.error.empty()) << malo;
  }
}

TEST(Actualizador, SoloHttpsOHttpHaciaEstaComputadora) {
  using plugins::updater::direccion_permitida;
  EXPECT_TRUE(direccion_permitida("https://tarvo.vantrelle.com/downloads/updater/latest.json"));
  // Plain http passes for the loopback host in its three spellings: IPv4, name and bracketed IPv6.
  EXPECT_TRUE(direccion_permitida("http://127.0.0.1:8123/latest.json"));
  EXPECT_TRUE(direccion_permitida("http://localhost:8123/latest.json"));
  EXPECT_TRUE(direccion_permitida("http://[::1]:8123/latest.json"));
  EXPECT_FALSE(direccion_permitida("http://tarvo.vantrelle.com/latest.json"));
  // The host merely begins with the loopback address, so comparing prefixes would let it through.
  EXPECT_FALSE(direccion_permitida("http://127.0.0.1.evil.com/latest.json"));
  // What stands before the @ is a user name; the host is what follows it.
  EXPECT_FALSE(direccion_permitida("http://127.0.0.1@evil.com/latest.json"));
  EXPECT_FALSE(direccion_permitida("https://a.b/x y"));
  EXPECT_FALSE(direccion_permitida("https:///sin-host"));
  EXPECT_FALSE(direccion_permitida("ftp://a.b/p"));
}

class Firmas : public ::testing::Test {
 protected:
  // Declared before the path below, which is built from it: members are initialised in the order
  // of declaration.
  Carpeta tmp;
  fs::path archivo = tmp / "paquete.tar.br";
  void SetUp() override {
    std::string datos;
    // The numbered lines add up to 48890 bytes, so the tests can change byte 1234 or cut the file
    // at 20000 and still be well inside it.
    for (int i = 0; i < 5000; ++i) datos += "byte " + std::to_string(i) + "\n";
    escribir(archivo, datos);
  }
  // Each call writes to the same signature file, so the text is returned by value and an earlier
  // signature stays usable after a later call.
  std::string firmar(const Claves& c, const fs::path& que, bool plana = false) {
    std::vector<std::string> argv = {
        "/usr/bin/minisign",     "-S", "-s", c.secreta.string(), "-m", que.string(), "-x",
        (tmp / "firma").string()};
    // With -l minisign signs the file's bytes directly instead of a hash of them.
    if (plana) argv.push_back("-l");
    correr_o_fallar(argv);
    return leer(tmp / "firma");
  }
};

TEST_F(Firmas, SoloUnaFirmaDeLaClaveConfiguradaSobreElArchivoEnteroVale) {
  // Both key pairs use the same file names, so each needs its own folder or the second would
  // collide with the first.
  fs::create_directories(tmp / "a");
  fs::create_directories(tmp / "b");
  Claves clave(tmp / "a");
  Claves otra(tmp / "b");
  const std::string firma = firmar(clave, archivo);
  EXPECT_EQ(plugins::firma::verificar(clave.publica, firma, archivo), "");
  // minisign's older, plain form.
  EXPECT_EQ(plugins::firma::verificar(clave.publica, firmar(clave, archivo, true), archivo), "");

  EXPECT_NE(plugins::firma::verificar(otra.publica, firma, archivo), "") << "otra clave";
  EXPECT_NE(plugins::firma::verificar(clave.publica, firmar(otra, archivo), archivo), "")
      << "firmado por otra";

  std::string datos = leer(archivo);
  const fs::path alterado = tmp / "alterado";
  // Flipping one bit keeps the length, so a check of the size alone would not notice it.
  datos[1234] ^= 1;
  escribir(alterado, datos);
  EXPECT_NE(plugins::firma::verificar(clave.publica, firma, alterado), "") << "un byte cambiado";
  // Keeps the first 20000 of 48890 bytes: what is there is right, but the end is missing.
  escribir(alterado, leer(archivo).substr(0, 20000));
  EXPECT_NE(plugins::firma::verificar(clave.publica, firma, alterado), "") << "descarga cortada";

  std::string comentario = firma;
  // The text searched for is 18 characters long, so the replacement starts at the comment's own
  // words. The newline in front matters: without it the search would stop inside "untrusted
  // comment" on the first line. The file's bytes are unchanged here, so this refusal depends on
  // the signature that covers the trusted comment.
  comentario.replace(comentario.find("\ntrusted comment: ") + 18, 4, "XXXX");
  EXPECT_NE(plugins::firma::verificar(clave.publica, comentario, archivo), "")
      << "comentario confiable cambiado";
  EXPECT_NE(plugins::firma::verificar(clave.publica, "", archivo), "");
  // The four lines have the right shape, but four characters of base64 hold at most three bytes,
  // far too few for a signature.
  EXPECT_NE(plugins::firma::verificar(clave.publica, "untrusted comment: x\nRWQ=\ntrusted comment: y\nAA==\n",
                                      archivo),
            "");
  // A malformed key has to come back as an error text, like a signature that does not match.
  EXPECT_NE(plugins::firma::verificar("no-es-base64!", firma, archivo), "");
}

// A ustar archive written by Python's tarfile, with whatever entries the script makes.
fs::path paquete_python(const Carpeta& tmp, const std::string& entradas) {
  const fs::path tar = tmp / "malo.tar";
  // The entries are pasted in as top-level Python, so they must not be indented. addfile writes
  // names as given, which is how parent steps and absolute paths get into the archive.
  const std::string script =
      "import io, tarfile, sys\nt = tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT)\n"
      "def archivo(nombre, datos=b'x', modo=0o644):\n"
      "    i = tarfile.TarInfo(nombre); i.size = len(datos); i.mode = modo\n"
      "    t.addfile(i, io.BytesIO(datos))\n"
      "def especial(nombre, tipo, destino=''):\n"
      "    i = tarfile.TarInfo(nombre); i.type = tipo; i.linkname = destino; t.addfile(i)\n" +
      entradas + "\nt.close()\n";
  escribir(tmp / "hacer.py", script);
  correr_o_fallar({PYTHON, (tmp / "hacer.py").string(), tar.string()});
  correr_o_fallar({"/usr/bin/brotli", "-f", "-o", (tmp / "malo.tar.br").string(), tar.string()});
  return tmp / "malo.tar.br";
}

TEST(Paquetes, SoloArchivosYCarpetasDentroDelDestino) {
  struct Caso {
    const char* nombre;
    std::string entradas;
    bool vale;
  };
  // The one good package also asks for a setuid executable, which is accepted but unpacked without
  // that bit. A repeated name is refused even though both entries are ordinary files.
  for (const Caso& c : std::initializer_list<Caso>{
           {"bueno", "archivo('tarvo-editor', b'#!/bin/sh', 0o4755)\narchivo('icons/a.png')", true},
           {"sube", "archivo('../fuera')", false},
           {"sube dentro", "archivo('icons/../../fuera')", false},
           {"absoluto", "archivo('/tmp/fuera-del-paquete')", false},
           {"enlace", "especial('enlace', tarfile.SYMTYPE, '/etc')", false},
           {"enlace duro", "especial('duro', tarfile.LNKTYPE, 'otro')", false},
           {"tuberia", "especial('fifo', tarfile.FIFOTYPE)", false},
           {"dispositivo", "especial('dev', tarfile.CHRTYPE)", false},
           {"dos veces", "archivo('a')\narchivo('a')", false},
       }) {
    // A fresh folder for each case, so nothing unpacked by one can hide or cause a failure in the
    // next.
    Carpeta tmp;
    fs::create_directories(tmp / "destino");
    const auto paquete = paquete_python(tmp, c.entradas);
    const auto error = plugins::paquete::desempacar(paquete, tmp / "destino");
    EXPECT_EQ(error.empty(), c.vale) << c.nombre << ": " << error;
    // The destination lies directly under the temporary folder, so both climbing names would land
    // here: destino/icons/../../fuera is fuera beside destino.
    EXPECT_FALSE(fs::exists(tmp / "fuera")) << c.nombre;
    EXPECT_FALSE(fs::exists("/tmp/fuera-del-paquete")) << c.nombre;
    if (c.vale) {
      struct stat st {};
      ASSERT_EQ(stat((tmp / "destino" / "tarvo-editor").c_str(), &st), 0);
      // The mask keeps the setuid, setgid and sticky bits in view: 04755 in the archive must come
      // out as exactly 0755.
      EXPECT_EQ(st.st_mode & 07777, 0755u) << "sin setuid";
      EXPECT_EQ(leer(tmp / "destino" / "icons" / "a.png"), "x");
    }
  }
  // A package cut short never reads as whole.
  Carpeta tmp;
  fs::create_directories(tmp / "destino");
  const auto paquete = paquete_python(tmp, "archivo('a', b'y' * 100000)");
  // The cut falls in the compressed stream, so what is left is a damaged brotli file and not a
  // shorter but complete tar.
  escribir(tmp / "corto.tar.br", leer(paquete).substr(0, leer(paquete).size() / 2));
  EXPECT_NE(plugins::paquete::desempacar(tmp / "corto.tar.br", tmp / "destino"), "");
}

// The loopback update endpoint, stopped when the test ends.
class Servidor {
 public:
  // Starts the server as a child with its output on a pipe and waits for its first line, which is
  // the port. Once the constructor returns, url() can be used.
  explicit Servidor(const fs::path& carpeta, const std::vector<std::string>& extra = {}) {
    int tubo[2];
    EXPECT_EQ(pipe(tubo), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(tubo[1], 1);
      close(tubo[0]);
      std::vector<std::string> argv = {PYTHON, kRaiz + "/tools/servidor_actualizaciones.py",
                                       carpeta.string()};
      argv.insert(argv.end(), extra.begin(), extra.end());
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      execv(a[0], a.data());
      // Reached only when the exec failed. _exit skips the exit handlers copied from the test
      // process; running them in the child could disturb the parent's work.
      _exit(127);
    }
    // The parent must close its writing end, or the read below would never see the end of the pipe
    // if the child died before printing a port.
    close(tubo[1]);
    std::string linea;
    char c;
    while (read(tubo[0], &c, 1) == 1 && c != '\n') linea += c;
    close(tubo[0]);
    puerto_ = linea;
  }
  ~Servidor() {
    // The kill cannot be ignored by a slow server, and the wait collects the child so that no
    // zombie is left.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // An empty path gives the base address with its final slash, the form handed to the release
  // tool.
  std::string url(const std::string& ruta) const { return "http://127.0.0.1:" + puerto_ + "/" + ruta; }

 private:
  pid_t pid_ = -1;
  std::string puerto_;
};

class Instalar : public ::testing::Test {
 protected:
  Carpeta tmp;
  // The new folder and the published files stay outside lib, so whatever appears beside the
  // program there was put by the updater.
  fs::path lib = tmp / "lib";
  fs::path programa = lib / "tarvo-kelmot";
  fs::path nueva = tmp / "nueva";
  fs::path publicado = tmp / "publicado";
  // Held by pointer because the keys need a folder that does not exist until SetUp makes it.
  std::unique_ptr<Claves> claves;

  void SetUp() override {
    // sodium_init returns 0 the first time and 1 when already initialised; only a negative value
    // is a failure.
    ASSERT_EQ(sodium_init() >= 0, true);
    carpeta_de_programa(programa, "1.6.18", "viejo");
    carpeta_de_programa(nueva, "1.7.0", "nuevo");
    fs::create_directories(tmp / "claves");
    claves = std::make_unique<Claves>(tmp / "claves");
  }
  // The server must be running first: its port is chosen at start and becomes part of the package
  // address in the manifest.
  void publicar(const Servidor& s) {
    correr_o_fallar({kRaiz + "/tools/release", "--carpeta", nueva.string(), "--clave",
                     claves->secreta.string(), "--url", s.url(""), "--salida", publicado.string(), "--notas",
                     "Mejoras"});
  }
  // The version is fixed in the name, so a test that publishes another one has to rename its
  // package to this.
  fs::path paquete() const { return publicado / "tarvo-kelmot-1.7.0-linux-x86_64.tar.br"; }
  // The running version is 1.6.18, older than the published one. No folder stands for a copy that
  // is not installed.
  plugins::Actualizador actualizador(const Servidor& s, std::optional<fs::path> carpeta) {
    return plugins::Actualizador({s.url("latest.json"), claves->publica, "1.6.18", carpeta});
  }
  // Nothing but the program folder is left in lib/.
  std::vector<std::string> en_lib() const {
    // Directory order is not defined, so the tests compare this with a single name or look at its
    // size, never at the order of several.
    std::vector<std::string> r;
    for (auto& e : fs::directory_iterator(lib)) r.push_back(e.path().filename().string());
    return r;
  }
};

TEST_F(Instalar, UnPaqueteFirmadoSeInstalaYElAnteriorQuedaHastaQueArranqueLaNueva) {
  Servidor s(publicado);
  publicar(s);
  auto a = actualizador(s, programa);
  auto b = a.buscar(5000);
  ASSERT_TRUE(b.oferta) << b.error;
  EXPECT_EQ(b.oferta->version, "1.7.0");
  EXPECT_EQ(b.oferta->notas, "Mejoras");

  std::vector<nlohmann::json> eventos;
  ASSERT_EQ(a.descargar_e_instalar("1.7.0", [&](const nlohmann::json& e) { eventos.push_back(e); }), "");
  // The trees include modes, so this also proves that the executable bit survived packing and
  // unpacking.
  EXPECT_EQ(arbol(programa), arbol(nueva));
  ASSERT_GE(eventos.size(), 3u);
  EXPECT_EQ(eventos.front()["event"], "Started");
  EXPECT_EQ(eventos.front()["data"]["contentLength"], fs::file_size(paquete()));
  std::uint64_t suma = 0;
  // Skips the first and last events. With the minimum of three, only index 1 is visited.
  for (std::size_t i = 1; i + 1 < eventos.size(); ++i) {
    EXPECT_EQ(eventos[i]["event"], "Progress");
    // chunkLength is the size of one piece and not a running total, so the pieces must add up to
    // the package: 600 and then 400 for a package of 1000 bytes.
    suma += eventos[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(suma, fs::file_size(paquete()));
  EXPECT_EQ(eventos.back(), nlohmann::json({{"event", "Finished"}}));
  // The replaced copy waits beside it, and goes once the new copy has started.
  auto quedan = en_lib();
  ASSERT_EQ(quedan.size(), 2u);
  plugins::instalacion::quitar_restos(programa);
  EXPECT_EQ(en_lib(), std::vector<std::string>{"tarvo-kelmot"});
}

TEST_F(Instalar, DescargarEInstalarPorSeparadoYCerrarOlvidaLaDescarga) {
  Servidor s(publicado);
  publicar(s);
  const auto antes = arbol(programa);
  const auto nada = [](const nlohmann::json&) {};
  {
    auto a = actualizador(s, programa);
    ASSERT_TRUE(a.buscar(5000).oferta);
    // An offer alone is not enough to install; a finished download has to come first.
    EXPECT_NE(a.instalar("1.7.0"), "") << "nothing downloaded yet";
    ASSERT_EQ(a.descargar("1.7.0", nada), "");
    // Downloaded and checked, not installed: the folder is as it was, the package waits beside it.
    EXPECT_EQ(arbol(programa), antes);
    EXPECT_EQ(en_lib().size(), 2u);
    a.cerrar();
    EXPECT_EQ(en_lib(), std::vector<std::string>{"tarvo-kelmot"});
    // Closing drops the package from the disk and the offer from memory, so both steps are refused
    // until a new search.
    EXPECT_NE(a.instalar("1.7.0"), "") << "closed";
    EXPECT_NE(a.descargar("1.7.0", nada), "") << "the offer was forgotten";
  }
  {
    auto a = actualizador(s, programa);
    ASSERT_TRUE(a.buscar(5000).oferta);
    ASSERT_EQ(a.descargar("1.7.0", nada), "");
    // The package changed on disk after the download: the second check refuses it.
    for (auto& e : fs::directory_iterator(lib)) {
      // Leaves the program alone and alters the other entry, the waiting package.
      if (e.path().filename() == "tarvo-kelmot") continue;
      std::string datos = leer(e.path());
      datos[datos.size() / 2] ^= 0x10;
      escribir(e.path(), datos);
    }
    EXPECT_NE(a.instalar("1.7.0"), "");
    EXPECT_EQ(arbol(programa), antes);
    // The refused package is removed as well, not kept for another try.
    EXPECT_EQ(en_lib(), std::vector<std::string>{"tarvo-kelmot"});
  }
  auto a = actualizador(s, programa);
  ASSERT_TRUE(a.buscar(5000).oferta);
  ASSERT_EQ(a.descargar("1.7.0", nada), "");
  // Done in two steps, the result must be the same as from the combined call.
  ASSERT_EQ(a.instalar("1.7.0"), "");
  EXPECT_EQ(arbol(programa), arbol(nueva));
}

TEST_F(Instalar, SiLaNuevaNoArrancaVuelveLaAnterior) {
  Servidor s(publicado);
  publicar(s);
  const auto antes = arbol(programa);
  auto a = actualizador(s, programa);
  ASSERT_TRUE(a.buscar(5000).oferta);
  ASSERT_EQ(a.descargar_e_instalar("1.7.0", [](const nlohmann::json&) {}), "");
  fs::path lanzado;
  // The launcher is passed in, so no process starts here. A text that is not empty means the new
  // copy did not come up, and relanzar must then restore the old folder and report an error.
  EXPECT_NE(a.relanzar([&](const fs::path& p, std::chrono::milliseconds) {
    lanzado = p;
    return std::string("no arranca");
  }),
            "");
  // The new copy is launched from the usual program path, which means that the folders had already
  // been swapped by then.
  EXPECT_EQ(lanzado, programa / "tarvo-editor");
  EXPECT_EQ(arbol(programa), antes);
  // The failed folder does not lie beside the old one, and this copy no longer offers its version.
  EXPECT_EQ(en_lib(), std::vector<std::string>{"tarvo-kelmot"});
  // The server still publishes 1.7.0, but this object remembers that it failed. The answer is the
  // same as when there is nothing new: no offer and no error.
  auto b = a.buscar(5000);
  EXPECT_FALSE(b.oferta);
  EXPECT_EQ(b.error, "");
  // The card's retry still installs the kept offer; a new copy that comes up finishes it.
  ASSERT_EQ(a.descargar_e_instalar("1.7.0", [](const nlohmann::json&) {}), "");
  // An empty text from the launcher means success, so the new folder stays in place this time.
  EXPECT_EQ(a.relanzar([](const fs::path&, std::chrono::milliseconds) { return std::string(); }), "");
  EXPECT_EQ(arbol(programa), arbol(nueva));
}

// The real hand-over: the new copy says its word through the inherited pipe, or exits, or stays
// silent past the time limit (then it is killed).
TEST(Reemplazo, SoloLaPalabraDeLaNuevaTerminaLaEspera) {
  Carpeta tmp;
  const auto guion = [&](const std::string& nombre, const std::string& cuerpo) {
    const fs::path p = tmp / nombre;
    escribir(p, "#!/bin/sh\n" + cuerpo);
    fs::permissions(p, fs::perms::owner_all);
    return p;
  };
  const fs::path vivo = tmp / "vivo";
  auto inicio = std::chrono::steady_clock::now();
  // The environment variable holds the number of the inherited descriptor, and the script writes
  // its word there. It then stays alive for a second, so success comes from the word and not from
  // an exit.
  EXPECT_EQ(
      plugins::reemplazo::lanzar_y_esperar(
          guion("bien",
                "echo mostrada >&\"$TARVO_AVISO_VENTANA\"\n[ \"$1\" = --gapplication-replace ] && touch " +
                    vivo.string() + "\nexec sleep 1\n"),
          std::chrono::seconds(20)),
      "");
  // Far below the 20 second limit, which shows that the wait ends early.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
  // The script touches the file after saying its word, so the call may return before the file
  // exists. This allows up to 100 × 50 ms, 5 seconds.
  for (int i = 0; i < 100 && !fs::exists(vivo); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(vivo)) << "started with the replacement option";

  inicio = std::chrono::steady_clock::now();
  // Exiting without the word is a failure, and it must be noticed at once instead of at the time
  // limit.
  EXPECT_NE(plugins::reemplazo::lanzar_y_esperar(guion("sale", "exit 3\n"), std::chrono::seconds(20)), "");
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));

  const fs::path pid = tmp / "pid";
  inicio = std::chrono::steady_clock::now();
  // exec keeps the process number, so the number written by the shell is also that of the long
  // sleep to be killed.
  EXPECT_NE(
      plugins::reemplazo::lanzar_y_esperar(guion("mudo", "echo $$ > " + pid.string() + "\nexec sleep 600\n"),
                                           std::chrono::milliseconds(700)),
      "");
  const auto tardo = std::chrono::steady_clock::now() - inicio;
  // A silent copy gets its whole 700 ms before it is given up.
  EXPECT_GE(tardo, std::chrono::milliseconds(700));
  EXPECT_LT(tardo, std::chrono::seconds(5));
  // Killed and reaped: no such process any more.
  const pid_t silencioso = std::stoi(leer(pid));
  // Signal 0 only asks whether the process exists. A killed child that nobody waited for would
  // still be found, so this covers the reaping too.
  EXPECT_NE(::kill(silencioso, 0), 0);

  EXPECT_NE(plugins::reemplazo::lanzar_y_esperar(tmp / "no-existe", std::chrono::seconds(1)), "");
}

TEST(Actualizador, LosAjustesDePruebaReemplazanLosDelBuildSoloSiSirven) {
  std::vector<std::string> avisos;
  // Without test settings the build's values stand, and the window's time limit is 60000 ms.
  auto a = plugins::ajustes_actualizador("https://sitio/latest.json", "clave", "1.0.0", nullptr, &avisos);
  EXPECT_EQ(a.endpoint, "https://sitio/latest.json");
  EXPECT_EQ(a.plazo_ventana, std::chrono::milliseconds(60000));
  a = plugins::ajustes_actualizador(
      "https://sitio/latest.json", "clave", "1.0.0",
      R"({"endpoint": "http://127.0.0.1:9/l.json", "clavePublica": "otra", "plazoVentanaMs": 1500})",
      &avisos);
  EXPECT_EQ(a.endpoint, "http://127.0.0.1:9/l.json");
  EXPECT_EQ(a.clave, "otra");
  EXPECT_EQ(a.plazo_ventana, std::chrono::milliseconds(1500));
  // The list is shared by the three calls, and it must still be empty after the two good ones.
  EXPECT_TRUE(avisos.empty());
  a = plugins::ajustes_actualizador("https://sitio/latest.json", "clave", "1.0.0",
                                    R"({"endpoint": "http://ejemplo.com/l.json", "plazoVentanaMs": 0})",
                                    &avisos);
  // A bad value falls back to the build's own: plain http to another host and a limit of 0 ms are
  // both dropped, with one warning for each.
  EXPECT_EQ(a.endpoint, "https://sitio/latest.json");
  EXPECT_EQ(a.plazo_ventana, std::chrono::milliseconds(60000));
  EXPECT_EQ(avisos.size(), 2u);
}

TEST_F(Instalar, UnPaqueteAlteradoOCortadoNoTocaNadaYNoDejaRestos) {
  Servidor s(publicado);
  publicar(s);
  const auto antes = arbol(programa);
  const std::string bueno = leer(paquete());
  {
    std::string alterado = bueno;
    // The length stays the same, so the download completes and the signature has to catch the
    // change.
    alterado[alterado.size() / 2] ^= 0x40;
    escribir(paquete(), alterado);
    auto a = actualizador(s, programa);
    ASSERT_TRUE(a.buscar(5000).oferta);
    EXPECT_NE(a.descargar_e_instalar("1.7.0", [](const nlohmann::json&) {}), "");
    EXPECT_EQ(arbol(programa), antes);
    EXPECT_EQ(en_lib(), std::vector<std::string>{"tarvo-kelmot"});
  }
  {
    escribir(paquete(), bueno);
    // The package is whole again, so this empty marker beside it is what makes the download fail.
    // It is removed at the end of the block to leave later downloads alone.
    escribir(fs::path(paquete().string() + ".cortar"), "");
    auto a = actualizador(s, programa);
    ASSERT_TRUE(a.buscar(5000).oferta);
    EXPECT_NE(a.descargar_e_instalar("1.7.0", [](const nlohmann::json&) {}), "");
    EXPECT_EQ(arbol(programa), antes);
    EXPECT_EQ(en_lib(), std::vector<std::string>{"tarvo-kelmot"});
    fs::remove(paquete().string() + ".cortar");
  }
  {
    // Signed by another key: the configured key decides.
    fs::create_directories(tmp / "otra");
    Claves otra(tmp / "otra");
    // Package and manifest are untouched and agree with each other; just the configured key
    // differs.
    plugins::Actualizador a({s.url("latest.json"), otra.publica, "1.6.18", programa});
    ASSERT_TRUE(a.buscar(5000).oferta);
    EXPECT_NE(a.descargar_e_instalar("1.7.0", [](const nlohmann::json&) {}), "");
    EXPECT_EQ(arbol(programa), antes);
  }
  {
    // A signed package whose program says another version is not installed either.
    carpeta_de_programa(nueva, "1.6.99", "otro");
    fs::remove_all(publicado);
    publicar(s);
    std::string m = leer(publicado / "latest.json");
    m.replace(m.find("\"1.6.99\""), 8, "\"1.7.0\"");
    escribir(publicado / "latest.json", m);
    fs::rename(publicado / "tarvo-kelmot-1.6.99-linux-x86_64.tar.br", paquete());
    m = leer(publicado / "latest.json");
    // Replaces the six characters of the version within the package's file name, so the address in
    // the manifest matches the renamed file.
    m.replace(m.find("1.6.99-linux"), 6, "1.7.0");
    escribir(publicado / "latest.json", m);
    auto a = actualizador(s, programa);
    ASSERT_TRUE(a.buscar(5000).oferta);
    EXPECT_NE(a.descargar_e_instalar("1.7.0", [](const nlohmann::json&) {}), "");
    EXPECT_EQ(arbol(programa), antes);
    EXPECT_EQ(en_lib(), std::vector<std::string>{"tarvo-kelmot"});
  }
}

TEST_F(Instalar, BuscarSinNovedadOtraPlataformaOSinInstalar) {
  Servidor s(publicado);
  publicar(s);
  {
    // The running version equals the published one: having nothing new is not an error.
    plugins::Actualizador a({s.url("latest.json"), claves->publica, "1.7.0", programa});
    auto b = a.buscar(5000);
    EXPECT_FALSE(b.oferta);
    EXPECT_EQ(b.error, "");
  }
  {
    // Not installed: no offer, and the endpoint is not even asked (a server that never answers
    // would hold the search for its whole time limit).
    Servidor mudo(publicado, {"--lento", "20"});
    plugins::Actualizador a({mudo.url("latest.json"), claves->publica, "1.6.18", std::nullopt});
    const auto inicio = std::chrono::steady_clock::now();
    auto b = a.buscar(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));
    EXPECT_FALSE(b.oferta);
    EXPECT_NE(b.error.find("not installed"), std::string::npos) << b.error;
    EXPECT_NE(a.descargar_e_instalar("1.7.0", [](const nlohmann::json&) {}), "");
    // With no installed folder there is nothing to relaunch, even when the launcher would report
    // success.
    EXPECT_NE(a.relanzar([](const fs::path&, std::chrono::milliseconds) { return std::string(); }), "");
  }
  {
    auto a = actualizador(s, programa);
    // The version passed in does not replace a search: the address and signature come from the
    // offer that buscar keeps.
    EXPECT_NE(a.descargar_e_instalar("1.7.0", [](const nlohmann::json&) {}), "") << "sin buscar antes";
  }
  std::string m = leer(publicado / "latest.json");
  // The quote and colon in the search make it hit the platform key and not the same words in the
  // package's file name. Both platform names have 12 characters.
  m.replace(m.find("linux-x86_64\":"), 12, "darwin-arm64");
  escribir(publicado / "latest.json", m);
  auto b = actualizador(s, programa).buscar(5000);
  EXPECT_FALSE(b.oferta);
  // Unlike an equal version, a manifest with no entry for this platform is reported as an error.
  EXPECT_NE(b.error, "");
}

TEST_F(Instalar, UnServidorQueNoContestaFallaDentroDelPlazo) {
  Servidor s(publicado, {"--lento", "20"});
  auto a = actualizador(s, programa);
  const auto inicio = std::chrono::steady_clock::now();
  auto b = a.buscar(1000);
  const auto tardo = std::chrono::steady_clock::now() - inicio;
  EXPECT_FALSE(b.oferta);
  EXPECT_NE(b.error, "");
  // Leaves room above the 1000 ms limit for a slow machine, while still failing if the search ran
  // to the 5000 ms used elsewhere.
  EXPECT_LT(tardo, std::chrono::seconds(4));
}

}  // namespace
