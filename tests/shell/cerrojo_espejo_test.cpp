// The mirror's state lock between processes: another process holding a key keeps this one out
// until it ends in any way, keys are independent, and a tool the holder started does not keep it.
#include "cerrojo_espejo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using cerrojo_espejo::Toma;
namespace fs = std::filesystem;

class CerrojoEspejo : public ::testing::Test {
 protected:
  void SetUp() override {
    char plantilla[] = "/tmp/tarvo-cerrojo-XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    dir_ = plantilla;
  }
  void TearDown() override {
    for (pid_t p : hijos_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    for (pid_t p : herramientas_) ::kill(p, SIGKILL);  // no longer our child: the reaper waits for it
    cerrojo_espejo::soltar("k");
    cerrojo_espejo::soltar("otra");
    fs::remove_all(dir_);
  }

  // Another copy of the app: a child process that takes `clave`, says how it went, and stays
  // alive (starting `sleep` first when asked) until it is killed.
  pid_t otro_proceso(const std::string& clave, Toma& resultado, bool con_herramienta = false) {
    int tubo[2];
    EXPECT_EQ(::pipe(tubo), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(tubo[0]);
      char r = static_cast<char>(cerrojo_espejo::tomar(dir_, clave));
      pid_t herramienta = 0;
      if (con_herramienta && (herramienta = ::fork()) == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      (void)!::write(tubo[1], &r, 1);
      (void)!::write(tubo[1], &herramienta, sizeof herramienta);
      for (;;) ::pause();
    }
    ::close(tubo[1]);
    char r = 0;
    pid_t herramienta = 0;
    EXPECT_EQ(::read(tubo[0], &r, 1), 1);
    EXPECT_EQ(::read(tubo[0], &herramienta, sizeof herramienta), static_cast<ssize_t>(sizeof herramienta));
    ::close(tubo[0]);
    resultado = static_cast<Toma>(r);
    hijos_.push_back(pid);
    if (herramienta > 0) herramientas_.push_back(herramienta);
    return pid;
  }

  void matar(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::erase(hijos_, pid);
  }

  fs::path dir_;
  std::vector<pid_t> hijos_;
  std::vector<pid_t> herramientas_;
};

TEST_F(CerrojoEspejo, OtroProcesoLoTieneHastaQueMuere) {
  Toma suyo{};
  pid_t otro = otro_proceso("k", suyo);
  ASSERT_EQ(suyo, Toma::Tomado);
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "k"), Toma::Ocupado);
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "otra"), Toma::Tomado) << "keys are independent";
  matar(otro);  // a crash: nothing let go of the lock but the kernel
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "k"), Toma::Tomado);
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "k"), Toma::Tomado) << "taken again by its holder";

  // A process of its own (not a fork, which would share this one's lock) finds it held until
  // this one lets go.
  const std::string archivo =
      (dir_ / cerrojo_espejo::kCarpeta / cerrojo_espejo::nombre_de_archivo("k")).string();
  const std::string probar = "flock -n -E 75 '" + archivo + "' true";
  EXPECT_EQ(WEXITSTATUS(std::system(probar.c_str())), 75);
  cerrojo_espejo::soltar("k");
  EXPECT_EQ(WEXITSTATUS(std::system(probar.c_str())), 0);
}

TEST_F(CerrojoEspejo, UnaHerramientaQueElDuenoLanzoNoLoRetiene) {
  Toma suyo{};
  pid_t otro = otro_proceso("k", suyo, /*con_herramienta=*/true);
  ASSERT_EQ(suyo, Toma::Tomado);
  ASSERT_EQ(herramientas_.size(), 1u);
  // Until its exec the tool is a copy of its parent, descriptors and all: wait for `sleep`.
  std::string comm;
  for (int i = 0; i < 200 && comm != "sleep"; i++) {
    std::ifstream(fs::path("/proc") / std::to_string(herramientas_[0]) / "comm") >> comm;
    if (comm != "sleep") ::usleep(10000);
  }
  ASSERT_EQ(comm, "sleep");
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "k"), Toma::Ocupado);
  matar(otro);  // its `sleep` goes on running
  EXPECT_EQ(::kill(herramientas_[0], 0), 0) << "the tool still runs";
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "k"), Toma::Tomado);
}

TEST_F(CerrojoEspejo, CualquierClaveEsUnNombreLlano) {
  for (const std::string& clave :
       std::vector<std::string>{"[\"t\",\"i\",\"/home/a/Notas\"]", "../../x", std::string(5000, 'a')}) {
    const std::string n = cerrojo_espejo::nombre_de_archivo(clave);
    EXPECT_EQ(n.size(), 64u + 5u) << clave;
    EXPECT_EQ(n.find('/'), std::string::npos);
    EXPECT_EQ(cerrojo_espejo::tomar(dir_, clave), Toma::Tomado);
    cerrojo_espejo::soltar(clave);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / cerrojo_espejo::kCarpeta), fs::directory_iterator{}),
            3);
}

int descriptores_abiertos() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// A page asking for ever new keys and letting go of none: the process keeps a bounded number of
// open files, the keys past the bound are refused, and the locks go with their window.
TEST_F(CerrojoEspejo, MuchasClavesNoAgotanLosArchivos) {
  const int antes = descriptores_abiertos();
  int tomadas = 0;
  for (int i = 0; i < 20000; i++)
    if (cerrojo_espejo::tomar(dir_, "clave-" + std::to_string(i), "carpeta-1") == Toma::Tomado) tomadas++;
  EXPECT_EQ(tomadas, static_cast<int>(cerrojo_espejo::kMaximo));
  EXPECT_LE(descriptores_abiertos() - antes, static_cast<int>(cerrojo_espejo::kMaximo));
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "clave-0", "carpeta-1"), Toma::Tomado) << "one it holds stays held";
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "k", "main"), Toma::Fallo);

  cerrojo_espejo::soltar("clave-0");
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "k", "main"), Toma::Tomado) << "a released lock makes room";
  cerrojo_espejo::soltar_de_ventana("carpeta-1");
  EXPECT_EQ(cerrojo_espejo::tomados_ahora(), 1u) << "only the main window's lock is left";
  EXPECT_EQ(descriptores_abiertos() - antes, 1);
  EXPECT_EQ(cerrojo_espejo::tomar(dir_, "otra", "main"), Toma::Tomado);

  // The closed window's keys are free for another process now.
  const std::string archivo =
      (dir_ / cerrojo_espejo::kCarpeta / cerrojo_espejo::nombre_de_archivo("clave-5")).string();
  EXPECT_EQ(WEXITSTATUS(std::system(("flock -n -E 75 '" + archivo + "' true").c_str())), 0);
}

TEST_F(CerrojoEspejo, SinCarpetaEsFallo) {
  fs::path archivo = dir_ / "archivo";
  { std::ofstream(archivo) << "x"; }
  EXPECT_EQ(cerrojo_espejo::tomar(archivo, "otra"), Toma::Fallo);
}

}  // namespace
