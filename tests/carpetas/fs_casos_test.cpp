// Runs the file-access case tables against the native file-system plugin: the web tests'
// contract table and ours, both in the same form, so the fake native side and this plugin
// cannot drift apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "alcances.h"
#include "entorno_temporal.h"
#include "fs_ops.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The search resumes after the inserted value, so a value that contains its own mark cannot loop
// forever. With home "/t/home", "$HOME/a.md" becomes "/t/home/a.md" and the next search starts at
// index 7.
std::string expandir(std::string texto, const std::string& home, const std::string& out) {
  for (auto [marca, valor] : {std::pair{std::string("$HOME"), home}, std::pair{std::string("$OUT"), out}})
    for (size_t i = texto.find(marca); i != std::string::npos; i = texto.find(marca, i + valor.size()))
      texto.replace(i, marca.size(), valor);
  return texto;
}

// Walks objects and arrays and expands each string value. Keys, numbers, booleans and null stay as
// they are.
json expandir(const json& v, const std::string& home, const std::string& out) {
  if (v.is_string()) return expandir(v.get<std::string>(), home, out);
  json r = v;
  if (v.is_object() || v.is_array())
    for (auto& [clave, x] : r.items()) x = expandir(x, home, out);
  return r;
}

// The window's scope: the main window has its home folder, a folder window its folder; a
// granted folder counts in its own form and through its real path, and a path must be inside in
// both of its forms.
struct Alcance {
  std::vector<std::string> carpetas;
  // If the folder cannot be resolved, for instance because it does not exist, only the given form
  // is kept. When both forms are equal the list has a single entry.
  explicit Alcance(const std::string& carpeta) {
    carpetas.push_back(carpeta);
    std::error_code e;
    auto real = fs::canonical(carpeta, e);
    if (!e && real.string() != carpeta) carpetas.push_back(real.string());
  }
  // The comparison is on text alone and does not resolve "..". The character after the prefix must
  // be a slash: with "/t/a" granted, "/t/a/x" is inside, but "/t/ab" is not, since its next
  // character is "b".
  bool dentro(const std::string& ruta) const {
    for (const auto& c : carpetas)
      if (ruta == c || (ruta.size() > c.size() && ruta.compare(0, c.size(), c) == 0 && ruta[c.size()] == '/'))
        return true;
    return false;
  }
};

// Runs each case in its own numbered folder. The prefix keeps the two tables apart, as both count
// from 1 under the same base. A failed ASSERT leaves this function, so the remaining cases of that
// table do not run.
void correr_tabla(const char* archivo_tabla, const std::string& prefijo) {
  std::ifstream archivo(archivo_tabla);
  ASSERT_TRUE(archivo) << archivo_tabla;
  json tabla = json::parse(archivo);
  int n = 0;
  for (const json& crudo : tabla["cases"]) {
    SCOPED_TRACE(crudo["name"].get<std::string>());
    fs::path caso = prueba::base() / (prefijo + std::to_string(++n));
    fs::create_directories(caso / "home");
    fs::create_directories(caso / "out");
    std::string home = fs::canonical(caso / "home").string(), out = fs::canonical(caso / "out").string();
    // Expanded as a whole, so the arguments, the setup, the expected answer and the checks
    // afterwards all speak of the same real folders.
    json c = expandir(crudo, home, out);

    // Steps run in table order, and a parent folder is made where a file or link needs one. A
    // link's target is not checked, so a case may set up a dangling link.
    for (const json& s : c["setup"]) {
      if (s.contains("mkdir")) fs::create_directories(s["mkdir"].get<std::string>());
      if (s.contains("write")) prueba::escribir(s["write"].get<std::string>(), s["text"].get<std::string>());
      if (s.contains("writeBase64")) {
        std::string bytes;
        ASSERT_TRUE(plugins::fs::de_base64(s["data"].get<std::string>(), bytes));
        prueba::escribir(s["writeBase64"].get<std::string>(), bytes);
      }
      if (s.contains("symlink")) {
        fs::path enlace = s["symlink"].get<std::string>();
        fs::create_directories(enlace.parent_path());
        fs::create_symlink(s["to"].get<std::string>(), enlace);
      }
    }
    // A window given as a string is the main window, whose scope is the home. Otherwise it is an
    // object that names its folder.
    Alcance alcance(c["window"].is_string() ? home : c["window"]["carpeta"].get<std::string>());
    plugins::fs::EnAlcance en_alcance = [&](std::string_view, const std::string& dada,
                                            const std::string& real) {
      return alcance.dentro(dada) && alcance.dentro(real);
    };
    // The window's notes folder (a folder window's own folder): writes below it never cross a link.
    std::optional<std::string> notas;
    if (!c["window"].is_string()) notas = c["window"]["carpeta"].get<std::string>();
    // An explicit notesFolder wins over the window's own folder. A main window without one leaves
    // notas empty, and then no confinement is registered.
    if (c.contains("notesFolder")) notas = c["notesFolder"].get<std::string>();
    // The manifest is empty because capacidades serves here just to work out the root for writes.
    // Whether a path is in scope is decided by alcance above.
    marco::Manifiesto sin_permisos;
    marco::Capacidades capacidades(sin_permisos);
    if (notas) capacidades.confinar_escrituras("ventana", *notas);
    plugins::fs::RaizDeEscritura raiz = [&](const std::string& dada) {
      return capacidades.raiz_de_escritura("ventana", dada);
    };

    std::string cmd = c["cmd"];
    // "plugin:fs|" is 10 characters long, so substr(10) turns "plugin:fs|remove" into "remove".
    ASSERT_EQ(cmd.rfind("plugin:fs|", 0), 0u);
    plugins::Respuesta r = plugins::fs::ejecutar(cmd.substr(10), c["args"], en_alcance, raiz);

    const json& espera = c["expect"];
    if (espera.contains("error")) {
      EXPECT_FALSE(r.ok) << r.valor.dump();
      // The table gives a fragment of the message, not its full text.
      EXPECT_NE(r.error.find(espera["error"].get<std::string>()), std::string::npos) << r.error;
    } else if (espera.contains("okSorted")) {
      ASSERT_TRUE(r.ok) << r.error;
      // Directory order is not specified, so the answer is sorted by name before it is compared.
      // The table must list its entries in that order.
      json lista = r.valor;
      std::sort(lista.begin(), lista.end(),
                [](const json& a, const json& b) { return a["name"] < b["name"]; });
      EXPECT_EQ(lista, espera["okSorted"]);
    } else {
      ASSERT_TRUE(r.ok) << r.error;
      // A case without error or okSorted must have ok, even for a null answer: reading an absent
      // key from a const json is not allowed.
      EXPECT_EQ(r.valor, espera["ok"]);
    }

    for (const json& d : c.value("after", json::array())) {
      if (d.contains("exists")) {
        // Looks at the entry itself, so a dangling link counts as existing.
        EXPECT_EQ(fs::exists(fs::symlink_status(d["exists"].get<std::string>())), d["is"].get<bool>())
            << d["exists"];
      }
      if (d.contains("text")) {
        EXPECT_EQ(prueba::leer(d["text"].get<std::string>()), d["is"].get<std::string>());
      }
      if (d.contains("link")) {
        ASSERT_TRUE(fs::is_symlink(d["link"].get<std::string>()));
        EXPECT_EQ(fs::read_symlink(d["link"].get<std::string>()).string(), d["is"].get<std::string>());
      }
      if (d.contains("entries")) {
        std::vector<std::string> nombres;
        for (const auto& e : fs::directory_iterator(d["entries"].get<std::string>()))
          nombres.push_back(e.path().filename().string());
        // Names are sorted by byte value, so capitals come before lower case, and the table's list
        // has to follow that order.
        std::sort(nombres.begin(), nombres.end());
        EXPECT_EQ(json(nombres), d["is"]);
      }
    }
  }
}

}  // namespace

