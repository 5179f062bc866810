// The window commands and the main-folder file.

#include <sys/stat.h>

#include "app_falsa.h"

using namespace ventanas;

namespace {

// Binary mode keeps every byte as stored, so the tests compare exact file contents. A file that
// cannot be opened gives an empty string, and the comparison then fails without throwing.
std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(VentanasTomar, ReclamosEntreVentanas) {
  Arbol t;
  std::string nota = t.archivo("Otra/a.md");
  std::string enlace = t.enlace("L", t.ruta("Otra"));
  Ventanas v;
  EXPECT_TRUE(tomar(v, "main", "notas/a.md"));  // relative: not subject to claims
  // Granting the relative path must leave no entry behind, so a granted claim does not always mean
  // a recorded one.
  EXPECT_TRUE(v.con([](Estado& e) { return e.abiertos.empty(); }));
  EXPECT_TRUE(tomar(v, "carpeta-1", nota));
  EXPECT_TRUE(tomar(v, "carpeta-1", nota));          // the holder may ask again
  EXPECT_FALSE(tomar(v, "main", enlace + "/a.md"));  // held elsewhere, through a link
  EXPECT_EQ(ajenas(v, "main"), (std::vector<std::string>{nota}));
  // The refused claim by main must leave no trace. Had it been recorded, its text would be listed
  // here as held outside carpeta-1.
  EXPECT_TRUE(ajenas(v, "carpeta-1").empty());
}

TEST(VentanasAbiertas, InformeDeLaVentana) {
  Arbol t;
  std::string a = t.archivo("N/a.md");
  std::string b = t.archivo("N/b.md");
  std::string enlace = t.enlace("L", t.ruta("N"));
  Ventanas v;
  // Two kinds of prior state: b is open in another window, while c.md has been handed to main but
  // not yet collected by it.
  v.con([&](Estado& e) {
    e.anotar("carpeta-1", b);
    e.encargar("main", t.archivo("N/c.md"));
  });

  // Relative texts are skipped; a file held elsewhere is answered once; two texts of one file:
  // the first stays; a handed file counts as open.
  auto ajenos = abiertas(v, "main", {"rel.md", a, b, enlace + "/a.md", b});
  // b appears twice in the report and once in the answer.
  EXPECT_EQ(ajenos, (std::vector<std::string>{b}));
  // The field dada keeps the text a window used for a file. The link text names the same file as
  // a, so it adds no third entry and a keeps its first spelling.
  auto propios = v.con([](Estado& e) { return e.abiertos["main"]; });
  ASSERT_EQ(propios.size(), 2u);
  EXPECT_EQ(propios[0].dada, a);
  EXPECT_EQ(propios[1].dada, t.ruta("N/c.md"));

  // Taking the handed files empties the list; the next report drops c.md.
  EXPECT_EQ(opened_files(v, "main"), (std::vector<std::string>{t.ruta("N/c.md")}));
  // The first call hands over the waiting files and removes them, so a second call finds nothing.
  EXPECT_TRUE(opened_files(v, "main").empty());
  // A report replaces the window's list. Until the handed files were collected c.md survived a
  // report that did not name it; now an empty report clears everything.
  EXPECT_TRUE(abiertas(v, "main", {}).empty());
  EXPECT_TRUE(v.con([](Estado& e) { return e.abiertos["main"].empty(); }));
}

TEST(VentanasAbiertas, SoloLasPrimeras500) {
  Ventanas v;
  std::vector<std::string> rutas;
  for (int i = 0; i < 600; ++i) {
    rutas.push_back("/no/existe/" + std::to_string(i) + ".md");
    // Relative texts are mixed in to show that they do not use up the limit. If they counted, 500
    // entries would be reached at i = 332, and 499.md would never be looked at.
    if (i % 2 == 0) rutas.push_back("relativa.md");
  }
  // One claim on each side of the limit: counting from 0, 499.md is the 500th absolute path and
  // 500.md the 501st. Only the first may be answered as held elsewhere.
  v.con([](Estado& e) {
    e.anotar("carpeta-1", "/no/existe/499.md");
    e.anotar("carpeta-1", "/no/existe/500.md");
  });
  EXPECT_EQ(abiertas(v, "main", rutas), (std::vector<std::string>{"/no/existe/499.md"}));
  // Of the 500 paths considered, 499.md belongs to carpeta-1, which leaves 0.md to 498.md for
  // main.
  EXPECT_EQ(v.con([](Estado& e) { return e.abiertos["main"].size(); }), 499u);
}

TEST(VentanasOtras, ContarYCerrar) {
  AppFalsa app;
  app.ventanas = {"main", "carpeta-1", "carpeta-2"};
  EXPECT_EQ(otras(app, "carpeta-1"), 2u);
  cerrar_otras(app, "carpeta-1");
  EXPECT_EQ(app.acciones, (std::vector<std::string>{"cerrar:main", "cerrar:carpeta-2"}));
  // Closing the other windows must not end the application, so no exit code is set.
  EXPECT_EQ(app.salida, std::nullopt);
}

TEST(VentanasSalir, CierraTodasOTerminaSinVentanas) {
  AppFalsa app;
  app.ventanas = {"main", "carpeta-1"};
  salir(app);
  EXPECT_EQ(app.acciones, (std::vector<std::string>{"cerrar:main", "cerrar:carpeta-1"}));
  EXPECT_EQ(app.salida, std::nullopt);  // each page saves, then closes itself
  // With no window left there is no page to ask, so the same call has to end the application
  // itself, with code 0.
  app.ventanas.clear();
  salir(app);
  EXPECT_EQ(app.salida, 0);
}

TEST(VentanasArchivoPrincipal, BytePorByte) {
  Arbol t;
  struct Caso {
    std::optional<std::string> carpeta;
    std::string texto;
  };
  // Quotes, backslashes and tabs are escaped while Ñ stays as plain UTF-8. A path that is not
  // valid UTF-8 cannot be held in JSON text, so it is written as null.
  const Caso casos[] = {
      {"/home/ana/Notas", R"({"carpeta":"/home/ana/Notas"})"},
      {std::nullopt, R"({"carpeta":null})"},
      {"/home/ana/Mis \"notas\"\\Ñandú\t/", "{\"carpeta\":\"/home/ana/Mis \\\"notas\\\"\\\\Ñandú\\t/\"}"},
      {"/home/ana/mal\xff", R"({"carpeta":null})"},
  };
  // The cases share one tree: the first has to create the folders, and the later ones replace a
  // file that already exists.
  for (const auto& c : casos) {
    auto datos = t.raiz / "a" / "b" / "datos";  // parents are created
    ASSERT_TRUE(escribir_archivo_principal(datos, c.carpeta));
    EXPECT_EQ(leer(datos / "carpeta-principal.json"), c.texto);
    // The temporary name must not remain beside the finished file.
    EXPECT_FALSE(std::filesystem::exists(datos / "carpeta-principal.json.tmp"));
  }
}

TEST(VentanasArchivoPrincipal, LecturaIndulgente) {
  struct Caso {
    const char* texto;
    std::optional<std::string> carpeta;
  };
  // Unknown keys are ignored. A relative path, a value of the wrong type, a root that is not an
  // object, cut-off JSON and empty text all read as no folder, not as an error.
  const Caso casos[] = {
      {R"({"carpeta":"/home/ana/Notas"})", "/home/ana/Notas"},
      {R"({"carpeta":"/a","otra":1})", "/a"},
      {R"({"carpeta":"notas"})", std::nullopt},
      {R"({"carpeta":null})", std::nullopt},
      {R"({"carpeta":3})", std::nullopt},
      {R"(["/a"])", std::nullopt},
      {R"("/a")", std::nullopt},
      {"{\"carpeta\":", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(principal_de_texto(c.texto), c.carpeta) << c.texto;

  Arbol t;
  EXPECT_EQ(leer_archivo_principal(t.raiz / "nada"), std::nullopt);
}

TEST(VentanasPrincipal, LaVentanaPrincipalInforma) {
  Arbol t;
  auto archivo = t.raiz / "datos" / "carpeta-principal.json";
  Ventanas v;
  AppFalsa app;
  app.datos = t.raiz / "datos";
  app.ventanas = {"main"};

  principal(v, app, "main", std::nullopt);  // null over nothing: no write
  EXPECT_FALSE(std::filesystem::exists(archivo));
  principal(v, app, "main", "relativa");  // not absolute counts as null
  EXPECT_FALSE(std::filesystem::exists(archivo));

  principal(v, app, "main", "/home/ana/Notas");
  EXPECT_EQ(leer(archivo), R"({"carpeta":"/home/ana/Notas"})");
  // Removing the file makes a write visible: if the next report wrote again, the file would be
  // back.
  std::filesystem::remove(archivo);
  principal(v, app, "main", "/home/ana//Notas/");  // the same path: one write only
  EXPECT_FALSE(std::filesystem::exists(archivo));

  // Null is written this time because it replaces a known folder; over nothing, as at the start of
  // the test, it changes nothing.
  principal(v, app, "main", std::nullopt);
  EXPECT_EQ(leer(archivo), R"({"carpeta":null})");
  EXPECT_EQ(v.con([](Estado& e) { return e.principal; }), std::nullopt);
}

TEST(VentanasPrincipal, UnaVentanaDeCarpetaInforma) {
  Arbol t;
  auto datos = t.raiz / "datos";
  // The three blocks below share this file, and each starts with a fresh registry, as a new run
  // would. Their order matters: the third depends on the file the second leaves on disk.
  auto archivo = datos / "carpeta-principal.json";
  {
    // While the main window exists, nothing changes.
    Ventanas v;
    AppFalsa app;
    app.datos = datos;
    app.ventanas = {"main", "carpeta-1"};
    principal(v, app, "carpeta-1", "/home/ana/Notas");
    EXPECT_FALSE(std::filesystem::exists(archivo));
    EXPECT_EQ(v.con([](Estado& e) { return e.principal; }), std::nullopt);
    // The stored folder has been looked up even though the report itself was ignored.
    EXPECT_TRUE(v.con([](Estado& e) { return e.principal_leida; }));
  }
  {
    // Without a main window and without a known folder, the report becomes the main folder.
    Ventanas v;
    AppFalsa app;
    app.datos = datos;
    app.ventanas = {"carpeta-1"};
    principal(v, app, "carpeta-1", std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(archivo));
    principal(v, app, "carpeta-1", "/home/ana/Notas");
    EXPECT_EQ(leer(archivo), R"({"carpeta":"/home/ana/Notas"})");
    // The first report made the folder known, so a second one from a folder window no longer
    // changes it.
    principal(v, app, "carpeta-1", "/otra");
    EXPECT_EQ(leer(archivo), R"({"carpeta":"/home/ana/Notas"})");
  }
  {
    // A folder already known from the file wins over the report.
    Ventanas v;
    AppFalsa app;
    app.datos = datos;
    app.ventanas = {"carpeta-1"};
    // This registry has read nothing yet. It has to load the file before judging the report, or
    // /tercera would take the place of the stored folder.
    principal(v, app, "carpeta-1", "/tercera");
    EXPECT_EQ(v.con([](Estado& e) { return e.principal; }), "/home/ana/Notas");
  }
}

TEST(VentanasPrincipal, LeerUnaSolaVez) {
  Arbol t;
  Ventanas v;
  AppFalsa app;
  app.datos = t.raiz;
  ASSERT_TRUE(escribir_archivo_principal(t.raiz, "/uno"));
  leer_principal(v, app);
  // The file changes behind the registry's back. The second read must keep /uno, because the file
  // is consulted once per registry.
  ASSERT_TRUE(escribir_archivo_principal(t.raiz, "/dos"));
  leer_principal(v, app);
  EXPECT_EQ(v.con([](Estado& e) { return e.principal; }), "/uno");
}

TEST(VentanasPrincipal, SinCarpetaDeDatosNoSeEscribeNada) {
  Ventanas v;
  AppFalsa app;
  app.ventanas = {"main"};
  // The application has no data folder here, so the report is kept in memory alone.
  principal(v, app, "main", "/home/ana/Notas");
  EXPECT_EQ(v.con([](Estado& e) { return e.principal; }), "/home/ana/Notas");
}
