// Globs, path normalisation and the scope engine: "..", links out of scope, bracket escapes,
// run-time grants of folders and single files.
#include "alcances.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(FrameworkGlob, Tabla) {
  struct Caso {
    const char* patron;
    const char* ruta;
    bool coincide;
  };
  const Caso casos[] = {
      {"/h", "/h", true},
      {"/h/**", "/h", true},
      {"/h/**", "/h/a", true},
      {"/h/**", "/h/a/b/c.md", true},
      {"/h/**", "/hx/a", false},
      {"/h/*", "/h/a", true},
      {"/h/*", "/h/a/b", false},
      {"/h/*.md", "/h/.md", true},
      {"/h/?.md", "/h/a.md", true},
      {"/h/?.md", "/h/ab.md", false},
      {"/h/?", "/h//", false},
      {"/h/**/*_files/**", "/h/n/a_files/p.png", true},
      {"/h/**/*_files/**", "/h/a_files/sub/p.png", true},
      {"/h/**/*_files/**", "/h/n/a.md", false},
      {"/h/**/*_files/**", "/h/n/a_filesx/p.png", false},
      {"/h/[ab].md", "/h/a.md", true},
      {"/h/[ab].md", "/h/c.md", false},
      {"/h/[!ab].md", "/h/c.md", true},
      {"/h/[!ab].md", "/h/a.md", false},
      {"/h/[a-c].md", "/h/b.md", true},
      {"/h/[*]", "/h/*", true},
      {"/h/[*]", "/h/x", false},
      {"/h/[?]", "/h/?", true},
      {"/h/[[]", "/h/[", true},
      {"/h/[]]", "/h/]", true},
      {"/h/[]]", "/h/a", false},
      {"/h/[", "/h/[", true},
      {"/h/{a,b}", "/h/{a,b}", true},
      {"/h/{a,b}", "/h/a", false},
      {"/h/a\\*", "/h/a\\x", true},
      {"/h/a\\*", "/h/a*", false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(marco::coincide_patron(c.patron, c.ruta), c.coincide) << c.patron << " ~ " << c.ruta;
}

// With no backslash escape in these patterns, a special character is made literal by a bracket
// class, as "[*]" is in the table above.
TEST(FrameworkGlob, EscaparHaceLiteralCualquierTexto) {
  for (const char* t : {"/h/[x]*", "/h/a?b", "/h/]]", "/h/*/**", "/h/[!a]"}) {
    std::string p = marco::escapar_patron(t);
    EXPECT_TRUE(marco::coincide_patron(p, t)) << t;
  }
  std::string p = marco::escapar_patron("/h/[x]*");
  EXPECT_FALSE(marco::coincide_patron(p, "/h/x"));
  EXPECT_FALSE(marco::coincide_patron(p, "/h/[x]abc"));
  EXPECT_FALSE(marco::coincide_patron(p + "/**", "/h/x/a"));
  EXPECT_TRUE(marco::coincide_patron(p + "/**", "/h/[x]*/a"));
}

TEST(FrameworkRutas, Normalizar) {
  EXPECT_EQ(marco::normalizar("/a/./b//c/../d"), "/a/b/d");
  EXPECT_EQ(marco::normalizar("/a/b/"), "/a/b");
  // ".." at the root stays at the root, so a path cannot climb above it.
  EXPECT_EQ(marco::normalizar("/.."), "/");
  EXPECT_EQ(marco::normalizar("/../../etc/passwd"), "/etc/passwd");
  EXPECT_EQ(marco::normalizar("/"), "/");
  // A path that is not absolute gives no value, rather than being resolved against the working
  // folder.
  EXPECT_FALSE(marco::normalizar("a/b"));
  EXPECT_FALSE(marco::normalizar(""));
  // The length is given so that the string really holds a zero byte; a C call would see just "/a",
  // a different path from the one checked.
  EXPECT_FALSE(marco::normalizar(std::string("/a\0b", 4)));
}

// A temporary home with a notes folder, links in and out, and an attachment folder.
class FrameworkAlcances : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the final name in place of the X's.
    char plantilla[] = "/tmp/tarvo-alcances-XXXXXX";
    raiz_ = fs::path(mkdtemp(plantilla));
    home_ = raiz_ / "home";
    fuera_ = raiz_ / "fuera";
    fs::create_directories(home_ / "n" / "a_files");
    fs::create_directories(fuera_ / "real");
    escribir(home_ / "n" / "a.md");
    escribir(home_ / "n" / "a_files" / "p.png");
    escribir(fuera_ / "secreto.txt");
    escribir(fuera_ / "real" / "nota.md");
    fs::create_directory_symlink(fuera_, home_ / "salida");                  // a link out of home
    fs::create_directory_symlink(fuera_, home_ / "n" / "a_files" / "fuga");  // out of attachments
    fs::create_directory_symlink(fuera_ / "real", home_ / "Notas");          // a notes folder that is a link
    // Copied into a string, because the setenv below may invalidate the pointer getenv gives.
    viejo_home_ = getenv("HOME") ? getenv("HOME") : "";
    // Each test builds its Capacidades after this, so "$HOME" in the scopes means the temporary
    // home and not the real one.
    setenv("HOME", home_.c_str(), 1);
    // Each entry gives a name, its windows, its commands and the scope of each command, as allowed
    // and denied patterns. The folder windows get the command with no scope, so they reach nothing
    // until a grant at run time.
    m_.permisos = {
        {"principal",
         {"main"},
         {"fs|read_file", "opener|open_path"},
         {{"fs|read_file", {{"$HOME", "$HOME/**"}, {}}},
          {"opener|open_path", {{"$HOME/**/*_files/**"}, {}}}}},
        {"carpetas", {"carpeta-*"}, {"fs|read_file"}, {}},
    };
  }
  void TearDown() override {
    setenv("HOME", viejo_home_.c_str(), 1);
    // Removes the links themselves, not what they point to.
    fs::remove_all(raiz_);
  }
  static void escribir(const fs::path& p) { std::ofstream(p) << "x"; }
  // Joined as text: with the path operator, a part starting with a slash would replace the home
  // instead of being added to it.
  std::string h(const std::string& resto) { return home_.string() + resto; }

  fs::path raiz_, home_, fuera_;
  std::string viejo_home_;
  marco::Manifiesto m_;
};