TEST(AccesoArchivos, OurTableOfCases) { correr_tabla(TARVO_CASOS_ACCESO, "nuestro-"); }

TEST(AccesoArchivos, TheWebContractTable) { correr_tabla(TARVO_CASOS_WEB, "web-"); }

TEST(AccesoArchivos, LstatDoesNotFollowALinkAndReportsItsFacts) {
  fs::path raiz = prueba::base() / "lstat";
  prueba::escribir(raiz / "Notas" / "a.md", "cinco");
  prueba::escribir(raiz / "Afuera" / "x.md", "x");
  fs::create_symlink(raiz / "Afuera" / "x.md", raiz / "Notas" / "sale.md");
  Alcance alcance((raiz / "Notas").string());
  auto en = [&](std::string_view, const std::string& d, const std::string& r) {
    return alcance.dentro(d) && alcance.dentro(r);
  };
  // This succeeds although the target lies outside, so the path checked for lstat must be the
  // link's own and not where it leads.
  auto enlace = plugins::fs::ejecutar("lstat", {{"path", (raiz / "Notas/sale.md").string()}}, en);
  ASSERT_TRUE(enlace.ok) << enlace.error;
  EXPECT_EQ(enlace.valor["isSymlink"], true);
  EXPECT_EQ(enlace.valor["isFile"], false);
  auto nota = plugins::fs::ejecutar("lstat", {{"path", (raiz / "Notas/a.md").string()}}, en);
  ASSERT_TRUE(nota.ok) << nota.error;
  EXPECT_EQ(nota.valor["isFile"], true);
  EXPECT_EQ(nota.valor["size"], 5);
  auto mtime = fs::last_write_time(raiz / "Notas/a.md");
  // The file clock may count from another epoch than Unix time, hence to_sys. The cast drops the
  // fraction of a millisecond, which the tolerance of 1 below absorbs.
  double esperado = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                        .count();
  EXPECT_NEAR(nota.valor["mtime"].get<double>(), esperado, 1.0);
  auto falta = plugins::fs::ejecutar("lstat", {{"path", (raiz / "Notas/nada.md").string()}}, en);
  // Error 2 is ENOENT. The path is inside the scope, so a missing file is reported as missing and
  // not as forbidden.
  EXPECT_NE(falta.error.find("(os error 2)"), std::string::npos) << falta.error;
  // Reading through the link is refused: it leads out of the folder.
  auto leer = plugins::fs::ejecutar("read_text_file", {{"path", (raiz / "Notas/sale.md").string()}}, en);
  EXPECT_NE(leer.error.find("forbidden path"), std::string::npos) << leer.error;
}
