// The start of a launch note, read before the page loads, and the script that hands it over.
#include "primera_nota.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace ventanas;
namespace fs = std::filesystem;

namespace {

struct Carpeta {
  fs::path ruta;
  Carpeta() {
    char plantilla[] = "/tmp/primera-nota-XXXXXX";
    ruta = mkdtemp(plantilla);
  }
  ~Carpeta() { fs::remove_all(ruta); }
  std::string escribir(const std::string& nombre, const std::string& texto) const {
    std::ofstream(ruta / nombre, std::ios::binary) << texto;
    return (ruta / nombre).string();
  }
};

}  // namespace

TEST(PrimeraNota, UnaNotaCortaEnteraConSusLineas) {
  Carpeta c;
  auto n = leer_primera_nota(c.escribir("Plan.md", "# Plan\nuno\n"));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->texto, "# Plan\nuno\n");
  EXPECT_EQ(n->lineas, 3);
  auto t = leer_primera_nota(c.escribir("Otra.TXT", "sin salto"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->texto, "sin salto");
  EXPECT_EQ(t->lineas, 1);
}

TEST(PrimeraNota, UnaNotaLargaDaSuInicioEnLineasEnterasYCuentaTodas) {
  Carpeta c;
  std::string texto;
  for (int i = 0; i < 20000; i++) texto += "Línea " + std::to_string(i) + " con algo de texto\n";
  auto n = leer_primera_nota(c.escribir("Grande.md", texto));
  ASSERT_TRUE(n);
  EXPECT_LE(n->texto.size(), kPrimeraNotaMaxima);
  EXPECT_GT(n->texto.size(), kPrimeraNotaMaxima / 2);
  EXPECT_EQ(texto.compare(0, n->texto.size() + 1, n->texto + "\n"), 0);  // ends where a line ends
  EXPECT_EQ(n->lineas, 20001);
}

TEST(PrimeraNota, NadaParaLoQueNoEsUnaNotaLegible) {
  Carpeta c;
  EXPECT_FALSE(leer_primera_nota(c.escribir("foto.png", "x\n")));
  EXPECT_FALSE(leer_primera_nota(c.escribir("rota.md", "a\xff\xfe\n")));
  EXPECT_FALSE(leer_primera_nota((c.ruta / "falta.md").string()));
  EXPECT_FALSE(leer_primera_nota(c.ruta.string() + "/"));
  EXPECT_FALSE(leer_primera_nota(std::string("/tmp/a\0b.md", 11)));
  // A pipe named like a note is not read (nor waited on).
  const std::string tubo = (c.ruta / "tubo.md").string();
  ASSERT_EQ(mkfifo(tubo.c_str(), 0600), 0);
  EXPECT_FALSE(leer_primera_nota(tubo));
  // One line longer than the part handed over: no first screen rather than a cut line.
  EXPECT_FALSE(leer_primera_nota(c.escribir("linea.md", std::string(kPrimeraNotaMaxima + 10, 'a') + "\nb")));
}

TEST(PrimeraNota, ElScriptLlevaLosValoresComoDatos) {
  PrimeraNota n{"\"); alert(1); //\n</script>\u2028ñ", 2};
  const std::string s = script_primera_nota("/home/ana/Notas/a\"b.md", n);
  EXPECT_EQ(s.rfind("window.__TARVO_PRIMERA__ = Object.freeze(", 0), 0u);
  for (unsigned char ch : s) EXPECT_LT(ch, 0x80);
  EXPECT_NE(s.find(R"("texto":"\"); alert(1); //\n</script>\u2028\u00f1")"), std::string::npos);
  EXPECT_NE(s.find(R"("ruta":"/home/ana/Notas/a\"b.md")"), std::string::npos);
  EXPECT_NE(s.find(R"("lineas":2)"), std::string::npos);
}
