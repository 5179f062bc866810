// Through a real window and its page: the Trash (a note lands in the Trash with its .trashinfo;
// a ".." entry that would take the whole folder leaves everything where it was and answers the
// one sentence), the file plugins within the window's scope, reveal and the notes-folder grant.

#include <glib.h>
#include <gtest/gtest.h>

#include "comandos.h"
#include "entorno_temporal.h"
#include "gestor_falso.h"
#include "marco.h"
#include "pagina_de_prueba.h"
#include "plugins_archivos.h"
#include "ventanas.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The work is in an external module, not inline, because the policy set in correr allows scripts
// from 'self' and nothing inline. A module also lets the scripts below use await at top level.
const char* const kPagina = R"(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/prueba.js"></script></head><body></body></html>
)";

// pedir turns a rejected call into {error: e}, so a refusal becomes a finding that reaches
// prueba_fin and does not end the module early. A command that answers null arrives as {"ok":
// null}. The good call runs before the bad one, so the note must already be gone when the ".."
// path is tried.
const char* const kScript = R"JS(
const T = window.__TARVO__;
const pedir = async (args) => {
  try { return {ok: await T.invoke('editor_trash_entry', args)}; } catch (e) { return {error: e}; }
};
const r = await T.invoke('prueba_rutas', {});
const nota = await pedir({path: r.nota, root: r.raiz});
const mala = await pedir({path: r.mala, root: r.raiz});
await T.invoke('prueba_fin', {nota, mala});
)JS";

// The calls build on each other and must keep this order. The first write creates the note, the
// second finds it there, the read shows which text survived, and the link is read before it is
// removed. The rename then aims at a file that already exists, and the last call names a command
// that the test's permission group does not list.
const char* const kScriptArchivos = R"JS(
const T = window.__TARVO__;
const probar = async (cmd, args) => {
  try { return {ok: await T.invoke(cmd, args)}; } catch (e) { return {error: e}; }
};
const r = await T.invoke('prueba_rutas', {});
const res = {};
res.nueva = await probar('plugin:fs|write_text_file', {path: r.nota, data: 'hola', createNew: true});
res.otraVez = await probar('plugin:fs|write_text_file', {path: r.nota, data: 'pisado', createNew: true});
res.leida = await probar('plugin:fs|read_text_file', {path: r.nota});
res.afuera = await probar('plugin:fs|read_text_file', {path: r.afuera});
res.porEnlace = await probar('plugin:fs|read_text_file', {path: r.enlace});
res.borrarEnlace = await probar('plugin:fs|remove', {path: r.enlace});
res.renombrar = await probar('plugin:fs|rename', {oldPath: r.nota, newPath: r.otra});
res.sinPermiso = await probar('plugin:opener|open_path', {path: r.nota});
await T.invoke('prueba_fin', res);
)JS";

// The same reveal is asked before and after the page reports its folder, so the two answers differ
// only by that report. The report itself is not wrapped in probar: if it is rejected the module
// stops, prueba_fin is never called and the findings stay null.
const char* const kScriptCarpeta = R"JS(
const T = window.__TARVO__;
const probar = async (cmd, args) => {
  try { return {ok: await T.invoke(cmd, args)}; } catch (e) { return {error: e}; }
};
const r = await T.invoke('prueba_rutas', {});
const res = {};
res.antes = await probar('editor_reveal_in_finder', {path: r.nota});
await T.invoke('editor_ventana_principal', {carpeta: r.raiz});
res.revelar = await probar('editor_reveal_in_finder', {path: r.nota});
res.falta = await probar('editor_reveal_in_finder', {path: r.falta});
res.permitir = await probar('editor_notes_folder_allow', {path: r.raiz});
res.afuera = await probar('editor_notes_folder_allow', {path: r.afuera});
await T.invoke('prueba_fin', res);
)JS";

// What a test page needs from its native side.
struct Escenario {
  std::string identificador;                            // the app's identifier (its own data folder)
  const char* script;                                   // the page's module script
  std::vector<marco::GrupoPermisos> permisos;           // plugin permissions of the main window
  bool con_plugins = false;                             // register the file plugins
  // Must be set, since it is called without a check. It runs inside the page's first call, so it
  // can also look at the application's state before the page has done anything else.
  std::function<json(marco::Aplicacion&)> rutas;        // answer of "prueba_rutas"
  // May be null. It runs while the application is still alive, which is the moment to query state
  // that is gone once correr returns.
  std::function<void(marco::Aplicacion&)> al_terminar;  // runs on "prueba_fin", before the exit
};

