/*
 * Checks moves to the Trash on real files: armar builds a fresh tree for a test or table row,
 * trash_entry or move_to_trash is called on it, and the disk is then inspected. An accepted move
 * must leave the original place and turn up through en_la_papelera, which searches the Trash
 * records by original path. A refused one must leave the snapshots taken with prueba::foto before
 * the call unchanged. Some tests swap the real move for a function that counts, fails or throws,
 * to see how trash_entry treats it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "entorno_temporal.h"
#include "glib_ptr.h"
#include "papelera_reglas.h"

namespace fs = std::filesystem;

namespace {

// Where the freedesktop Trash keeps what came from `original`, or empty when it is not there.
fs::path en_la_papelera(const fs::path& original) {
  fs::path papelera = prueba::casa() / ".local" / "share" / "Trash";
  std::error_code e;
  // With the error code, a Trash that does not exist yet gives an empty loop instead of an
  // exception, and the function returns an empty path.
  for (const auto& info : fs::directory_iterator(papelera / "info", e)) {
    std::string texto = prueba::leer(info.path());
    // The leading newline ties the match to the start of a line; the 6 added below is the length
    // of "\nPath=".
    auto desde = texto.find("\nPath=");
    if (desde == std::string::npos) continue;
    desde += 6;
    // If no newline follows, find gives npos and the length becomes huge, so substr takes the rest
    // of the text.
    std::string escapada = texto.substr(desde, texto.find('\n', desde) - desde);
    // The record holds the path percent-encoded, so it is decoded before comparing. A malformed
    // escape gives null, and that record is passed over.
    base::GTexto ruta(g_uri_unescape_string(escapada.c_str(), nullptr));
    if (ruta && original == ruta.get()) {
      // The record's name is the stored file's name plus one extension: a.md.trashinfo leads to
      // files/a.md.
      fs::path guardado = papelera / "files" / info.path().stem();
      std::error_code e2;
      // The status of the link itself is asked for, so a trashed link counts even when its target
      // cannot be reached. A record without its file is skipped and the search goes on.
      if (fs::exists(fs::symlink_status(guardado, e2))) return guardado;
    }
  }
  return {};
}

// Replaces each occurrence and resumes after the inserted value, so a value that contains the mark
// is not expanded again. The mark must not be empty, since an empty one is found at every position
// and the loop would not end.
std::string reemplazar(std::string texto, const std::string& marca, const std::string& valor) {
  for (size_t i = texto.find(marca); i != std::string::npos; i = texto.find(marca, i + valor.size()))
    texto.replace(i, marca.size(), valor);
  return texto;
}

// One row of the table. The marks in carpeta, root and path are filled in by the test just before
// the call, because the real folders differ for each row.
struct Caso {
  const char* nombre;
  const char* carpeta;  // the calling folder window's folder, or "" for the main window
  const char* root;
  const char* path;
  // A leading "@" makes it relative to the outside folder instead.
  const char* sale;  // what must be in the Trash afterwards (relative to the case folder), or "" when refused
};

// {c} is the case's own folder inside the home folder, {h} the home folder, {f} a folder outside it.
const Caso kCasos[] = {
    {"nota del main", "", "{c}/Notas", "{c}/Notas/a.md", "Notas/a.md"},
    {"extensión en mayúsculas", "", "{c}/Notas", "{c}/Notas/Nota.MD", "Notas/Nota.MD"},
    {"markdown", "", "{c}/Notas", "{c}/Notas/b.Markdown", "Notas/b.Markdown"},
    {"txt en subcarpeta", "", "{c}/Notas", "{c}/Notas/sub/s.txt", "Notas/sub/s.txt"},
    {"carpeta llamada x.pdf con lo que tiene", "", "{c}/Notas", "{c}/Notas/x.pdf", "Notas/x.pdf"},
    {"otra carpeta de la casa, no la principal", "", "{c}/Notas/sub", "{c}/Notas/sub/s.txt",
     "Notas/sub/s.txt"},
    {"padre por .. que sigue adentro", "", "{c}/Notas", "{c}/Notas/sub/../a.md", "Notas/a.md"},
    {"enlace que sale: va el enlace", "", "{c}/Notas", "{c}/Notas/enlace.md", "Notas/enlace.md"},
    {"ventana de carpeta afuera de la casa", "{f}/Otra", "{f}/Otra", "{f}/Otra/o.md", "@Otra/o.md"},
    {"la casa como raíz", "", "{h}", "{c}/Notas/a.md", ""},
    {"raíz afuera de la casa", "", "{f}/Otra", "{f}/Otra/o.md", ""},
    {"la entrada es la raíz", "", "{c}/Notas", "{c}/Notas", ""},
    {"la entrada es la raíz con barra", "", "{c}/Notas", "{c}/Notas/", ""},
    {"pdf", "", "{c}/Notas", "{c}/Notas/c.pdf", ""},
    {"sin extensión", "", "{c}/Notas", "{c}/Notas/sin_ext", ""},
    {"solo punto md", "", "{c}/Notas", "{c}/Notas/.md", ""},
    {"no existe", "", "{c}/Notas", "{c}/Notas/nada.md", ""},
    {"sub/.. sería la carpeta entera", "", "{c}/Notas", "{c}/Notas/sub/..", ""},
    {"sub/. sería la subcarpeta", "", "{c}/Notas", "{c}/Notas/sub/.", ""},
    {"sub/ con barra final", "", "{c}/Notas", "{c}/Notas/sub/", ""},
    {"padre por .. que sale", "", "{c}/Notas/sub", "{c}/Notas/sub/../a.md", ""},
    {"ruta relativa", "", "{c}/Notas", "Notas/a.md", ""},
    {"raíz relativa", "", "Notas", "{c}/Notas/a.md", ""},
    {"raíz es /", "", "/", "{c}/Notas/a.md", ""},
    {"raíz es un archivo", "", "{c}/Notas/a.md", "{c}/Notas/a.md", ""},
    {"ventana de carpeta con otra raíz", "{c}/Notas/sub", "{c}/Notas", "{c}/Notas/a.md", ""},
    {"ventana de carpeta sobre la casa", "{h}", "{h}", "{c}/Notas/a.md", ""},
};

// The two folders of one case: caso lies inside the home folder, afuera outside it.
struct Arbol {
  fs::path caso, afuera;
};

// The number keeps trees apart, and with them the original paths in the Trash records: a reused
// one could make en_la_papelera find an earlier test's file. The table counts up from 1 and the
// other tests take 100 to 103, so a new test needs a number of its own.
Arbol armar(int n) {
  Arbol a{prueba::casa() / ("caso-" + std::to_string(n)), prueba::base() / ("afuera-" + std::to_string(n))};
  fs::path notas = a.caso / "Notas";
  prueba::escribir(notas / "a.md", "a");
  prueba::escribir(notas / "Nota.MD", "N");
  prueba::escribir(notas / "b.Markdown", "b");
  prueba::escribir(notas / "c.pdf", "c");
  prueba::escribir(notas / "sin_ext", "s");
  prueba::escribir(notas / ".md", "oculto");
  prueba::escribir(notas / "x.pdf" / "adentro.txt", "x");
  prueba::escribir(notas / "sub" / "s.txt", "s");
  prueba::escribir(a.afuera / "fuera.md", "fuera");
  prueba::escribir(a.afuera / "Otra" / "o.md", "o");
  // The link has a note's extension and sits inside Notas, but its target lies outside, so a move
  // that followed it would take fuera.md.
  fs::create_symlink(a.afuera / "fuera.md", notas / "enlace.md");
  return a;
}

}  // namespace

TEST(Papelera, TableOfEntries) {
  prueba::base();
  int n = 0;
  for (const Caso& caso : kCasos) {
    SCOPED_TRACE(caso.nombre);
    Arbol a = armar(++n);
    auto poner = [&](std::string t) {
      t = reemplazar(t, "{c}", a.caso.string());
      t = reemplazar(t, "{h}", prueba::casa().string());
      return reemplazar(t, "{f}", a.afuera.string());
    };
    std::optional<fs::path> carpeta;
    // An empty text leaves the optional unset, which stands for the main window.
    if (*caso.carpeta) carpeta = poner(caso.carpeta);
    std::string antes_caso = prueba::foto(a.caso), antes_afuera = prueba::foto(a.afuera);

    // The real move is passed in, so an accepted row goes all the way to the Trash on disk.
    Resultado r = papelera::trash_entry(poner(caso.path), poner(caso.root), carpeta, prueba::casa(),
                                        papelera::move_to_trash);

    if (*caso.sale) {
      EXPECT_TRUE(r.es_ok()) << describir(r);
      std::string sale = caso.sale;
      // "@Otra/o.md" becomes afuera/Otra/o.md, while "Notas/a.md" becomes caso/Notas/a.md.
      fs::path original = sale[0] == '@' ? a.afuera / sale.substr(1) : a.caso / sale;
      // Without following links, a link left behind would be noticed even if its target were gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(original)));
      fs::path guardado = en_la_papelera(original);
      EXPECT_FALSE(guardado.empty()) << "no está en la Papelera: " << original;
    } else {
      // Every refusal gives this same sentence, so a row shows that the entry was refused but not
      // which rule did it.
      EXPECT_EQ(r, Resultado::falla("No se pudo mandar a la Papelera. No se borró nada."));
      EXPECT_EQ(prueba::foto(a.caso), antes_caso);
      EXPECT_EQ(prueba::foto(a.afuera), antes_afuera);
    }
  }
}

TEST(Papelera, ALinkGoesAsTheLinkAndItsTargetStays) {
  Arbol a = armar(100);
  Resultado r = papelera::trash_entry((a.caso / "Notas/enlace.md").string(), (a.caso / "Notas").string(),
                                      std::nullopt, prueba::casa(), papelera::move_to_trash);
  ASSERT_TRUE(r.es_ok()) << describir(r);
  fs::path guardado = en_la_papelera(a.caso / "Notas/enlace.md");
  ASSERT_FALSE(guardado.empty());
  // What was stored must be a link, not a copy of the file it points to.
  EXPECT_TRUE(fs::is_symlink(guardado));
  EXPECT_EQ(prueba::leer(a.afuera / "fuera.md"), "fuera");
}

TEST(Papelera, TheFolderThatHoldsTheEntryNeverGoesForADotDotPath) {
  // The checked rules already refuse it; the platform move refuses it again on its own.
  Arbol a = armar(101);
  std::string antes = prueba::foto(a.caso);
  EXPECT_FALSE(papelera::move_to_trash(a.caso / "Notas/sub/.."));
  EXPECT_FALSE(papelera::move_to_trash(a.caso / "Notas/sub/."));
  EXPECT_FALSE(papelera::move_to_trash(a.caso.string() + "/Notas/sub/"));
  EXPECT_FALSE(papelera::move_to_trash(a.caso.string() + "/Notas//a.md"));
  EXPECT_FALSE(papelera::move_to_trash("Notas/a.md"));
  EXPECT_EQ(prueba::foto(a.caso), antes);
}

TEST(Papelera, APathOrRootWithANulNeverReachesGio) {
  // GIO reads the path as a C string: "<Notas>/..\0" would be "<Notas>/..", the folder above,
  // and "<Notas>/\0x" the notes folder itself.
  using namespace std::string_literals;
  Arbol a = armar(103);
  fs::path ventana = a.afuera / "Otra";
  const std::string n = (a.caso / "Notas").string(), o = ventana.string();
  struct Caso {
    std::string path, root;
    // True when the call comes from a folder window opened on ventana, false for the main window.
    bool de_carpeta;
  };
  // The s suffix keeps the NUL inside the string; a plain literal would be cut there when turned
  // into a string. In "/\0x" the escape ends before the x, which gives a slash, a NUL and an x.
  const Caso casos[] = {
      {n + "/..\0"s, n, false},
      {n + "/\0x"s, n, false},
      {n + "/a.md\0"s, n, false},
      {n + "/sub/..\0"s, n, false},
      {n + "/a.md", n + "\0/sub"s, false},
      {"\0"s + n + "/a.md", n, false},
      {o + "/..\0"s, o, true},
      {o + "/\0x"s, o, true},
      {o + "/o.md\0"s, o, true},
  };
  // The whole home folder is compared, not just the case, because a path cut at its NUL could name
  // a folder above Notas. The Trash lies in the home folder as well.
  std::string antes = prueba::foto(prueba::casa()), antes_afuera = prueba::foto(a.afuera);
  int movidas = 0;
  // Counts the call and then really moves, so a path that slipped through would show both in
  // movidas and on disk.
  auto mover = [&](const fs::path& p) { return ++movidas, papelera::move_to_trash(p); };
  for (const Caso& c : casos) {
    SCOPED_TRACE(nlohmann::json(c.path).dump());
    std::optional<fs::path> carpeta;
    if (c.de_carpeta) carpeta = ventana;
    EXPECT_EQ(papelera::trash_entry(c.path, c.root, carpeta, prueba::casa(), mover),
              Resultado::falla("No se pudo mandar a la Papelera. No se borró nada."));
    EXPECT_FALSE(papelera::checked_target(c.path, c.root, std::nullopt));
  }
  // Zero shows that trash_entry refused before calling the move, not that the move itself failed.
  EXPECT_EQ(movidas, 0);
  // The platform move judges the very bytes it would hand to GIO.
  EXPECT_FALSE(papelera::move_to_trash(fs::path(n + "/..\0"s)));
  EXPECT_FALSE(papelera::move_to_trash(fs::path(n + "/\0x"s)));
  EXPECT_FALSE(papelera::move_to_trash(fs::path(n + "/a.md\0"s)));
  EXPECT_EQ(prueba::foto(prueba::casa()), antes);
  EXPECT_EQ(prueba::foto(a.afuera), antes_afuera);
}

TEST(Papelera, WithoutAHomeOrWhenTheMoveFailsNothingIsDeleted) {
  Arbol a = armar(102);
  std::string antes = prueba::foto(a.caso);
  int llamadas = 0;
  auto falla = [&](const fs::path&) {
    ++llamadas;
    return false;
  };
  // An exception from the move must come back as the ordinary failure, not escape from
  // trash_entry.
  auto lanza = [&](const fs::path&) -> bool { throw std::runtime_error("x"); };
  std::string nota = (a.caso / "Notas/a.md").string(), raiz = (a.caso / "Notas").string();
  const Resultado frase = Resultado::falla("No se pudo mandar a la Papelera. No se borró nada.");
  EXPECT_EQ(papelera::trash_entry(nota, raiz, std::nullopt, std::nullopt, papelera::move_to_trash), frase);
  EXPECT_EQ(papelera::trash_entry(nota, raiz, std::nullopt, prueba::casa(), falla), frase);
  EXPECT_EQ(papelera::trash_entry(nota, raiz, std::nullopt, prueba::casa(), lanza), frase);
  // Only falla counts its calls, so 1 means the valid note did reach the move and the failure came
  // from there.
  EXPECT_EQ(llamadas, 1);
  EXPECT_EQ(prueba::foto(a.caso), antes);
}

// The test creates none of these files, so the answer has to come from the name. The last
// extension decides, in any letter case: a.b.txt counts as txt. A name that is only ".md" has no
// extension, and a trailing slash leaves no file name at all.
TEST(Papelera, IsNote) {
  EXPECT_TRUE(papelera::is_note("/n/Nota.MD"));
  EXPECT_TRUE(papelera::is_note("/n/a.Markdown"));
  EXPECT_TRUE(papelera::is_note("/n/a.b.txt"));
  EXPECT_FALSE(papelera::is_note("/n/a.pdf"));
  EXPECT_FALSE(papelera::is_note("/n/sin"));
  EXPECT_FALSE(papelera::is_note("/n/.md"));
  EXPECT_FALSE(papelera::is_note("/n/a."));
  EXPECT_FALSE(papelera::is_note("/n/a.md/"));
}
