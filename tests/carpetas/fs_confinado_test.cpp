// The file operations of the cloud mirror: confined to the notes folder, never through a link or
// across a file, and writes that a crash at any step leaves whole (the old bytes or the new).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "entorno_temporal.h"
#include "fs_ops.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const plugins::fs::EnAlcance kTodo = [](std::string_view, const std::string&, const std::string&) {
  return true;
};

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

fs::path carpeta_nueva(const char* nombre) {
  fs::path c = prueba::base() / nombre;
  fs::remove_all(c);
  fs::create_directories(c);
  return c;
}

plugins::Respuesta en(const fs::path& notas, const char* accion, json args) {
  args["within"] = notas.string();
  return plugins::fs::ejecutar(accion, args, kTodo);
}

std::string b64(const std::string& s) { return plugins::fs::a_base64(s); }

}  // namespace

TEST(FsConfinado, LinksAndFilesOnThePathAreNeverCrossed) {
  fs::path notas = carpeta_nueva("confinado");
  fs::path fuera = carpeta_nueva("confinado-fuera");
  prueba::escribir(notas / "A.md", "a");
  prueba::escribir(fuera / "Secreto.md", "secreto");
  fs::create_directory_symlink(fuera, notas / "enlace");
  fs::create_symlink(fuera / "Secreto.md", notas / "Ultimo.md");

  auto st = en(notas, "lstat", {{"path", (notas / "A.md").string()}});
  ASSERT_TRUE(st.ok) << st.error;
  EXPECT_TRUE(st.valor["isFile"].get<bool>());
  EXPECT_TRUE(st.valor["ino"].get<uint64_t>() > 0);
  // Birth time: a number where the file system keeps one, else null, the same at every look.
  auto otra = en(notas, "lstat", {{"path", (notas / "A.md").string()}});
  EXPECT_EQ(st.valor["birthtime"], otra.valor["birthtime"]);
  EXPECT_TRUE(en(notas, "lstat", {{"path", (notas / "Ultimo.md").string()}}).valor["isSymlink"].get<bool>());

  auto por_enlace = en(notas, "read_file", {{"path", (notas / "enlace" / "Secreto.md").string()}});
  EXPECT_FALSE(por_enlace.ok);
  EXPECT_NE(por_enlace.error.find("(os error 40)"), std::string::npos) << por_enlace.error;
  auto a_traves = en(notas, "lstat", {{"path", (notas / "A.md" / "B.md").string()}});
  EXPECT_NE(a_traves.error.find("(os error 20)"), std::string::npos) << a_traves.error;
  EXPECT_FALSE(en(notas, "read_file", {{"path", (notas / "Ultimo.md").string()}}).ok);

  auto sobre_enlace =
      en(notas, "write_file", {{"path", (notas / "Ultimo.md").string()}, {"data", b64("pisado")}});
  EXPECT_EQ(sobre_enlace.error, "not a regular file");
  auto nuevo_por_enlace =
      en(notas, "write_file",
         {{"path", (notas / "enlace" / "Nuevo.md").string()}, {"data", b64("x")}, {"createNew", true}});
  EXPECT_FALSE(nuevo_por_enlace.ok);
  EXPECT_FALSE(en(notas, "mkdir", {{"path", (notas / "enlace" / "sub").string()}}).ok);
  EXPECT_EQ(leer(fuera / "Secreto.md"), "secreto");
  EXPECT_FALSE(fs::exists(fuera / "Nuevo.md"));
  EXPECT_FALSE(fs::exists(fuera / "sub"));

  // The notes folder itself reached as a link is refused too.
  fs::create_directory_symlink(notas, prueba::base() / "confinado-enlace");
  EXPECT_FALSE(en(prueba::base() / "confinado-enlace", "read_file",
                  {{"path", (prueba::base() / "confinado-enlace" / "A.md").string()}})
                   .ok);
  // A path outside the folder is refused before anything is opened.
  auto afuera = en(notas, "read_file", {{"path", (fuera / "Secreto.md").string()}});
  EXPECT_EQ(afuera.error.rfind("forbidden path", 0), 0u) << afuera.error;
  // A NUL in the folder the mirror names is refused too: the system calls would end the text there.
  using namespace std::string_literals;
  for (const char* accion : {"lstat", "read_file", "read_dir", "mkdir"}) {
    json args = {{"path", (notas / "A.md").string()}, {"within", notas.string() + "\0/.."s}};
    auto r = plugins::fs::ejecutar(accion, args, kTodo);
    EXPECT_NE(r.error.find("a path may not hold a NUL byte"), std::string::npos) << accion << ": " << r.error;
  }
}

