/*
 * Calls the opener, path, dialog and file actions directly with the JSON arguments a page would
 * send, and checks the reply along with what happened outside it. Lanzador takes the place of the
 * desktop's launcher, so a test sees which URI would have been opened. Scope functions written in
 * the tests decide which paths a window may touch, often allowing everything so that a refusal can
 * only come from the action itself. The file tests work on real trees under prueba::base(),
 * including links, a pipe, a socket and very large sparse files.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "dialog_ops.h"
#include "entorno_temporal.h"
#include "fs_ops.h"
#include "opener_ops.h"
#include "path_ops.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Records each URI it is given, also when responde is false, in which case it reports an error as
// a launcher without an application would. The function from lanzar() holds a pointer to this
// object, so the object must outlive it.
struct Lanzador {
  std::vector<std::string> uris;
  bool responde = true;
  plugins::opener::Lanzar lanzar() {
    return [this](const std::string& uri, std::string& error) {
      uris.push_back(uri);
      if (!responde) error = "no application";
      return responde;
    };
  }
};

}  // namespace

TEST(Opener, OnlyWebAddressesOpenInTheBrowser) {
  struct Caso {
    std::string url;
    bool abre;
  };
  const Caso casos[] = {
      {"https://vantrelle.example/descargas", true},
      {"http://localhost:8080/x?y=1#z", true},
      {"HTTPS://Ejemplo.example/", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mailto:ana@example.com", false},
      {"ftp://example.com/x", false},
      {"https://", false},
      {"https:///sin-host", false},
      {"https://example.com/con espacio", false},
      {"https://example.com/\nx", false},
      {"/home/ana/nota.md", false},
      {"", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.url);
    Lanzador l;
    plugins::Respuesta r = plugins::opener::open_url({{"url", c.url}}, l.lanzar());
    EXPECT_EQ(r.ok, c.abre) << r.error;
    // An accepted address reaches the launcher exactly as written, capitals included; a refused
    // one never gets there.
    EXPECT_EQ(l.uris, c.abre ? std::vector<std::string>{c.url} : std::vector<std::string>{});
  }
  // The address is fine here, so the failed reply comes from the launcher's own answer.
  Lanzador sin_app;
  sin_app.responde = false;
  EXPECT_FALSE(plugins::opener::open_url({{"url", "https://example.com"}}, sin_app.lanzar()).ok);
  EXPECT_FALSE(plugins::opener::open_url({{"url", 3}}, sin_app.lanzar()).ok);
}

TEST(Opener, OnlyFilesOfAnAttachmentFolderOpen) {
  // The scope below compares text prefixes, so the base is resolved first; a link in it would make
  // real paths start differently from notas.
  fs::path raiz = fs::canonical(prueba::base()) / "abrir";
  fs::path notas = raiz / "Notas";
  prueba::escribir(notas / "Plan.md", "plan");
  prueba::escribir(notas / "Plan_files" / "foto.png", "png");
  prueba::escribir(notas / "sub" / "Otra_files" / "doc" / "a.pdf", "pdf");
  prueba::escribir(raiz / "Afuera" / "x.sh", "#!/bin/sh");
  // Both links lie inside an attachment folder but lead out of it, one out of notas altogether and
  // the other to the note beside the folder.
  fs::create_symlink(raiz / "Afuera" / "x.sh", notas / "Plan_files" / "sale.sh");
  fs::create_symlink(notas / "Plan.md", notas / "Plan_files" / "nota.md");
  // The main window's scope: anything inside an attachment folder under the folder.
  auto en_alcance = [&](std::string_view accion, const std::string& dada, const std::string& real) {
    // rfind limited to position 0 is a prefix test. The added slash keeps out notas itself and any
    // sibling whose name merely begins the same way.
    auto dentro = [&](const std::string& r) { return r.rfind(notas.string() + "/", 0) == 0; };
    return accion == "open_path" && dentro(dada) && dentro(real);
  };
  struct Caso {
    const char* nombre;
    std::string path;
    std::string abre;  // the file handed to the default application, or "" when refused
    // Looked for as a part of the reply's error, so "(os error 2)" matches whatever text comes
    // before it.
    const char* error;
  };
  const std::string n = notas.string();
  const Caso casos[] = {
      {"un adjunto", n + "/Plan_files/foto.png", n + "/Plan_files/foto.png", ""},
      {"un adjunto más hondo", n + "/sub/Otra_files/doc/a.pdf", n + "/sub/Otra_files/doc/a.pdf", ""},
      {"la nota junto a su carpeta", n + "/Plan.md", "", "forbidden path"},
      {"la carpeta de adjuntos misma", n + "/Plan_files", "", "forbidden path"},
      {"salir de la carpeta con ..", n + "/Plan_files/../Plan.md", "", "forbidden path"},
      {"salir del todo con ..", n + "/Plan_files/../../Afuera/x.sh", "", "forbidden path"},
      {"enlace de adjuntos que sale", n + "/Plan_files/sale.sh", "", "forbidden path"},
      {"enlace de adjuntos a la nota", n + "/Plan_files/nota.md", "", "forbidden path"},
      {"adjunto que no existe", n + "/Plan_files/nada.png", "", "(os error 2)"},
      {"ruta relativa", "Notas/Plan_files/foto.png", "", "forbidden path"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Lanzador l;
    plugins::Respuesta r = plugins::opener::open_path({{"path", c.path}}, en_alcance, l.lanzar());
    if (c.abre.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
      // A refusal must come before the launcher is called, not after.
      EXPECT_TRUE(l.uris.empty());
    } else {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(l.uris, std::vector<std::string>{"file://" + c.abre});
    }
  }
  Lanzador l;
  // The same attachment opens in the table above; here the extra argument naming a program is
  // enough to refuse it.
  EXPECT_FALSE(plugins::opener::open_path({{"path", n + "/Plan_files/foto.png"}, {"with", "/bin/sh"}},
                                          en_alcance, l.lanzar())
                   .ok);
  EXPECT_TRUE(l.uris.empty());
}

TEST(Camino, PerUserFolders) {
  fs::path casa = prueba::casa();
  // The desktop folder's name comes from this file, with $HOME standing for the home folder. The
  // folder itself is not created yet, which the first lookup depends on.
  prueba::escribir(casa / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n");
  plugins::path::Carpetas sin_escritorio = plugins::path::carpetas_del_usuario(std::string("/datos/app"));
  EXPECT_EQ(sin_escritorio.home, casa.string());
  auto r = plugins::path::ejecutar("resolve_directory", {{"directory", "desktop"}}, sin_escritorio);
  EXPECT_FALSE(r.ok) << "un Escritorio que no existe no se ofrece";

  fs::create_directories(casa / "Escritorio");
  // Asked again now that the folder exists: the same configuration line gives casa/Escritorio.
  plugins::path::Carpetas c = plugins::path::carpetas_del_usuario(std::string("/datos/app"));
  EXPECT_EQ(plugins::path::ejecutar("resolve_directory", {{"directory", "desktop"}}, c).valor,
            (casa / "Escritorio").string());
  EXPECT_EQ(plugins::path::ejecutar("resolve_directory", {{"directory", "home"}}, c).valor, casa.string());
  // The optional path is appended to the chosen folder: /datos/app and respaldos give
  // /datos/app/respaldos.
  EXPECT_EQ(plugins::path::ejecutar("resolve_directory", {{"directory", "appData"}, {"path", "respaldos"}}, c)
                .valor,
            "/datos/app/respaldos");
  // A directory name it does not offer fails, and so does appData when no folder was set for it.
  EXPECT_FALSE(plugins::path::ejecutar("resolve_directory", {{"directory", "cache"}}, c).ok);
  EXPECT_FALSE(plugins::path::ejecutar("resolve_directory", {{"directory", "appData"}}, {}).ok);

  EXPECT_EQ(plugins::path::ejecutar("basename", {{"path", "/a/b/Nota.md"}}, c).valor, "Nota.md");
  EXPECT_EQ(plugins::path::ejecutar("dirname", {{"path", "/a/b/Nota.md"}}, c).valor, "/a/b");
  // The parent of an entry at the top is "/", not an empty text.
  EXPECT_EQ(plugins::path::ejecutar("dirname", {{"path", "/Nota.md"}}, c).valor, "/");
  EXPECT_EQ(plugins::path::ejecutar("extname", {{"path", "/a/Nota.md"}}, c).valor, "md");
  EXPECT_EQ(plugins::path::ejecutar("is_absolute", {{"path", "a/b"}}, c).valor, false);
  // The "." goes, ".." cancels b, and the doubled slash becomes one, which leaves /a/c/d.
  EXPECT_EQ(plugins::path::ejecutar("normalize", {{"path", "/a/./b/../c//d"}}, c).valor, "/a/c/d");
  // The parts are put together first and then normalised: /a/b/../c/d.md becomes /a/c/d.md.
  EXPECT_EQ(plugins::path::ejecutar("join", {{"paths", {"/a", "b/../c", "d.md"}}}, c).valor, "/a/c/d.md");
}

TEST(Dialogo, WhatThePageAsks) {
  // leer_pedido gives either a request or an error text, so the kind is asserted before std::get,
  // which would throw on the wrong one.
  auto abrir = plugins::dialog::leer_pedido("open", {{"directory", true},
                                                     {"title", "Elegí tu carpeta de notas"},
                                                     {"canCreateDirectories", true},
                                                     {"multiple", false}});
  ASSERT_TRUE(std::holds_alternative<plugins::dialog::Pedido>(abrir));
  auto p = std::get<plugins::dialog::Pedido>(abrir);
  EXPECT_TRUE(p.carpeta);
  EXPECT_FALSE(p.guardar);
  EXPECT_TRUE(p.crear_carpetas);
  EXPECT_EQ(p.titulo, "Elegí tu carpeta de notas");

  auto guardar = plugins::dialog::leer_pedido(
      "save", {{"defaultPath", "nota.md"},
               {"filters", {{{"name", "Markdown"}, {"extensions", {"md", "markdown", "txt"}}}}}});
  ASSERT_TRUE(std::holds_alternative<plugins::dialog::Pedido>(guardar));
  auto g = std::get<plugins::dialog::Pedido>(guardar);
  EXPECT_TRUE(g.guardar);
  ASSERT_EQ(g.filtros.size(), 1u);
  EXPECT_EQ(g.filtros[0].nombre, "Markdown");
  EXPECT_EQ(g.filtros[0].extensiones, (std::vector<std::string>{"md", "markdown", "txt"}));
  // A bare file name is offered as the proposed name.
  EXPECT_EQ(plugins::dialog::inicio_de(g).nombre, "nota.md");

  // Choosing several files is refused, and so is a dialog kind other than the ones handled; both
  // come back as the error text.
  EXPECT_TRUE(
      std::holds_alternative<std::string>(plugins::dialog::leer_pedido("open", {{"multiple", true}})));
  EXPECT_TRUE(std::holds_alternative<std::string>(plugins::dialog::leer_pedido("message", json::object())));

  // Note names are matched in any letter case.
  EXPECT_EQ(plugins::dialog::patron_de_extension("md"), "*.[mM][dD]");
  EXPECT_EQ(plugins::dialog::patron_de_extension("tx*"), "*.[tT][xX][*]");

  // A save proposed inside an existing folder opens there with the name filled in.
  fs::path carpeta = prueba::base() / "dialogo";
  fs::create_directories(carpeta);
  plugins::dialog::Pedido en_carpeta;
  en_carpeta.guardar = true;
  en_carpeta.ruta_por_omision = (carpeta / "Sin título.md").string();
  auto inicio = plugins::dialog::inicio_de(en_carpeta);
  EXPECT_EQ(inicio.carpeta, carpeta.string());
  EXPECT_EQ(inicio.nombre, "Sin título.md");
}

TEST(RutasConNulo, EveryPathTakingActionRefusesANulBeforeAnythingElse) {
  // The system calls end a text at its NUL, so "<folder>/..\0" would reach the folder above and
  // "<folder>/\0x" the folder itself. Every window's whole scope allows everything here: only the
  // NUL may refuse.
  using namespace std::string_literals;
  fs::path raiz = fs::canonical(prueba::base()) / "nulos";
  prueba::escribir(raiz / "Notas" / "a.md", "a");
  prueba::escribir(raiz / "Notas" / "Plan_files" / "f.png", "png");
  const std::string n = (raiz / "Notas").string();
  // Five texts with the NUL at the end, in the middle or at the start. The last one would be a
  // valid attachment if cut at its NUL, so open_path cannot refuse it merely for lying outside an
  // attachment folder.
  const std::vector<std::string> nulas = {n + "/..\0"s, n + "/\0x"s, n + "/a.md\0"s, "\0"s + n,
                                          n + "/Plan_files/f.png\0"s};
  auto todo = [](std::string_view, const std::string&, const std::string&) { return true; };
  std::string antes = prueba::foto(raiz);

  // One action under test: args puts the bad path in the right place of that action's JSON, and
  // correr runs it. This lets one loop treat actions with different arguments alike.
  struct Accion {
    std::string nombre;
    std::function<json(const std::string&)> args;
    std::function<plugins::Respuesta(const json&)> correr;
  };
  // The action's name is kept as a pointer inside the returned function, so it must be a literal
  // or something else that outlives the list.
  auto fs_accion = [&](const char* accion, std::function<json(const std::string&)> args) {
    return Accion{std::string("fs|") + accion, std::move(args),
                  [accion, todo](const json& a) { return plugins::fs::ejecutar(accion, a, todo); }};
  };
  auto ruta = [](const std::string& r) { return json{{"path", r}}; };
  Lanzador l;
  plugins::path::Carpetas c{"/home/u", "/home/u/Escritorio", "/datos"};
  std::vector<Accion> acciones = {
      fs_accion("read_text_file", ruta),
      fs_accion("read_file", ruta),
      fs_accion("write_text_file",
                [](const std::string& r) {
                  return json{{"path", r}, {"data", "x"}};
                }),
      fs_accion("write_file",
                [](const std::string& r) {
                  return json{{"path", r}, {"data", "eA=="}};
                }),
      fs_accion("exists", ruta),
      fs_accion("mkdir",
                [](const std::string& r) {
                  return json{{"path", r}, {"recursive", true}};
                }),
      fs_accion("read_dir", ruta),
      fs_accion("remove", ruta),
      fs_accion("lstat", ruta),
      fs_accion("rename",
                [&](const std::string& r) {
                  return json{{"oldPath", r}, {"newPath", n + "/b.md"}};
                }),
      fs_accion("rename",
                [&](const std::string& r) {
                  return json{{"oldPath", n + "/a.md"}, {"newPath", r}};
                }),
      {"opener|open_path", ruta,
       [&](const json& a) { return plugins::opener::open_path(a, todo, l.lanzar()); }},
      {"dialog|open",
       [](const std::string& r) {
         return json{{"defaultPath", r}};
       },
       [](const json& a) {
         // The dialog only reads its request here and opens nothing; its error text is wrapped as
         // a reply so that the loop can check it like the others.
         auto p = plugins::dialog::leer_pedido("open", a);
         auto* e = std::get_if<std::string>(&p);
         return e ? plugins::Respuesta::falla(*e) : plugins::Respuesta::con();
       }},
  };
  // The path actions take no scope. They run against c, which their functions hold by reference,
  // so it must live until the loop is done.
  std::vector<Accion> caminos;
  for (const char* a : {"basename", "dirname", "extname", "is_absolute", "normalize"})
    caminos.push_back({std::string("path|") + a, ruta,
                       [a, &c](const json& j) { return plugins::path::ejecutar(a, j, c); }});
  // These take a list, and the bad text comes second, so a check of the first element alone would
  // miss it.
  for (const char* a : {"join", "resolve"})
    caminos.push_back({std::string("path|") + a,
                       [](const std::string& r) {
                         return json{{"paths", {"/a", r}}};
                       },
                       [a, &c](const json& j) { return plugins::path::ejecutar(a, j, c); }});
  caminos.push_back({"path|resolve_directory",
                     [](const std::string& r) {
                       return json{{"directory", "home"}, {"path", r}};
                     },
                     [&c](const json& j) { return plugins::path::ejecutar("resolve_directory", j, c); }});

  int vistas = 0;
  acciones.insert(acciones.end(), caminos.begin(), caminos.end());
  for (const Accion& a : acciones)
    for (const std::string& r : nulas) {
      SCOPED_TRACE(a.nombre + " " + json(r).dump());
      plugins::Respuesta res = a.correr(a.args(r));
      EXPECT_FALSE(res.ok);
      // The exact reason matters: without it, a path that simply was not found would pass as a
      // refusal.
      EXPECT_NE(res.error.find("a path may not hold a NUL byte"), std::string::npos) << res.error;
      ++vistas;
    }
  // 13 actions on files, opener and dialog plus 8 on paths make 21, each tried with 5 texts, 105
  // runs in all. Adding an action or a text means changing this count.
  EXPECT_EQ(vistas, 21 * 5);
  EXPECT_TRUE(l.uris.empty());
  // Writes, removals and renames were among the calls, so the tree must be just as it was.
  EXPECT_EQ(prueba::foto(raiz), antes);
}

TEST(LecturaDeArchivos, OnlyRegularFilesWithinTheLimitAreReadAndNothingWaits) {
  // A named pipe would hold the reading worker for good; a socket or a device is no file; a
  // huge log that happens to end in ".md" must not be loaded whole.
  fs::path n = fs::canonical(prueba::base()) / "raros" / "Notas";
  prueba::escribir(n / "a.md", "hola");
  ASSERT_EQ(::mkfifo((n / "tubo.md").c_str(), 0600), 0);
  // Stays open until the end of the test, so enchufe.md belongs to a listening socket during the
  // checks.
  int enchufe = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  std::string ruta_enchufe = (n / "enchufe.md").string();
  // Strictly less, because the copy below also writes the terminating zero into sun_path.
  ASSERT_LT(ruta_enchufe.size(), sizeof dir.sun_path);
  std::strcpy(dir.sun_path, ruta_enchufe.c_str());
  // Binding is what creates the socket's entry in the folder.
  ASSERT_EQ(::bind(enchufe, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ASSERT_EQ(::listen(enchufe, 1), 0);
  prueba::escribir(n / "enorme.md", "");
  // The ull suffix is needed: 3 << 30 is 3221225472, too large for a 32-bit int.
  fs::resize_file(n / "enorme.md", 3ull << 30);  // sparse: 3 GB that take no room
  prueba::escribir(n / "justo.md", "");
  // One byte over the limit, to test the edge itself as enorme.md tests a size far beyond it.
  fs::resize_file(n / "justo.md", plugins::fs::kTopeLectura + 1);
  // The kind of file has to be judged on the target, since the link leads to the pipe.
  fs::create_symlink(n / "tubo.md", n / "enlace-al-tubo.md");

  auto todo = [](std::string_view, const std::string&, const std::string&) { return true; };
  auto correr = [&](const char* accion, const json& args) {
    return plugins::fs::ejecutar(accion, args, todo);
  };
  const std::string grande = plugins::fs::error_demasiado_grande();
  EXPECT_EQ(grande, "file is too large to read: over 64 MiB");
  struct Caso {
    std::string nombre, error;
  };
  const Caso casos[] = {
      {"tubo.md", "not a regular file"},
      {"enlace-al-tubo.md", "not a regular file"},
      {"enchufe.md", "not a regular file"},
      {"enorme.md", grande},
      {"justo.md", grande},
  };
  // Opening a pipe for reading normally waits for a writer, and there is none here, so an action
  // that did so would hang the test instead of failing it.
  for (const Caso& c : casos)
    for (const char* accion : {"read_text_file", "read_file"}) {
      SCOPED_TRACE(c.nombre + " " + accion);
      auto r = correr(accion, {{"path", (n / c.nombre).string()}});
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, c.error);
    }
  // An ordinary note in the same folder still reads, so the refusals above are not due to the
  // folder.
  EXPECT_EQ(correr("read_text_file", {{"path", (n / "a.md").string()}}).valor, "hola");
  // Replacing a pipe or a socket is refused and leaves it as it was.
  for (const char* nombre : {"tubo.md", "enlace-al-tubo.md", "enchufe.md"}) {
    auto w = correr("write_text_file", {{"path", (n / nombre).string()}, {"data", "x"}});
    EXPECT_EQ(w.error, "not a regular file") << nombre;
  }
  // A write that replaced the entry with a new file would leave a regular file here, even if it
  // reported an error.
  EXPECT_TRUE(fs::is_fifo(n / "tubo.md"));
  EXPECT_TRUE(fs::is_socket(n / "enchufe.md"));
  // The folder lists them for what they are.
  auto lista = correr("read_dir", {{"path", n.string()}});
  // Entries are picked by name, so the order of the listing does not matter.
  for (const auto& e : lista.valor)
    if (e["name"] == "tubo.md" || e["name"] == "enchufe.md") {
      EXPECT_EQ(e["isFile"], false) << e.dump();
    }
  ::close(enchufe);
}