TEST_F(FrameworkAlcances, LaVentanaPrincipalLeeSoloDentroDeSuCarpetaPersonal) {
  marco::Capacidades c(m_);
  EXPECT_TRUE(c.en_alcance("main", "fs|read_file", h("")));
  EXPECT_TRUE(c.en_alcance("main", "fs|read_file", h("/n/a.md")));
  EXPECT_TRUE(c.en_alcance("main", "fs|read_file", h("/n/nueva/todavia-no.md")));  // to be created
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", "/etc/passwd"));
  // Normalises to the sibling folder "fuera", although the text begins with the home's path.
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", h("/../fuera/secreto.txt")));
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", h("/n/../../fuera/secreto.txt")));
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", "relativa/a.md"));
  // A link inside home that leads outside is refused by its real path.
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", h("/salida/secreto.txt")));
  // The file does not exist yet, so its real place has to be worked out from the linked folder
  // above it.
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", h("/salida/nuevo.txt")));
  // A command without a scope reaches nothing.
  EXPECT_FALSE(c.en_alcance("main", "fs|write_file", h("/n/a.md")));
}

TEST_F(FrameworkAlcances, AbrirConElSistemaSoloDentroDeAdjuntos) {
  marco::Capacidades c(m_);
  EXPECT_TRUE(c.en_alcance("main", "opener|open_path", h("/n/a_files/p.png")));
  EXPECT_FALSE(c.en_alcance("main", "opener|open_path", h("/n/a.md")));
  // Judged after normalising: this is /n/a.md, with no attachment folder left in it.
  EXPECT_FALSE(c.en_alcance("main", "opener|open_path", h("/n/a_files/../a.md")));
  EXPECT_FALSE(c.en_alcance("main", "opener|open_path", h("/n/a_files/../../x")));
  // The text matches the attachment pattern; the link "fuga" is what leads outside.
  EXPECT_FALSE(c.en_alcance("main", "opener|open_path", h("/n/a_files/fuga/secreto.txt")));
  // Refused although the path is an attachment: the folder windows' group does not list this
  // command.
  EXPECT_FALSE(c.en_alcance("carpeta-1", "opener|open_path", h("/n/a_files/p.png")));
}

TEST_F(FrameworkAlcances, UnaVentanaDeCarpetaNoLlegaANadaHastaSuConcesion) {
  marco::Capacidades c(m_);
  EXPECT_FALSE(c.en_alcance("carpeta-1", "fs|read_file", h("/n/a.md")));
  // A grant is for the given windows and commands only, and covers the folder itself and what lies
  // below it.
  c.conceder({"carpeta-1"}, {"fs|read_file"}, marco::patrones_de_carpeta(h("/n")));
  EXPECT_TRUE(c.en_alcance("carpeta-1", "fs|read_file", h("/n")));
  EXPECT_TRUE(c.en_alcance("carpeta-1", "fs|read_file", h("/n/a.md")));
  EXPECT_TRUE(c.en_alcance("carpeta-1", "fs|read_file", h("/n/a_files/p.png")));
  EXPECT_FALSE(c.en_alcance("carpeta-1", "fs|read_file", h("/n/a_files/fuga/secreto.txt")));
  // "/nx" merely starts with the same letters as the granted "/n".
  EXPECT_FALSE(c.en_alcance("carpeta-1", "fs|read_file", h("/nx/a.md")));
  EXPECT_FALSE(c.en_alcance("carpeta-2", "fs|read_file", h("/n/a.md")));
  EXPECT_FALSE(c.en_alcance("carpeta-1", "fs|write_file", h("/n/a.md")));
}

