// A folder window's grant as the framework's scopes see it: its own folder and nothing else.

#include "alcances.h"
#include "app_falsa.h"
#include "ventanas_linux.h"

using namespace ventanas;

TEST(VentanasPermisosMarco, NombresDeComandos) {
  // The "allow-" prefix goes, the dashes of the name become underscores, and '|' replaces ':'
  // between plugin and command.
  EXPECT_EQ(comando_de_permiso("fs:allow-read-text-file"), "fs|read_text_file");
  EXPECT_EQ(comando_de_permiso("fs:allow-lstat"), "fs|lstat");
  EXPECT_EQ(comando_de_permiso("opener:allow-open-path"), "opener|open_path");
}

TEST(VentanasPermisosMarco, CadaVentanaSoloSuCarpeta) {
  Arbol t;
  std::string otra = t.carpeta("Otra");
  std::string tercera = t.carpeta("Tercera");
  std::string enlace = t.enlace("Atajo", otra);
  t.archivo("Otra/a.md");
  t.archivo("Otra/a_files/foto.png");
  t.archivo("Tercera/b.md");
  // This link lies inside Otra but its target is in Tercera, so its text alone would pass as
  // belonging to carpeta-1.
  t.enlace("Otra/fuga.md", t.ruta("Tercera/b.md"));

  marco::Manifiesto m;
  marco::Capacidades capacidades(m);
  Ventanas v;
  AppFalsa app;
  // The first folder is granted through a link, so both the link's path and the real one have to
  // work in the cases below.
  ASSERT_EQ(permitir_carpeta(v, app, "carpeta-1", enlace), std::nullopt);
  ASSERT_EQ(permitir_carpeta(v, app, "carpeta-2", tercera), std::nullopt);
  // The grants recorded by the fake are passed on to the framework's scopes, which give the
  // answers from here on.
  for (const auto& c : app.capacidades) conceder(capacidades, c);

  struct Caso {
    const char* ventana;
    const char* comando;
    std::string ruta;
    bool permitido;
  };
  // carpeta-10 shows that labels are matched whole, not by prefix, and main that a grant stays
  // with its window. Opening with another program is limited to what lies under a folder ending in
  // _files, so the note itself is refused there.
  const Caso casos[] = {
      {"carpeta-1", "fs|read_text_file", otra + "/a.md", true},
      {"carpeta-1", "fs|write_text_file", enlace + "/nueva.md", true},
      {"carpeta-1", "fs|read_dir", otra, true},
      {"carpeta-1", "fs|read_text_file", tercera + "/b.md", false},
      {"carpeta-1", "fs|read_text_file", otra + "/../Tercera/b.md", false},
      {"carpeta-1", "fs|read_text_file", otra + "/fuga.md", false},  // a link inside that leads out
      {"carpeta-10", "fs|read_text_file", otra + "/a.md", false},
      {"carpeta-2", "fs|read_text_file", otra + "/a.md", false},
      {"carpeta-2", "fs|remove", tercera + "/b.md", true},
      {"main", "fs|read_text_file", otra + "/a.md", false},
      {"carpeta-1", "opener|open_path", otra + "/a_files/foto.png", true},
      {"carpeta-1", "opener|open_path", otra + "/a.md", false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(capacidades.en_alcance(c.ventana, c.comando, c.ruta), c.permitido)
        << c.ventana << " " << c.comando << " " << c.ruta;
  // This form asks about the command alone, without a path.
  EXPECT_TRUE(capacidades.permitido("carpeta-1", "fs|read_text_file"));
}
