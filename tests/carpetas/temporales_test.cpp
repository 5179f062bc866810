// The app's own leftovers of a write cut short by a kill: the next start removes them by their
// exact name form, never following a link, never taking a file a write still holds.
#include "temporales.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "entorno_temporal.h"
#include "fs_ops.h"

namespace fs = std::filesystem;
namespace tmp = plugins::temporales;

namespace {

fs::path carpeta_nueva(const char* nombre) {
  fs::path c = prueba::base() / nombre;
  fs::remove_all(c);
  fs::create_directories(c);
  return c;
}

// A write of the file plugin in a child process killed (SIGKILL) once its temporary file is
// written, as a crash during a save leaves it.
void escritura_matada(const fs::path& archivo, const std::string& bytes) {
  pid_t hijo = ::fork();
  if (hijo == 0) {
    plugins::fs::fijar_paso_de_prueba([](const char* paso) {
      if (std::string(paso) == "escrito") ::raise(SIGKILL);
    });
    plugins::fs::ejecutar("write_file", {{"path", archivo.string()}, {"data", plugins::fs::a_base64(bytes)}},
                          [](std::string_view, const std::string&, const std::string&) { return true; });
    ::_exit(0);
  }
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  ASSERT_TRUE(WIFSIGNALED(estado));
}

std::set<std::string> propios(const fs::path& carpeta) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta))
    if (tmp::es_propio(e.path().filename().string())) r.insert(e.path().filename().string());
  return r;
}

// Some time has passed since the kill (the next start).
void envejecer(const fs::path& archivo) {
  struct timespec antes[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, archivo.c_str(), antes, AT_SYMLINK_NOFOLLOW), 0) << archivo;
}

}  // namespace

TEST(Temporales, TheNameFormIsExact) {
  EXPECT_TRUE(tmp::es_propio(tmp::nombre_para("grande.md", 0x0123456789abcdefull)));
  EXPECT_EQ(tmp::nombre_para("a.bin", 1), ".a.bin.tarvo-0000000000000001.tmp");
  for (const char* ajeno :
       {"grande.md", ".grande.md.tarvo-0123456789ABCDEF.tmp", ".grande.md.tarvo-0123.tmp",
        "grande.md.tarvo-0123456789abcdef.tmp", ".tarvo-0123456789abcdef.tmp",
        ".grande.md.tarvo-0123456789abcdeg.tmp", ".grande.md.tarvo-0123456789abcdef.tmp~"})
    EXPECT_FALSE(tmp::es_propio(ajeno)) << ajeno;
}

TEST(Temporales, TheSweepRemovesOnlyOurLeftoversAndFollowsNoLink) {
  fs::path notas = carpeta_nueva("barrido");
  fs::path fuera = carpeta_nueva("barrido-fuera");
  prueba::escribir(notas / "grande.md", "guardada");
  fs::create_directories(notas / "grande_files");
  escritura_matada(notas / "grande.md", std::string(1 << 20, 'n'));
  escritura_matada(notas / "grande_files" / "grande.bin", std::string(1 << 20, 'b'));
  auto de_la_nota = propios(notas), del_adjunto = propios(notas / "grande_files");
  ASSERT_EQ(de_la_nota.size(), 1u);
  ASSERT_EQ(del_adjunto.size(), 1u);
  envejecer(notas / *de_la_nota.begin());
  envejecer(notas / "grande_files" / *del_adjunto.begin());

  // What is not ours to remove, though named like it or beside it.
  const std::string nombre = ".x.md.tarvo-0123456789abcdef.tmp";
  prueba::escribir(fuera / nombre, "de afuera");
  prueba::escribir(fuera / "otro" / nombre, "de afuera, en una carpeta enlazada");
  envejecer(fuera / nombre);
  envejecer(fuera / "otro" / nombre);
  fs::create_symlink(fuera / nombre, notas / nombre);                    // a link with our name form
  fs::create_directory_symlink(fuera / "otro", notas / "enlace_files");  // a linked folder
  envejecer(notas / nombre);
  prueba::escribir(notas / ".x.md.tarvo-nohex.tmp", "del usuario");
  envejecer(notas / ".x.md.tarvo-nohex.tmp");
  prueba::escribir(notas / "sub" / ".y.md.tarvo-00000000000000aa.tmp", "recién escrito");  // within grace
  prueba::escribir(notas / "sub" / ".z.md.tarvo-00000000000000bb.tmp", "una escritura lo tiene");
  envejecer(notas / "sub" / ".z.md.tarvo-00000000000000bb.tmp");
  int en_uso = ::open((notas / "sub" / ".z.md.tarvo-00000000000000bb.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(en_uso, 0);
  ASSERT_EQ(::flock(en_uso, LOCK_EX), 0);
  fs::create_directories(notas / ".oculta");
  prueba::escribir(notas / ".oculta" / ".w.md.tarvo-00000000000000cc.tmp", "carpeta oculta");

  EXPECT_EQ(tmp::barrer(notas.string()), 2);
  ::close(en_uso);

  EXPECT_TRUE(propios(notas / "grande_files").empty());
  EXPECT_EQ(propios(notas), std::set<std::string>{nombre}) << "only the link is left";
  EXPECT_TRUE(fs::is_symlink(notas / nombre));
  EXPECT_EQ(prueba::leer(fuera / nombre), "de afuera");
  EXPECT_EQ(prueba::leer(fuera / "otro" / nombre), "de afuera, en una carpeta enlazada");
  EXPECT_EQ(prueba::leer(notas / "grande.md"), "guardada") << "the note keeps its last saved text";
  EXPECT_TRUE(fs::exists(notas / ".x.md.tarvo-nohex.tmp"));
  EXPECT_TRUE(fs::exists(notas / "sub" / ".y.md.tarvo-00000000000000aa.tmp"));
  EXPECT_TRUE(fs::exists(notas / "sub" / ".z.md.tarvo-00000000000000bb.tmp"));
  EXPECT_TRUE(fs::exists(notas / ".oculta" / ".w.md.tarvo-00000000000000cc.tmp"));
}
