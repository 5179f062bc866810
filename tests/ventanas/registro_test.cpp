// Routing of note files to windows, the claims that keep a note in one window, window creation
// and folder grants, against a fake windowing system and real temporary trees. Over 500 lines:
// the registry is one state machine, and its tables of cases share one fake and its trees.

#include "app_falsa.h"
#include "primera_nota.h"
#include "utf8.h"

using namespace ventanas;

namespace {

// Short builders for expected decisions, in the order type, label, folder. Only a new window has
// both a label and a folder; staying, going to main and missing carry neither.
Decision aqui() { return {Decision::Aqui, {}, {}}; }
Decision otra(std::string l) { return {Decision::Otra, std::move(l), {}}; }
Decision en_principal() { return {Decision::Principal, {}, {}}; }
Decision nueva(std::string l, std::string f) { return {Decision::Nueva, std::move(l), std::move(f)}; }
Decision falta() { return {Decision::Falta, {}, {}}; }

}  // namespace

TEST(VentanasRutas, ReglasDeComponentes) {
  struct Caso {
    const char *a, *b;
    bool misma, a_dentro_de_b;
  };
  // Paths are compared by whole components: repeated slashes, "." and a trailing slash do not
  // matter, but a shared text prefix such as "/notas" in "/notas-viejas" is not containment. ".."
  // is not resolved.
  const Caso casos[] = {
      {"/a//b/", "/a/b", true, false},
      {"/a/./b", "/a/b", true, false},
      {"/a/b/../c", "/a/c", false, false},  // ".." counts
      {"/notas-viejas/x.md", "/notas", false, false},
      {"/notas/x.md", "/notas", false, true},
      {"/notas/sub/x.md", "/notas/", false, true},
      {"/notas", "/notas", true, false},  // a folder is not inside itself
      {"/", "/", true, false},
      {"/x", "/", false, true},
      {"a/b", "/a/b", false, false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(misma_ruta(c.a, c.b), c.misma) << c.a << " vs " << c.b;
    EXPECT_EQ(dentro(c.a, c.b), c.a_dentro_de_b) << c.a << " in " << c.b;
  }
}

TEST(VentanasRutas, PadreYNombre) {
  EXPECT_EQ(padre("/a/b/c.md"), "/a/b");
  EXPECT_EQ(padre("/a//b//"), "/a");
  // The root is the end of the climb: it is the parent of its direct children and also of itself.
  EXPECT_EQ(padre("/c.md"), "/");
  EXPECT_EQ(padre("/"), "/");
  EXPECT_EQ(nombre("/Users/ana/Notas"), "Notas");
  EXPECT_EQ(nombre("/Users/ana/Notas/"), "Notas");
  EXPECT_EQ(nombre("/"), "/");
  // When the last component is not valid UTF-8, the whole path comes back, with U+FFFD in place of
  // the bad byte, instead of the last component.
  EXPECT_EQ(nombre("/x/bad\xff"), "/x/bad\xEF\xBF\xBD");
}

TEST(VentanasRutas, RealSigueEnlacesYDejaLoQueNoExiste) {
  Arbol t;
  std::string nota = t.archivo("Notas/a.md");
  std::string enlace = t.enlace("Link", t.ruta("Notas"));
  EXPECT_EQ(real(enlace + "/a.md"), nota);
  // A path that cannot be resolved comes back as given. Even the double slash in the next case
  // stays, so comparing such paths still needs the component rules above.
  EXPECT_EQ(real(t.ruta("Notas/nada.md")), t.ruta("Notas/nada.md"));
  EXPECT_EQ(real("/no/existe//x.md"), "/no/existe//x.md");
}

// The registry judges paths with the base library's UTF-8.
TEST(VentanasRutas, Utf8) {
  // The sample has characters of two, three and four bytes.
  EXPECT_TRUE(base::utf8::valido("Ñandú ✓ 𝄞"));
  EXPECT_FALSE(base::utf8::valido("\xC0\xAF"));      // overlong
  EXPECT_FALSE(base::utf8::valido("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(base::utf8::valido("a\xE2\x82"));     // cut short
  // A sequence cut short becomes one U+FFFD, not one per byte, and the "b" after it survives. The
  // literal is split because "\x82b" would be read as a single hex escape.
  EXPECT_EQ(base::utf8::con_reemplazo("a\xE2\x82"
                                      "b"),
            "a\xEF\xBF\xBD"
            "b");
  // Neither byte can begin a character, so each gets its own replacement.
  EXPECT_EQ(base::utf8::con_reemplazo("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The decision table: each row sets up the registry, then decides one path for one caller.
TEST(VentanasDecidir, TablaDeCasos) {
  Arbol t;
  const std::string principal = t.carpeta("Notas");
  const std::string otra_carpeta = t.carpeta("Otra");
  const std::string en_principal_nota = t.archivo("Notas/a.md");
  const std::string sub_principal = t.carpeta("Notas/sub");
  const std::string en_sub = t.archivo("Notas/sub/b.md");
  const std::string en_otra = t.archivo("Otra/c.md");
  const std::string fuera = t.archivo("Suelta/d.md");
  const std::string enlace_otra = t.enlace("LinkOtra", otra_carpeta);
  // Two files whose names differ only in case; the case that uses them needs a file system that
  // tells them apart.
  const std::string mayus = t.archivo("Otra/Nota.md");
  const std::string minus = t.archivo("Otra/nota.md");

  struct Caso {
    std::string nombre;
    // Each row fills an empty registry through this function. The lambdas capture the paths above
    // by reference, so those must outlive the table.
    std::function<void(Estado&)> preparar;
    std::string ruta;
    // No caller means the request comes from the desktop and not from a window, so the file cannot
    // simply stay where it was asked for.
    std::optional<std::string> caller;
    Decision esperada;
    std::vector<std::string> encargo;  // what the chosen window is handed
  };
  const std::vector<Caso> casos = {
      {"dos ventanas de la misma carpeta: gana carpeta-10",
       [&](Estado& e) {
         // Both windows show the same folder, one with a trailing slash that must not matter.
         // carpeta-10 wins because labels are ordered as text, not by number.
         e.carpetas["carpeta-9"] = otra_carpeta;
         e.carpetas["carpeta-10"] = otra_carpeta + "/";
       },
       en_otra,
       std::nullopt,
       otra("carpeta-10"),
       {en_otra}},
      {"abierta por su ruta real, pedida por el enlace",
       [&](Estado& e) { e.anotar("carpeta-1", en_otra); },
       enlace_otra + "/c.md",
       "main",
       otra("carpeta-1"),
       {en_otra}},
      {"una ruta que no se puede canonizar se compara por su texto",
       [&](Estado& e) { e.anotar("carpeta-1", "/no/existe/x.md"); },
       "/no//existe/./x.md",
       "main",
       otra("carpeta-1"),
       {"/no/existe/x.md"}},
      {"mayúsculas: otro archivo, no otra ventana",
       [&](Estado& e) { e.anotar("carpeta-1", mayus); },
       minus,
       "main",
       aqui(),
       {}},
      {"una ventana de carpeta pide una nota de la carpeta principal",
       [&](Estado& e) {
         // The caller's own folder contains the note too, but it lies within the main folder, and
         // the main folder comes first.
         e.principal = principal;
         e.carpetas["carpeta-1"] = sub_principal;
       },
       en_sub,
       "carpeta-1",
       en_principal(),
       {en_sub}},
      {"la principal se queda con una nota de afuera",
       [&](Estado& e) { e.principal = principal; },
       fuera,
       "main",
       aqui(),
       {}},
      {"una ventana de carpeta pide una carpeta de afuera",
       [&](Estado& e) { e.carpetas["carpeta-1"] = otra_carpeta; },
       principal,
       "carpeta-1",
       falta(),
       {}},
      {"una ventana de carpeta pide un archivo que no existe",
       [&](Estado& e) { e.carpetas["carpeta-1"] = otra_carpeta; },
       t.ruta("Suelta/nada.md"),
       "carpeta-1",
       falta(),
       {}},
      {"la principal no recibe falta por un archivo que no existe",
       [&](Estado&) {},
       t.ruta("Suelta/nada.md"),
       "main",
       aqui(),
       {}},
      {"un archivo de afuera va a la ventana de su carpeta",
       [&](Estado& e) {
         // Neither window holds the file, so the folders decide: it is outside the caller's and
         // inside carpeta-2's.
         e.carpetas["carpeta-1"] = otra_carpeta;
         e.carpetas["carpeta-2"] = t.ruta("Suelta");
       },
       fuera,
       "carpeta-1",
       otra("carpeta-2"),
       {fuera}},
      {"desde el escritorio, sin ventana para su carpeta: una nueva",
       [&](Estado& e) { e.contador = 4; },
       en_otra,
       std::nullopt,
       nueva("carpeta-5", otra_carpeta),
       {en_otra}},
      {"desde el escritorio, dentro de la principal",
       [&](Estado& e) { e.principal = enlace_otra; },
       en_otra,
       std::nullopt,
       en_principal(),
       {en_otra}},
      {"abierta en otra ventana aunque esté en la carpeta de quien pide",
       [&](Estado& e) {
         // Holding a note outranks owning its folder; otherwise the same note would be open in two
         // windows.
         e.carpetas["carpeta-1"] = otra_carpeta;
         e.anotar("carpeta-2", en_otra);
       },
       en_otra,
       "carpeta-1",
       otra("carpeta-2"),
       {en_otra}},
      {"la ventana que ya la tiene se queda con ella",
       [&](Estado& e) {
         // Here the holder is the caller itself, so it stays and nothing is handed over.
         e.carpetas["carpeta-1"] = otra_carpeta;
         e.anotar("carpeta-1", en_otra);
       },
       en_otra,
       "carpeta-1",
       aqui(),
       {}},
  };
  for (const auto& c : casos) {
    Estado e;
    c.preparar(e);
    Decision d = e.decidir(c.ruta, c.caller);
    EXPECT_EQ(d.tipo, c.esperada.tipo) << c.nombre;
    EXPECT_EQ(d.etiqueta, c.esperada.etiqueta) << c.nombre;
    EXPECT_EQ(d.carpeta, c.esperada.carpeta) << c.nombre;
    // A decision for the main window carries no label, so its name is filled in to look up what it
    // was handed.
    std::string elegida = d.tipo == Decision::Principal ? "main" : d.etiqueta;
    if (!c.encargo.empty()) {
      EXPECT_EQ(e.encargos[elegida], c.encargo) << c.nombre;
    }
    // When the file stays with the caller or is missing, no window may be left with a file waiting
    // for it.
    if (d.tipo == Decision::Aqui || d.tipo == Decision::Falta) {
      EXPECT_TRUE(e.encargos.empty()) << c.nombre;
    }
  }
}

TEST(VentanasDecidir, EncargarEntregaElTextoQueLaVentanaYaUsa) {
  Arbol t;
  std::string nota = t.archivo("Otra/c.md");
  std::string enlace = t.enlace("L", t.ruta("Otra"));
  Estado e;
  e.anotar("carpeta-1", enlace + "/c.md");
  e.encargar("carpeta-1", nota);
  e.encargar("carpeta-1", nota);
  // The window gets the link text it already uses, not the real path it was asked with. Handing
  // over twice queues it twice, since each request is a separate wish to show the note.
  EXPECT_EQ(e.encargos["carpeta-1"], (std::vector<std::string>{enlace + "/c.md", enlace + "/c.md"}));
  // The open list, unlike the queue, keeps one entry per file.
  ASSERT_EQ(e.abiertos["carpeta-1"].size(), 1u);
}

TEST(VentanasDecidir, EtiquetasNuncaSeRepiten) {
  Estado e;
  EXPECT_EQ(e.nueva_etiqueta("/a"), "carpeta-1");
  // Forgetting a window frees its folder entry but not its number; the next label is carpeta-2
  // although carpeta-1 is gone.
  e.olvidar("carpeta-1");
  EXPECT_EQ(e.nueva_etiqueta("/a"), "carpeta-2");
  EXPECT_EQ(e.carpetas.size(), 1u);
}

TEST(VentanasLlevar, ArchivoDeOtraCarpetaAbreSoloSuVentana) {
  Arbol t;
  std::string nota = t.archivo("Otra/a.md");
  Ventanas v;
  AppFalsa app;
  EXPECT_EQ(llevar(v, app, nota, std::nullopt), Destino::otra);
  // Without a main window and with the note outside any known folder, only the folder's window is
  // made; main is not created along the way.
  EXPECT_EQ(app.ventanas, (std::vector<std::string>{"carpeta-1"}));
  ASSERT_EQ(app.construidas.size(), 1u);
  EXPECT_EQ(app.construidas[0].def.titulo, "Otra");
  // Its folder, and the start of the note it opens for, read before its page loads.
  EXPECT_EQ(app.construidas[0].script, "window.__TARVO_VENTANA__ = Object.freeze({\"carpeta\":\"" +
                                           t.ruta("Otra") + "\"});" +
                                           script_primera_nota(nota, *leer_primera_nota(nota)));
  EXPECT_TRUE(app.emitidos.empty());  // a new window takes its files when its page starts
  EXPECT_EQ(opened_files(v, "carpeta-1"), (std::vector<std::string>{nota}));
}

TEST(VentanasLlevar, VentanaDeCarpetaQueNoSePuedeCrearCaeEnLaPrincipal) {
  Arbol t;
  std::string nota = t.archivo("Otra/a.md");
  Ventanas v;
  AppFalsa app;
  app.ventanas = {"main"};
  // Every window except main fails to build, which leaves main as the place to fall back to.
  app.fallo_al_construir = [](const Definicion& d) -> std::optional<std::string> {
    if (d.etiqueta != "main") return "sin memoria";
    return std::nullopt;
  };
  testing::internal::CaptureStderr();
  // The answer is still "otra": the note went to another window, though not to the one first
  // chosen.
  EXPECT_EQ(llevar(v, app, nota, std::nullopt), Destino::otra);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No pude abrir la ventana de la carpeta: sin memoria\n");
  EXPECT_EQ(carpeta_de(v, "carpeta-1"), std::nullopt);  // the label is forgotten
  // The note lies outside the main folder, so main needs a permission for this single file before
  // it can read it.
  EXPECT_EQ(app.archivos_permitidos, (std::vector<std::string>{nota}));
  // The event carries no paths, only a signal. The page fetches the files itself, as opened_files
  // does on the next line.
  EXPECT_EQ(app.eventos_a("main", kEventoArchivos), (std::vector<std::string>{"null"}));
  EXPECT_EQ(opened_files(v, "main"), (std::vector<std::string>{nota}));
}

TEST(VentanasLlevar, PrincipalQueNoSePuedeCrear) {
  Arbol t;
  std::string principal = t.carpeta("Notas");
  std::string nota = t.archivo("Notas/a.md");
  AppFalsa app;
  app.definicion.reset();  // nothing can be built
  {
    Ventanas v;
    // Marking the folder as already read keeps the preset one from being looked up on disk.
    v.con([&](Estado& e) {
      e.principal = principal;
      e.principal_leida = true;
    });
    app.ventanas = {"carpeta-3"};
    // With a caller, the file stays in the calling window.
    EXPECT_EQ(llevar(v, app, nota, "carpeta-3"), Destino::aqui);
    // The note must now be recorded for carpeta-3, so that main sees it as held elsewhere. What
    // had been queued for main is withdrawn, as the next line checks.
    EXPECT_EQ(ajenas(v, "main"), (std::vector<std::string>{nota}));
    EXPECT_TRUE(opened_files(v, "main").empty());
  }
  {
    Ventanas v;
    v.con([&](Estado& e) {
      e.principal = principal;
      e.principal_leida = true;
    });
    // A definition exists this time, so the failure comes from building the window and has a
    // message to report.
    app.definicion = Definicion{"main", "Tarvo Kelmot", std::nullopt};
    app.fallo_al_construir = [](const Definicion& d) -> std::optional<std::string> {
      if (d.etiqueta == "main") return "no";
      return std::nullopt;
    };
    testing::internal::CaptureStderr();
    // From the desktop, it opens in a window of its own folder.
    EXPECT_EQ(llevar(v, app, nota, std::nullopt), Destino::otra);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No pude abrir la ventana principal: no\n");
    // The note's parent is the main folder itself, so the substitute window shows that folder
    // under an ordinary label.
    EXPECT_EQ(carpeta_de(v, "carpeta-1"), principal);
    EXPECT_EQ(opened_files(v, "carpeta-1"), (std::vector<std::string>{nota}));
  }
}

TEST(VentanasLlevar, OchoPasadasConLaVentanaDesaparecida) {
  Arbol t;
  std::string nota = t.archivo("Otra/a.md");
  for (bool con_caller : {true, false}) {
    Ventanas v;
    // Nothing is to be read from disk here; the passes depend on the claims alone.
    v.con([](Estado& e) { e.principal_leida = true; });
    AppFalsa app;
    app.ventanas = {"main"};
    int preguntas = 0;
    // Each time the chosen window turns out to be gone, another window has taken the note.
    app.al_preguntar_ausente = [&](const std::string&) {
      ++preguntas;
      // Each question adds a holder that does not exist either, carpeta-101, then carpeta-102 and
      // so on, so no pass finds a live window.
      v.con([&](Estado& e) { e.anotar("carpeta-" + std::to_string(100 + preguntas), nota); });
    };
    // The first holder is already absent from the window list, which sets off the first pass.
    v.con([&](Estado& e) { e.anotar("carpeta-100", nota); });
    auto caller = con_caller ? std::optional<std::string>("main") : std::nullopt;
    // After the last pass a calling window keeps the note itself; from the desktop there is no
    // caller to keep it, so it goes to another window.
    EXPECT_EQ(llevar(v, app, nota, caller), con_caller ? Destino::aqui : Destino::otra);
    // The number of passes is bounded. Without a limit, a registry that keeps naming vanished
    // windows would hold the call forever.
    EXPECT_EQ(preguntas, 8);
  }
}

TEST(VentanasLlevar, AvisarTraeLaVentanaAlFrente) {
  Arbol t;
  std::string nota = t.archivo("Otra/a.md");
  Ventanas v;
  v.con([&](Estado& e) { e.anotar("carpeta-1", nota); });
  AppFalsa app;
  app.ventanas = {"main", "carpeta-1"};
  // main asks for a note that carpeta-1 holds, so it is told the note is elsewhere and the holder
  // is alerted instead.
  EXPECT_EQ(reclamar(v, app, "main", nota), Destino::otra);
  EXPECT_EQ(app.eventos_a("carpeta-1", kEventoArchivos), (std::vector<std::string>{"null"}));
  EXPECT_TRUE(app.eventos_a("main", kEventoArchivos).empty());
  // The order counts: the window is restored and shown before it gets the focus.
  EXPECT_EQ(app.acciones,
            (std::vector<std::string>{"desminimizar:carpeta-1", "mostrar:carpeta-1", "enfocar:carpeta-1"}));
  EXPECT_EQ(opened_files(v, "carpeta-1"), (std::vector<std::string>{nota}));
  // A relative path is not routed: it stays with whoever asked.
  EXPECT_EQ(reclamar(v, app, "main", "notas/relativa.md"), Destino::aqui);
}

TEST(VentanasEnfocada, Casos) {
  AppFalsa app;
  EXPECT_EQ(enfocada(app), std::nullopt);
  app.ventanas = {"carpeta-2", "carpeta-10"};
  // The choice falls in steps: the focused window, then main, then the first label in text order,
  // where "carpeta-10" comes before "carpeta-2".
  EXPECT_EQ(enfocada(app), "carpeta-10");
  app.ventanas.push_back("main");
  EXPECT_EQ(enfocada(app), "main");
  app.con_foco = {"carpeta-2"};
  EXPECT_EQ(enfocada(app), "carpeta-2");
}

TEST(VentanasPermisos, UnaVezPorVentanaYCarpeta) {
  Arbol t;
  std::string carpeta = t.carpeta("Notas");
  Ventanas v;
  AppFalsa app;
  EXPECT_EQ(permitir_carpeta(v, app, "carpeta-1", carpeta), std::nullopt);
  // Asking again for the same window and folder succeeds without adding a second capability, while
  // another window needs its own for the same folder. Three calls therefore leave two.
  EXPECT_EQ(permitir_carpeta(v, app, "carpeta-1", carpeta), std::nullopt);
  EXPECT_EQ(permitir_carpeta(v, app, "carpeta-2", carpeta), std::nullopt);
  ASSERT_EQ(app.capacidades.size(), 2u);
  // The id joins the window's label with a running number, so ids stay distinct across windows.
  EXPECT_EQ(app.capacidades[0].id, "carpeta-de-carpeta-1-1");
  EXPECT_EQ(app.capacidades[1].id, "carpeta-de-carpeta-2-2");
  EXPECT_EQ(app.capacidades[1].ventana, "carpeta-2");

  // A failed grant removes its key, so a later call tries again.
  app.fallo_capacidad = "no se pudo";
  EXPECT_EQ(permitir_carpeta(v, app, "carpeta-3", carpeta), "no se pudo");
  app.fallo_capacidad.reset();
  EXPECT_EQ(permitir_carpeta(v, app, "carpeta-3", carpeta), std::nullopt);
  // The number is 3, not 4: the failed attempt did not use one up.
  EXPECT_EQ(app.capacidades.back().id, "carpeta-de-carpeta-3-3");
}

TEST(VentanasPermisos, CapacidadCompleta) {
  Ventanas v;
  AppFalsa app;
  ASSERT_EQ(permitir_carpeta(v, app, "carpeta-1", "/Users/ana/Notas"), std::nullopt);
  // The ordered JSON type keeps the order of keys, so this comparison fixes the order of the
  // fields as well as their values. The file commands cover the folder and all below it; opening
  // with another program reaches only what is under a *_files folder.
  nlohmann::ordered_json esperada = nlohmann::ordered_json::parse(R"({
    "identifier": "carpeta-de-carpeta-1-1", "windows": ["carpeta-1"], "permissions": [
      {"identifier":"fs:allow-read-text-file","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"fs:allow-write-text-file","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"fs:allow-read-file","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"fs:allow-write-file","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"fs:allow-read-dir","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"fs:allow-lstat","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"fs:allow-mkdir","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"fs:allow-exists","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"fs:allow-remove","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"fs:allow-rename","allow":[{"path":"/Users/ana/Notas"},{"path":"/Users/ana/Notas/**"}],"deny":[]},
      {"identifier":"opener:allow-open-path","allow":[{"path":"/Users/ana/Notas/**/*_files/**"}],"deny":[]}
    ]})");
  EXPECT_EQ(a_json(app.capacidades[0]), esperada);
}

TEST(VentanasPermisos, AlcanceDeCarpetas) {
  Arbol t;
  std::string x = t.carpeta("x/Notas");
  std::string link = t.enlace("y/Link", x);
  // A folder reached by a link yields its given text first and then its real path, each with a
  // pattern for its contents. A page may use either spelling.
  EXPECT_EQ(alcance_de(link), (std::vector<std::string>{link, link + "/**", x, x + "/**"}));
  // The given text is kept with its trailing slash, but the pattern for the contents must not end
  // up with a double one.
  EXPECT_EQ(alcance_de("/n/Notas/"), (std::vector<std::string>{"/n/Notas/", "/n/Notas/**"}));
  // Characters with a meaning in patterns are wrapped in brackets, so that * becomes [*].
  // Otherwise a folder named "a*b" would also grant its neighbours that fit the pattern.
  EXPECT_EQ(alcance_de("/n/a*b[c]?"),
            (std::vector<std::string>{"/n/a[*]b[[]c[]][?]", "/n/a[*]b[[]c[]][?]/**"}));
  // A path that is not UTF-8 gives an empty scope, so nothing is granted for it.
  EXPECT_EQ(alcance_de("/n/mal\xff"), (std::vector<std::string>{}));

  Ventanas v;
  AppFalsa app;
  ASSERT_EQ(permitir_carpeta(v, app, "carpeta-1", link), std::nullopt);
  // The last permission is the one for opening with another program. It too needs one pattern for
  // the link and one for the real path.
  EXPECT_EQ(app.capacidades[0].permisos.back().permitidos,
            (std::vector<std::string>{link + "/**/*_files/**", x + "/**/*_files/**"}));
}

TEST(VentanasCrear, VentanaDeCarpeta) {
  Arbol t;
  std::string carpeta = t.carpeta("Otra");
  Ventanas v;
  AppFalsa app;
  // The folder's name is rejected before the window definition matters; the next case fails for
  // lack of that definition.
  EXPECT_EQ(crear_ventana_de_carpeta(v, app, "carpeta-1", "/x/mal\xff"),
            "la carpeta no tiene un nombre que se pueda escribir");
  app.definicion.reset();
  EXPECT_EQ(crear_ventana_de_carpeta(v, app, "carpeta-1", carpeta), "falta la configuración de la ventana");
  app.definicion = Definicion{"main", "Tarvo Kelmot", Posicion{40, 50}};

  // No window at all: the definition's own position.
  ASSERT_EQ(crear_ventana_de_carpeta(v, app, "carpeta-1", carpeta), std::nullopt);
  EXPECT_EQ(app.construidas.back().def.posicion, (Posicion{40, 50}));
  EXPECT_EQ(app.construidas.back().def.etiqueta, "carpeta-1");
  // The dark look and the material are applied to the new window, in that order.
  EXPECT_EQ(app.acciones, (std::vector<std::string>{"oscuro:carpeta-1", "material:carpeta-1"}));

  // Beside the focused window: physical position over scale, plus 28.
  app.ventanas = {"main", "carpeta-1"};
  app.con_foco = {"carpeta-1"};
  // Physical pixels at scale 2: 200 / 2 + 28 = 128 and 100 / 2 + 28 = 78.
  app.posiciones["carpeta-1"] = {200, 100};
  app.escalas["carpeta-1"] = 2;
  ASSERT_EQ(crear_ventana_de_carpeta(v, app, "carpeta-2", carpeta), std::nullopt);
  EXPECT_EQ(app.construidas.back().def.posicion, (Posicion{128, 78}));

  // None focused: beside the main window; its position unreadable: the definition's.
  app.con_foco.clear();
  ASSERT_EQ(crear_ventana_de_carpeta(v, app, "carpeta-3", carpeta), std::nullopt);
  EXPECT_EQ(app.construidas.back().def.posicion, (Posicion{40, 50}));

  // A grant that fails stops the window.
  app.fallo_capacidad = "alcance rechazado";
  // The grant's own message is returned, so the caller can report why there is no window.
  EXPECT_EQ(crear_ventana_de_carpeta(v, app, "carpeta-4", carpeta), "alcance rechazado");
}

TEST(VentanasCrear, ScriptDeCarpetaEsJsonNuncaCodigo) {
  // Quotes, backslashes, line breaks and a closing script tag stay data.
  for (std::string carpeta :
       {std::string("/tmp/Notas"), std::string("/tmp/a\"b\\c\nd</script>"),
        std::string("/tmp/\"); alert(1); (\""), std::string("/tmp/Ñandú \xE2\x80\xA8")}) {
    std::string s = script_de_carpeta(carpeta);
    const std::string antes = "window.__TARVO_VENTANA__ = Object.freeze(", despues = ");";
    ASSERT_EQ(s.rfind(antes, 0), 0u) << s;
    ASSERT_EQ(s.substr(s.size() - despues.size()), despues) << s;
    // What is left between the fixed start and end is the argument of Object.freeze, which must be
    // JSON by itself.
    std::string medio = s.substr(antes.size(), s.size() - antes.size() - despues.size());
    // A raw line break would end the line within a string literal, so it has to be escaped.
    EXPECT_EQ(medio.find('\n'), std::string::npos);
    // Parsing it back must give the exact folder, which shows that no character was lost or taken
    // for code.
    EXPECT_EQ(nlohmann::json::parse(medio), (nlohmann::json{{"carpeta", carpeta}}));
  }
}

TEST(VentanasArranque, ColaAntesDeEstarListo) {
  Arbol t;
  std::string a = t.archivo("Otra/a.md");
  std::string b = t.archivo("Otra/b.md");
  Ventanas v;
  AppFalsa app;
  // The application has not started, so files are queued, not opened. Only two of the five are
  // kept: a folder, a missing file and a web address are dropped.
  recibir(v, app,
          {"file://" + a, "file://localhost" + b, "file://" + t.ruta("Otra"), "file://" + t.ruta("no.md"),
           "https://example.com/x.md"});
  EXPECT_TRUE(app.ventanas.empty());
  EXPECT_EQ(v.con([](Estado& e) { return e.cola; }), (std::vector<std::string>{a, b}));
  al_arrancar(v, app);
  EXPECT_EQ(app.ventanas, (std::vector<std::string>{"carpeta-1"}));  // not "main"
  // The folder's script, then the start of the note the window was made for.
  ASSERT_TRUE(app.construidas[0].script);
  EXPECT_NE(app.construidas[0].script->find("__TARVO_VENTANA__"), std::string::npos);
  EXPECT_NE(app.construidas[0].script->find(script_primera_nota(a, *leer_primera_nota(a))),
            std::string::npos);
  // Both queued notes share a folder and so end in the one window, in the order they arrived, even
  // though only the first is in its script.
  EXPECT_EQ(opened_files(v, "carpeta-1"), (std::vector<std::string>{a, b}));
  // Starting empties the queue and sets listo, after which recibir no longer queues.
  EXPECT_TRUE(v.con([](Estado& e) { return e.cola.empty() && e.listo; }));

  // Once started, files are routed as they come.
  std::string c = t.archivo("Tercera/c.md");
  recibir(v, app, {"file://" + c});
  EXPECT_EQ(app.ventanas, (std::vector<std::string>{"carpeta-1", "carpeta-2"}));
}

TEST(VentanasArranque, SinArchivosAbreLaPrincipal) {
  Ventanas v;
  AppFalsa app;
  al_arrancar(v, app);
  EXPECT_EQ(app.ventanas, (std::vector<std::string>{"main"}));
  // With no note to show and no folder of its own, the main window gets no script.
  EXPECT_EQ(app.construidas[0].script, std::nullopt);
}

TEST(VentanasArranque, NotaDeLaCarpetaPrincipal) {
  Arbol t;
  std::string notas = t.carpeta("Notas");
  std::string nota = t.archivo("Notas/a b.md");
  Ventanas v;
  AppFalsa app;
  app.datos = t.raiz / "datos";
  // The stored folder has to be on disk before the start, since that is how the registry learns
  // that the note belongs to the main window.
  ASSERT_TRUE(escribir_archivo_principal(*app.datos, notas));
  // The space arrives percent-encoded, so the URL must be decoded before the file can be found.
  recibir(v, app, {"file://" + t.ruta("Notas/a%20b.md")});
  al_arrancar(v, app);
  EXPECT_EQ(app.ventanas, (std::vector<std::string>{"main"}));
  EXPECT_EQ(opened_files(v, "main"), (std::vector<std::string>{nota}));
  // The page starts with the note's start, read before it loads.
  ASSERT_TRUE(app.construidas[0].script);
  EXPECT_EQ(*app.construidas[0].script, script_primera_nota(nota, *leer_primera_nota(nota)));
}

TEST(VentanasArranque, UrlAPath) {
  struct Caso {
    const char* url;
    std::optional<std::string> ruta;
  };
  // Only an empty host or localhost, in any case, names this machine. Query and fragment are cut
  // off, and percent escapes become raw bytes, even ones that are not UTF-8. A zero byte, a broken
  // escape or a path that is not absolute is refused.
  const Caso casos[] = {
      {"file:///tmp/a.md", "/tmp/a.md"},
      {"file://localhost/tmp/a.md", "/tmp/a.md"},
      {"FILE://LOCALHOST/tmp/a.md", "/tmp/a.md"},
      {"file://otra-maquina/tmp/a.md", std::nullopt},
      {"file:/tmp/a.md", "/tmp/a.md"},
      {"file:///tmp/Mis%20notas/%C3%91.md", "/tmp/Mis notas/Ñ.md"},
      {"file:///tmp/%FF.md", "/tmp/\xFF.md"},
      {"file:///tmp/a%00b", std::nullopt},
      {"file:///tmp/100%.md", std::nullopt},
      {"file:tmp/a.md", std::nullopt},
      {"http://localhost/tmp/a.md", std::nullopt},
      {"file:///tmp/a.md?x=1#y", "/tmp/a.md"},
  };
  for (const auto& c : casos) EXPECT_EQ(ruta_de_url(c.url), c.ruta) << c.url;
}

TEST(VentanasArranque, RecibirDescartaLoQueNoEsUtf8) {
  Arbol t;
  // The file really exists, so it is dropped for its name and not for being missing.
  std::string mala = t.archivo("Otra/\xFF.md");
  Ventanas v;
  AppFalsa app;
  recibir(v, app, {"file://" + t.ruta("Otra/%FF.md")});
  EXPECT_TRUE(v.con([](Estado& e) { return e.cola.empty(); }));
}

TEST(VentanasArranque, ReabrirYMostrarPrincipal) {
  AppFalsa app;
  app.ventanas = {"carpeta-1"};
  // The flag says that some window is visible, but a missing main window is created all the same.
  al_reabrir(app, true);  // no main window: created
  EXPECT_EQ(app.ventanas, (std::vector<std::string>{"carpeta-1", "main"}));
  // Creating the window left its own actions in the record; they are cleared so the next check
  // sees only what follows.
  app.acciones.clear();
  al_reabrir(app, true);  // some window visible: nothing
  EXPECT_TRUE(app.acciones.empty());
  // With nothing visible, the existing main window is brought forward and no second one is made.
  al_reabrir(app, false);
  EXPECT_EQ(app.acciones, (std::vector<std::string>{"desminimizar:main", "mostrar:main", "enfocar:main"}));
  app.acciones.clear();
  mostrar_principal(app);
  EXPECT_EQ(app.acciones, (std::vector<std::string>{"desminimizar:main", "mostrar:main", "enfocar:main"}));
}

TEST(VentanasArranque, VentanaCerradaLiberaSusNotas) {
  Arbol t;
  std::string nota = t.archivo("Otra/a.md");
  Ventanas v;
  v.con([&](Estado& e) {
    // In an empty registry the first label is carpeta-1, which the next two lines count on.
    e.nueva_etiqueta(t.ruta("Otra"));
    e.encargar("carpeta-1", nota);
    e.permisos.insert("carpeta-1");
  });
  // The note was only handed to carpeta-1, never collected, and that is already enough to refuse
  // it to main.
  EXPECT_FALSE(tomar(v, "main", nota));
  cerrada(v, "carpeta-1");
  EXPECT_TRUE(v.con([](Estado& e) {
    // Closing drops the window's folder, open files and waiting files, but the permission entry
    // stays.
    return e.carpetas.empty() && e.abiertos.empty() && e.encargos.empty() && e.permisos.size() == 1;
  }));
  // The same claim that was refused above now succeeds, since its holder is gone.
  EXPECT_TRUE(tomar(v, "main", nota));
}