// Runs one main window whose page calls "prueba_rutas", does its work through the real
// dispatcher and plugins, and hands its findings to "prueba_fin". Answers those findings.
json correr(const Escenario& e) {
  // The final 1 overwrites a value inherited from the shell, so a run does not depend on the
  // caller's environment. Both variables are set before the application and its web view exist.
  setenv("TARVO_NO_UNICA", "1", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  // Static, so the page outlives this call. emplace destroys the page of the previous scenario and
  // builds the new one in its place, so two pages never exist together.
  static std::optional<prueba_marco::PaginaDePrueba> pagina;
  pagina.emplace(kPagina, e.script);
  // Shared by every scenario of the process. Each field filled below is assigned anew on each
  // call, so windows, assets and permissions of an earlier test do not carry over. A field set for
  // just one scenario would.
  static marco::Manifiesto m;
  m.identidad = {"Tarvo Kelmot", "0.0.1", e.identificador};
  marco::DefinicionVentana principal;
  principal.ancho = 400;
  principal.alto = 300;
  m.ventanas = {principal};
  m.csp = {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}};
  m.activos = pagina->tabla();
  m.permisos = e.permisos;

  // A default json is null and stays so unless prueba_fin arrives, which is how the tests tell a
  // page that never finished from one that reported errors.
  json fin;
  marco::Constructor b;
  if (e.con_plugins) {
    b.plugin(plugins::plugin_fs());
    b.plugin(plugins::plugin_opener());
  }
  b.estado(ventanas::nuevo_registro());
  // The two test commands are answered here and everything else goes on to comandos::despachar, so
  // the page exercises the application's own commands. The lambda holds fin and e by reference,
  // which works because both live until ejecutar has returned.
  b.despachador([&](marco::Aplicacion& a, marco::Llamada& ll) {
    if (ll.comando == "prueba_rutas") {
      ll.respuesta->ok(e.rutas(a));
      return true;
    }
    if (ll.comando == "prueba_fin") {
      // The findings are copied out first, then the hook looks at the live application, then the
      // page gets its answer, and only then does the application quit.
      fin = ll.args;
      if (e.al_terminar) e.al_terminar(a);
      ll.respuesta->ok(nullptr);
      a.salir();
      return true;
    }
    static const comandos::Servicios servicios = comandos::servicios_reales(a);
    return comandos::despachar(servicios, ll);
  });
  b.al_iniciar([](marco::Aplicacion& a) {
    std::string error;
    if (!a.crear_ventana(*a.manifiesto().ventana("main"), {}, &error)) ADD_FAILURE() << error;
    // A page that hangs or throws would keep the main loop running forever. After 60 seconds this
    // quits it, fin is still null and the test fails on its first assertion. The lambda captures
    // nothing because GLib takes a plain function pointer, so it finds the application through
    // actual(). The comma expression returns G_SOURCE_REMOVE, so the timer fires once.
    g_timeout_add_seconds(
        60, [](gpointer) { return marco::Aplicacion::actual()->salir(), G_SOURCE_REMOVE; }, nullptr);
  });
  // argv needs writable characters, so the name is an array and not a string literal. The list
  // ends in a null pointer that argc does not count.
  char nombre[] = "carpetas_gui_test";
  char* argv[] = {nombre, nullptr};
  b.ejecutar(
      m, [](marco::Aplicacion&, const marco::EventoEjecucion&) {}, 1, argv);
  return fin;
}

}  // namespace

TEST(PapeleraGui, APageCallMovesANoteAndARefusedCallLeavesTheTree) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "sin servidor X";
  // Called for its effect: the first call points HOME and the XDG folders at the temporary tree,
  // and that has to happen before the application starts.
  prueba::base();
  fs::path notas = prueba::casa() / "Notas";
  prueba::escribir(notas / "a.md", "# a");
  prueba::escribir(notas / "sub" / "s.md", "s");

  json fin = correr({"com.vantrelle.tarvoEditor.PruebaPapelera",
                     kScript,
                     {},
                     false,
                     [&](marco::Aplicacion&) {
                       // Joining paths does not normalise them, so "sub/.." reaches the command as
                       // written. Resolved, it is the notes folder itself.
                       return json{{"nota", (notas / "a.md").string()},
                                   {"raiz", notas.string()},
                                   {"mala", (notas / "sub" / "..").string()}};
                     },
                     nullptr});

  ASSERT_FALSE(fin.is_null()) << "la página no terminó";
  EXPECT_EQ(fin["nota"], json({{"ok", nullptr}}));
  EXPECT_EQ(fin["mala"], json({{"error", "No se pudo mandar a la Papelera. No se borró nada."}}));

  // The home Trash lives under XDG_DATA_HOME, which base() set to this folder, so the user's own
  // Trash is not involved.
  fs::path papelera = prueba::casa() / ".local" / "share" / "Trash";
  EXPECT_EQ(prueba::leer(papelera / "files" / "a.md"), "# a");
  std::string info = prueba::leer(papelera / "info" / "a.md.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("Path=" + (notas / "a.md").string()), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  // Only the note left; the ".." call touched nothing.
  EXPECT_EQ(prueba::foto(notas), "sub/s.md|archivo|s\nsub|carpeta\n");
}

