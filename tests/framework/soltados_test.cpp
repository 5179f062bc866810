// The paths taken from the address list of a drop from the file manager.
#include "soltados.h"

#include <gtest/gtest.h>

namespace {

using V = std::vector<std::string>;

TEST(Soltados, SoloArchivosDeEsteEquipo) {
  struct Caso {
    std::string lista;
    V rutas;
  };
  // An address gives a path when its host is empty or localhost, in any case. Escapes are decoded,
  // ".." is resolved, and a query or fragment is cut off. An encoded NUL or a broken escape drops
  // that entry alone.
  const Caso casos[] = {
      {"file:///home/ana/Plan.md\r\nfile:///home/ana/foto%201.png\r\n",
       {"/home/ana/Plan.md", "/home/ana/foto 1.png"}},
      {"# comentario\nfile://localhost/tmp/a.txt\n", {"/tmp/a.txt"}},
      {"FILE://LocalHost/tmp/%C3%B1and%C3%BA.docx", {"/tmp/ñandú.docx"}},
      {"file://servidor/etc/passwd\nfile:///tmp/b.txt", {"/tmp/b.txt"}},
      {"https://example.com/a.pdf\nfile:///tmp/c.pdf", {"/tmp/c.pdf"}},
      {"file:///tmp/a%00b.txt\nfile:///tmp/d.txt", {"/tmp/d.txt"}},
      {"file:///tmp/roto%2", {}},
      {"file:///tmp/../etc/x", {"/etc/x"}},
      {"file:///", {}},
      {"file://", {}},
      {"", {}},
      {"file:///tmp/e.txt?x=1#y", {"/tmp/e.txt"}},
  };
  for (const auto& c : casos) EXPECT_EQ(marco::rutas_soltadas(c.lista), c.rutas) << c.lista;
}

TEST(Soltados, UnNulEnLaListaNoCorta) {
  // The length is given because the text holds a NUL: 18 + 1 + 18 = 37 bytes. The second line
  // starts with that NUL, so it yields no path.
  std::string lista("file:///tmp/a.txt\n\0file:///tmp/b.txt\n", 37);
  EXPECT_EQ(marco::rutas_soltadas(lista), (V{"/tmp/a.txt"}));
}

}  // namespace