TEST(FsConfinado, AFolderListedWithStatusesGivesEachEntrysLinkStatus) {
  fs::path notas = carpeta_nueva("confinado-estados");
  fs::path fuera = carpeta_nueva("confinado-estados-fuera");
  prueba::escribir(notas / "A.md", "abc");
  fs::create_directory(notas / "Sub");
  fs::create_directory_symlink(fuera, notas / "enlace");
  auto r = en(notas, "read_dir", {{"path", notas.string()}, {"status", true}});
  ASSERT_TRUE(r.ok) << r.error;
  std::map<std::string, json> por_nombre;
  for (auto& e : r.valor) por_nombre[e["name"].get<std::string>()] = e;
  ASSERT_EQ(por_nombre.size(), 3u);
  for (auto& [nombre, e] : por_nombre) {
    // The same facts a separate lstat of the entry answers.
    auto st = en(notas, "lstat", {{"path", (notas / nombre).string()}});
    ASSERT_TRUE(st.ok) << st.error;
    for (const char* k :
         {"isFile", "isDirectory", "isSymlink", "size", "mtime", "ctime", "birthtime", "dev", "ino"})
      EXPECT_EQ(e["status"][k], st.valor[k]) << nombre << " " << k;
  }
  EXPECT_EQ(por_nombre["A.md"]["status"]["size"].get<uint64_t>(), 3u);
  EXPECT_TRUE(por_nombre["enlace"]["isSymlink"].get<bool>());
  EXPECT_TRUE(por_nombre["enlace"]["status"]["isSymlink"].get<bool>());
  // Confined like every other mirror action: not through a link.
  EXPECT_FALSE(en(notas, "read_dir", {{"path", (notas / "enlace").string()}, {"status", true}}).ok);
  // Without the option the entries stay as they were.
  auto sin = en(notas, "read_dir", {{"path", notas.string()}});
  EXPECT_FALSE(sin.valor[0].contains("status"));
}

TEST(FsConfinado, CreateNewNeverReplacesAndReplaceIsWhole) {
  fs::path notas = carpeta_nueva("confinado-escritura");
  prueba::escribir(notas / "Hay.md", "viejo");
  auto r = en(notas, "write_file",
              {{"path", (notas / "Hay.md").string()}, {"data", b64("nuevo")}, {"createNew", true}});
  EXPECT_NE(r.error.find("(os error 17)"), std::string::npos) << r.error;
  EXPECT_EQ(leer(notas / "Hay.md"), "viejo");
  ASSERT_TRUE(en(notas, "write_file", {{"path", (notas / "Hay.md").string()}, {"data", b64("nuevo")}}).ok);
  EXPECT_EQ(leer(notas / "Hay.md"), "nuevo");
  ASSERT_TRUE(en(notas, "mkdir", {{"path", (notas / "sub").string()}}).ok);
  ASSERT_TRUE(en(notas, "write_file",
                 {{"path", (notas / "sub" / "N.md").string()}, {"data", b64("n")}, {"createNew", true}})
                  .ok);
  EXPECT_EQ(leer(notas / "sub" / "N.md"), "n");
  auto lista = en(notas, "read_dir", {{"path", notas.string()}});
  ASSERT_TRUE(lista.ok);
  EXPECT_EQ(lista.valor.size(), 2u);  // no temporary file left behind
}

// A write ended at each of its steps leaves the old bytes or the new ones, never part of them.
TEST(FsConfinado, AWriteKilledAtEveryStepLeavesOldOrNewBytes) {
  const std::string viejo(100000, 'v');
  const std::string nuevo(150000, 'n');
  for (bool crear : {false, true}) {
    for (const char* paso : {"temporal", "escrito", "sincronizado", "renombrado"}) {
      fs::path notas = carpeta_nueva("confinado-caida");
      if (!crear) prueba::escribir(notas / "Nota.md", viejo);
      pid_t hijo = ::fork();
      ASSERT_GE(hijo, 0);
      if (hijo == 0) {
        std::string donde = paso;
        plugins::fs::fijar_paso_de_prueba([donde](const char* p) {
          if (donde == p) ::_exit(9);
        });
        en(notas, "write_file",
           {{"path", (notas / "Nota.md").string()}, {"data", b64(nuevo)}, {"createNew", crear}});
        ::_exit(0);
      }
      int estado = 0;
      ::waitpid(hijo, &estado, 0);
      ASSERT_TRUE(WIFEXITED(estado)) << paso;
      EXPECT_EQ(WEXITSTATUS(estado), 9) << "the write never reached step " << paso;
      bool hay = fs::exists(notas / "Nota.md");
      std::string queda = hay ? leer(notas / "Nota.md") : "";
      if (crear) {
        EXPECT_TRUE(!hay || queda == nuevo) << paso << ": " << queda.size() << " bytes";
      } else {
        EXPECT_TRUE(queda == viejo || queda == nuevo) << paso << ": " << queda.size() << " bytes";
      }
      // Only after the rename is the new content in place.
      EXPECT_EQ(hay && queda == nuevo, std::string(paso) == "renombrado") << paso;
    }
  }
}