TEST_F(FrameworkAlcances, UnaCarpetaDeNotasQueEsUnEnlaceFuncionaPorSusDosFormas) {
  marco::Capacidades c(m_);
  // The grant has to cover the link's path and the folder it points to, since a path is also
  // judged by its real place.
  c.conceder({"carpeta-4"}, {"fs|read_file"}, marco::patrones_de_carpeta(h("/Notas")));
  EXPECT_TRUE(c.en_alcance("carpeta-4", "fs|read_file", h("/Notas/nota.md")));
  EXPECT_TRUE(c.en_alcance("carpeta-4", "fs|read_file", (fuera_ / "real" / "nota.md").string()));
  // Normalises to /salida/secreto.txt, which is outside the granted folder in both forms.
  EXPECT_FALSE(c.en_alcance("carpeta-4", "fs|read_file", h("/Notas/../salida/secreto.txt")));
  EXPECT_FALSE(c.en_alcance("carpeta-4", "fs|read_file", (fuera_ / "secreto.txt").string()));
  // The main window reaches it too: the link lies in home, and its target... does not.
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", h("/Notas/nota.md")));
}

TEST_F(FrameworkAlcances, UnaCarpetaConCorchetesSeConcedeLiteralmente) {
  fs::create_directories(home_ / "[x]*");
  fs::create_directories(home_ / "xy");
  marco::Capacidades c(m_);
  // Read as a pattern, "[x]*" would also cover the neighbouring folder "xy".
  c.conceder({"carpeta-2"}, {"fs|read_file"}, marco::patrones_de_carpeta(h("/[x]*")));
  EXPECT_TRUE(c.en_alcance("carpeta-2", "fs|read_file", h("/[x]*/a.md")));
  EXPECT_FALSE(c.en_alcance("carpeta-2", "fs|read_file", h("/xy/a.md")));
  EXPECT_FALSE(c.en_alcance("carpeta-2", "fs|read_file", h("/x/a.md")));
}

TEST_F(FrameworkAlcances, UnArchivoSueltoSeConcedeSoloAEl) {
  escribir(home_ / "n" / "[b].md");
  marco::Capacidades c(m_);
  // Read as a pattern, "[b].md" would match b.md and miss the very file granted.
  c.conceder({"carpeta-3"}, {"fs|read_file"}, marco::patrones_de_archivo(h("/n/[b].md")));
  EXPECT_TRUE(c.en_alcance("carpeta-3", "fs|read_file", h("/n/[b].md")));
  EXPECT_TRUE(c.en_alcance("carpeta-3", "fs|read_file", h("/n/./[b].md")));
  EXPECT_FALSE(c.en_alcance("carpeta-3", "fs|read_file", h("/n/b.md")));
  // A file grant has no "below", unlike a folder grant.
  EXPECT_FALSE(c.en_alcance("carpeta-3", "fs|read_file", h("/n/[b].md/x")));
  EXPECT_FALSE(c.en_alcance("carpeta-3", "fs|read_file", h("/n/a.md")));
}

TEST_F(FrameworkAlcances, UnaNegacionGana) {
  // Changed before the Capacidades is built from this manifest.
  m_.permisos[0].alcances["fs|read_file"].negar = {"$HOME/n/**"};
  marco::Capacidades c(m_);
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", h("/n/a.md")));
  EXPECT_TRUE(c.en_alcance("main", "fs|read_file", h("/otra.md")));
  // A later grant of the same folder does not lift the denial.
  c.conceder({"main"}, {"fs|read_file"}, marco::patrones_de_carpeta(h("/n")));
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", h("/n/a.md")));
}

TEST_F(FrameworkAlcances, UnHomeConCorchetesNoSeLeeComoPatron) {
  // Read as a pattern, "h[o]me" would match its sibling "home", where a.md does exist.
  fs::path raro = raiz_ / "h[o]me";
  fs::create_directories(raro);
  setenv("HOME", raro.c_str(), 1);
  marco::Capacidades c(m_);
  EXPECT_TRUE(c.en_alcance("main", "fs|read_file", (raro / "a.md").string()));
  EXPECT_FALSE(c.en_alcance("main", "fs|read_file", (raiz_ / "home" / "n" / "a.md").string()));
}

}  // namespace
