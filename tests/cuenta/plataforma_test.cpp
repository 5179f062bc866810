/*
 * Exercises the settings that tell the app which platform addresses and public key to use. A JSON
 * text is laid over the built-in settings field by field, and a bad field falls back with a
 * warning. That text comes from an environment variable or, without it, from a file in a folder.
 * The addresses in effect then replace the built-in ones in the page's connection policy, and the
 * page can ask for the address and key.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "plataforma_ops.h"

using namespace plugins::plataforma;

namespace {

const Ajustes kFabrica{"https://plataforma.ejemplo.com", "sb_publishable_fabrica",
                       "https://archivos.ejemplo.com"};

TEST(Plataforma, SoloHttpsOLoopbackPorHttp) {
  struct Caso {
    const char* url;
    bool valida;
  };
  const Caso casos[] = {
      {"https://plataforma.ejemplo.com", true},
      {"https://plataforma.ejemplo.com:8443/base", true},
      {"HTTPS://Plataforma.Ejemplo.com", true},
      {"http://127.0.0.1:54321", true},
      {"http://127.8.9.10", true},
      {"http://localhost:3000", true},
      {"http://[::1]:3000", true},
      {"http://plataforma.ejemplo.com", false},
      {"http://127.0.0.1.ejemplo.com", false},
      {"http://128.0.0.1", false},
      {"http://localhost.ejemplo.com", false},
      {"http://10.0.0.1", false},
      {"ftp://127.0.0.1", false},
      {"https://usuario@plataforma.ejemplo.com", false},
      {"https://plataforma.ejemplo.com/?x=1", false},
      {"https://plataforma ejemplo.com", false},
      {"https://plataforma.ejemplo.com:99999", false},
      {"https://plataforma.ejemplo.com:", false},
      {"https://", false},
      {"plataforma.ejemplo.com", false},
      {"https://a.com\n", false},
  };
  for (const auto& c : casos) EXPECT_EQ(direccion_valida(c.url), c.valida) << c.url;
}

TEST(Plataforma, ElArchivoDelUsuarioTomaElLugarDeLaFabrica) {
  std::vector<std::string> avisos;
  // The closing slash of the address is dropped, and a field nobody knows, such as "otro", is
  // passed over without a warning.
  auto a = combinar(kFabrica,
                    R"({"baseDatos": "http://127.0.0.1:54321/", "clavePublica": "sb_publishable_local",
                        "otro": 1})",
                    &avisos);
  EXPECT_EQ(a.url_base_datos, "http://127.0.0.1:54321");
  EXPECT_EQ(a.clave_publica, "sb_publishable_local");
  EXPECT_TRUE(avisos.empty());
}

// The platform serves the files service too: the README's settings (an address and a key) reach
// both, while a files address of its own still wins.
TEST(Plataforma, LosArchivosSiguenALaPlataformaSinDireccionPropia) {
  struct Caso {
    const char* texto;
    const char* archivos;
  };
  // In the fourth row the platform address is itself refused, so the files address has nothing new
  // to follow. In the fifth a refused files address falls back to the built-in one, not to the
  // platform address given beside it.
  const Caso casos[] = {
      {R"({"baseDatos": "http://127.0.0.1:54321/", "clavePublica": "k"})", "http://127.0.0.1:54321"},
      {R"({"baseDatos": "http://127.0.0.1:54321", "archivos": "https://a.b"})", "https://a.b"},
      {R"({"archivos": "https://a.b"})", "https://a.b"},
      {R"({"baseDatos": "http://plataforma.ejemplo.com"})", kFabrica.url_archivos.c_str()},
      {R"({"baseDatos": "http://127.0.0.1:54321", "archivos": "ftp://a.b"})", kFabrica.url_archivos.c_str()},
      {R"({"clavePublica": "k"})", kFabrica.url_archivos.c_str()},
  };
  for (const auto& c : casos)
    EXPECT_EQ(combinar(kFabrica, c.texto, nullptr).url_archivos, c.archivos) << c.texto;
}

TEST(Plataforma, UnCampoMaloQuedaDeFabricaYLoDice) {
  struct Caso {
    const char* texto;
    size_t avisos;
  };
  // Warnings count bad fields: in the second row only the number 5 is one, as the files address is
  // good. A text that is not a JSON object gives one warning for the whole, not one for each
  // field.
  const Caso casos[] = {
      {R"({"baseDatos": "http://plataforma.ejemplo.com"})", 1},
      {R"({"baseDatos": 5, "archivos": "https://a.b"})", 1},
      {R"({"clavePublica": "con espacio"})", 1},
      {R"({"clavePublica": ""})", 1},
      {R"(["https://a.b"])", 1},
      {"no es json", 1},
  };
  for (const auto& c : casos) {
    std::vector<std::string> avisos;
    auto a = combinar(kFabrica, c.texto, &avisos);
    EXPECT_EQ(a.url_base_datos, kFabrica.url_base_datos) << c.texto;
    EXPECT_EQ(a.clave_publica, kFabrica.clave_publica) << c.texto;
    EXPECT_EQ(avisos.size(), c.avisos) << c.texto;
  }
}

TEST(Plataforma, LaVariableDeEntornoGanaAlArchivo) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  auto carpeta = std::filesystem::temp_directory_path() / ("plataforma-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  std::ofstream(carpeta / kArchivo) << R"({"baseDatos": "https://archivo.ejemplo.com"})";
  ::unsetenv(kVariable);
  // The variable is unset just above because a value inherited from the shell would win over the
  // file.
  EXPECT_EQ(cargar(kFabrica, carpeta, nullptr).url_base_datos, "https://archivo.ejemplo.com");
  ::setenv(kVariable, R"({"baseDatos": "http://localhost:9"})", 1);
  EXPECT_EQ(cargar(kFabrica, carpeta, nullptr).url_base_datos, "http://localhost:9");
  ::unsetenv(kVariable);
  // A missing folder is no error: the built-in settings stand.
  EXPECT_EQ(cargar(kFabrica, carpeta / "no-existe", nullptr).url_base_datos, kFabrica.url_base_datos);
  std::filesystem::remove_all(carpeta);
}

TEST(Plataforma, ConnectSrcSigueALosAjustes) {
  marco::Manifiesto m;
  m.csp = {{"default-src", {"'self'"}},
           {"connect-src",
            {"'self'", kFabrica.url_base_datos, "wss://plataforma.ejemplo.com", "https://tarvo.ejemplo.com",
             kFabrica.url_archivos}}};
  // Policy sources carry only scheme, host and port, so "/rest" and "/api" must not reach the
  // policy.
  Ajustes efectivos{"http://127.0.0.1:54321/rest", "k", "https://archivos.local:8443/api"};
  aplicar_a_csp(m, kFabrica, efectivos);
  // The socket entry follows the platform address, and its scheme follows too: https with wss
  // becomes http with ws. The site's entry belongs to no setting and stays in its place.
  EXPECT_EQ(m.csp[1].second,
            (std::vector<std::string>{"'self'", "http://127.0.0.1:54321", "ws://127.0.0.1:54321",
                                      "https://tarvo.ejemplo.com", "https://archivos.local:8443"}));
  EXPECT_EQ(m.csp[0].second, std::vector<std::string>{"'self'"});
}

TEST(Plataforma, LaPaginaLeeLosAjustes) {
  auto r = ejecutar(kFabrica, "ajustes");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor["url"], kFabrica.url_base_datos);
  EXPECT_EQ(r.valor["clave"], kFabrica.clave_publica);
}

}  // namespace