TEST(ArchivosGui, ThePagesFileCallsKeepToTheWindowsScope) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "sin servidor X";
  prueba::base();
  fs::path notas = prueba::casa() / "NotasGui";
  fs::path afuera = prueba::base() / "afuera-gui";
  prueba::escribir(notas / "otra.md", "otra");
  prueba::escribir(afuera / "x.md", "secreto");
  fs::create_symlink(afuera / "x.md", notas / "enlace.md");
  marco::GrupoPermisos grupo;
  grupo.id = "principal";
  grupo.ventanas = {"main"};
  // Just these four commands are granted. The opener plugin is registered too but gets no entry,
  // which is what the open_path call relies on to be refused.
  for (const char* c : {"read_text_file", "write_text_file", "remove", "rename"}) {
    grupo.comandos.push_back(std::string("fs|") + c);
    grupo.alcances[std::string("fs|") + c] = {{"$HOME", "$HOME/**"}, {}};
  }

  json fin = correr({"com.vantrelle.tarvoEditor.PruebaArchivos",
                     kScriptArchivos,
                     {grupo},
                     true,
                     [&](marco::Aplicacion&) {
                       return json{{"nota", (notas / "nueva.md").string()},
                                   {"otra", (notas / "otra.md").string()},
                                   {"afuera", (afuera / "x.md").string()},
                                   {"enlace", (notas / "enlace.md").string()}};
                     },
                     nullptr});

  ASSERT_FALSE(fin.is_null()) << "la página no terminó";
  EXPECT_EQ(fin["nueva"], json({{"ok", nullptr}}));
  // Error 17 is EEXIST: createNew refuses a file that is already there, so "hola" is not replaced
  // by "pisado".
  EXPECT_NE(fin["otraVez"].value("error", "").find("(os error 17)"), std::string::npos) << fin["otraVez"];
  EXPECT_EQ(fin["leida"], json({{"ok", "hola"}}));
  EXPECT_NE(fin["afuera"].value("error", "").find("forbidden path"), std::string::npos) << fin["afuera"];
  // The link's own path is inside $HOME but its target is not, so a check of the given path alone
  // would have let this read through.
  EXPECT_NE(fin["porEnlace"].value("error", "").find("forbidden path"), std::string::npos)
      << fin["porEnlace"];
  // The link itself lies in the folder: removing it is allowed, and its target stays.
  EXPECT_EQ(fin["borrarEnlace"], json({{"ok", nullptr}}));
  // A plain POSIX rename would silently replace otra.md. Here the existing target is refused, and
  // both files keep their text, as checked below.
  EXPECT_NE(fin["renombrar"].value("error", "").find("(os error 17)"), std::string::npos) << fin["renombrar"];
  EXPECT_TRUE(fin["sinPermiso"].contains("error")) << fin["sinPermiso"];
  EXPECT_EQ(prueba::leer(notas / "nueva.md"), "hola");
  EXPECT_EQ(prueba::leer(notas / "otra.md"), "otra");
  EXPECT_EQ(prueba::leer(afuera / "x.md"), "secreto");
  // symlink_status looks at the link itself, so a link left behind would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(notas / "enlace.md")));
}

TEST(CarpetaGui, RevealAndGrantThroughThePage) {
  if (!g_getenv("DISPLAY") || !g_getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "sin X o sin bus de sesión";
  prueba::base();
  fs::path notas = prueba::casa() / "NotasCarpeta";
  fs::path afuera = prueba::base() / "afuera-carpeta";
  prueba::escribir(notas / "a.md", "a");
  // The folder exists, so the refusal of the grant is about where it lies and not about a missing
  // folder.
  fs::create_directories(afuera);
  prueba::GestorFalso gestor(g_getenv("DBUS_SESSION_BUS_ADDRESS"));
  const std::string nota = (notas / "a.md").string();
  // Both start at the opposite of what is expected, so a callback that never ran fails the test.
  bool antes_del_permiso = true, despues_del_permiso = false;

  json fin = correr({"com.vantrelle.tarvoEditor.PruebaCarpeta",
                     kScriptCarpeta,
                     {},
                     false,
                     [&](marco::Aplicacion& a) {
                       antes_del_permiso = a.capacidades().en_alcance("main", "fs|read_text_file", nota);
                       return json{{"nota", nota},
                                   {"raiz", notas.string()},
                                   {"falta", (notas / "borrada.md").string()},
                                   {"afuera", afuera.string()}};
                     },
                     [&](marco::Aplicacion& a) {
                       despues_del_permiso = a.capacidades().en_alcance("main", "fs|read_text_file", nota);
                     }});

  ASSERT_FALSE(fin.is_null()) << "la página no terminó";
  // Before the main window reports its folder there is nothing to reveal in.
  EXPECT_EQ(fin["antes"], json({{"error", "unavailable"}}));
  EXPECT_EQ(fin["revelar"], json({{"ok", nullptr}}));
  EXPECT_EQ(fin["falta"], json({{"error", "missing"}}));
  // Exactly one request reached the file manager. The reveal before the folder was reported and
  // the one for the deleted note were both answered without asking it.
  EXPECT_EQ(gestor.vistas(), std::vector<std::string>{"file://" + nota});
  EXPECT_EQ(fin["permitir"], json({{"ok", nullptr}}));
  EXPECT_EQ(fin["afuera"],
            json({{"error", "La carpeta de notas tiene que estar dentro de tu carpeta personal."}}));
  EXPECT_FALSE(antes_del_permiso);
  EXPECT_TRUE(despues_del_permiso);
}
