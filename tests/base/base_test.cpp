// The base library: strict UTF-8 and its replacement form, path components, literal text in
// path patterns, the atomic file write, and the escapes of file addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "componentes.h"
#include "escritura.h"
#include "porcentajes.h"
#include "utf8.h"

namespace {

namespace fs = std::filesystem;

TEST(Utf8, ValidoYPrefijoYReemplazo) {
  struct Caso {
    std::string bytes;
    bool valido;
    std::size_t prefijo;
    bool invalido;
    std::string reemplazo;
  };
  const std::string R = "\xEF\xBF\xBD";
  const std::vector<Caso> casos = {
      {"", true, 0, false, ""},
      {"hola ñandú €𝄞", true, 20, false, "hola ñandú €𝄞"},
      {"a\xC3", false, 1, false, "a" + R},                  // cut short by the end
      {"a\xF0\x9F\x98", false, 1, false, "a" + R},          // one maximal part, one replacement
      {"a\xFF", false, 1, true, "a" + R},                   // a lone byte that begins nothing
      {"\xC0\x80", false, 0, true, R + R},                  // overlong: no valid start
      {"\xED\xA0\x80", false, 0, true, R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", false, 0, true, R + R + R + R},  // past U+10FFFF
      {"\xE2\x82x", false, 0, true, R + "x"},               // a broken sequence before more text
      {"x\x80y", false, 1, true, "x" + R + "y"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(base::utf8::valido(c.bytes), c.valido) << c.bytes;
    bool invalido = false;
    EXPECT_EQ(base::utf8::prefijo_valido(c.bytes, invalido), c.prefijo) << c.bytes;
    EXPECT_EQ(invalido, c.invalido) << c.bytes;
    EXPECT_EQ(base::utf8::con_reemplazo(c.bytes), c.reemplazo) << c.bytes;
  }
}

TEST(Porcentajes, DecodificarYRechazar) {
  struct Caso {
    std::string texto;
    std::optional<std::string> bytes;
  };
  const std::vector<Caso> casos = {
      {"", ""},
      {"/tmp/a.md", "/tmp/a.md"},
      {"/Mis%20notas/%C3%91and%c3%ba.md", "/Mis notas/Ñandú.md"},
      {"/100%25", "/100%"},
      {"/%FF.md", "/\xFF.md"},  // not UTF-8: decoded all the same, callers check
      {"/%2F", "//"},
      {"%41%42%43", "ABC"},      // an escape at the very end
      {"/a%00b", std::nullopt},  // a NUL names no file
      {std::string("/a\0b", 4), std::nullopt},
      {"/roto%", std::nullopt},
      {"/roto%2", std::nullopt},
      {"/roto%G1", std::nullopt},
      {"/roto%%41", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(base::porcentajes::decodificar(c.texto), c.bytes) << c.texto;
  EXPECT_TRUE(base::porcentajes::empieza_sin_caso("FiLe:///x", "file:"));
  EXPECT_FALSE(base::porcentajes::empieza_sin_caso("fil", "file:"));
  EXPECT_FALSE(base::porcentajes::empieza_sin_caso("files:", "file:"));
}

TEST(Componentes, RaizPuntosYBarrasDeMas) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(base::componentes("/a//b/./c/"), (V{"/", "a", "b", "c"}));
  EXPECT_EQ(base::componentes("a/../b"), (V{"a", "..", "b"}));
  EXPECT_EQ(base::componentes("/"), (V{"/"}));
  EXPECT_EQ(base::componentes(""), V{});
  EXPECT_NE(base::componentes("/a"), base::componentes("a"));
}

TEST(Componentes, EscaparPatron) {
  EXPECT_EQ(base::escapar_patron("/n/a*b?[c]"), "/n/a[*]b[?][[]c[]]");
  EXPECT_EQ(base::escapar_patron("/n/ñ"), "/n/ñ");
}

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Carpeta {
  fs::path ruta;
  Carpeta() {
    char plantilla[] = "/tmp/tarvo-base-XXXXXX";
    ruta = mkdtemp(plantilla);
  }
  ~Carpeta() { fs::remove_all(ruta); }
  std::size_t entradas() const {
    return std::distance(fs::directory_iterator(ruta), fs::directory_iterator());
  }
};

TEST(Escritura, AtomicoReemplazaYNoDejaTemporales) {
  Carpeta c;
  const std::string destino = (c.ruta / "nota.md").string();
  ASSERT_EQ(base::escribir_atomico(destino, "uno"), 0);
  ASSERT_EQ(base::escribir_atomico(destino, std::string(1 << 20, 'x'), 0600), 0);
  EXPECT_EQ(leer(destino), std::string(1 << 20, 'x'));
  struct stat st {};
  ASSERT_EQ(::stat(destino.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(c.entradas(), 1u);
}

TEST(Escritura, AtomicoQueFallaDejaElViejo) {
  Carpeta c;
  const std::string destino = (c.ruta / "nota.md").string();
  ASSERT_EQ(base::escribir_atomico(destino, "viejo"), 0);
  // A folder where the file should be: the rename fails, nothing else changes.
  fs::create_directory(c.ruta / "carpeta");
  EXPECT_NE(base::escribir_atomico((c.ruta / "carpeta").string(), "nuevo"), 0);
  EXPECT_TRUE(fs::is_directory(c.ruta / "carpeta"));
  EXPECT_EQ(leer(destino), "viejo");
  EXPECT_EQ(c.entradas(), 2u);
  // No folder at all: the error, not a crash.
  EXPECT_EQ(base::escribir_atomico((c.ruta / "no" / "hay").string(), "x"), ENOENT);
  EXPECT_EQ(base::escribir_atomico("sin-barra", "x"), EINVAL);
}

}  // namespace
