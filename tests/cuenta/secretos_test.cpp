/*
 * Exercises a store that keeps the session's secrets in a system service and falls back to the
 * process's memory when that service stops answering. The tests drive it through ejecutar over a
 * fake service whose data, failure switch and call counter live outside the store, so they outlast
 * it. A second store over the same data stands for the next start of the app.
 */
#include "secretos.h"

#include <gtest/gtest.h>

using namespace plugins::secretos;

namespace {

// A Secret Service in a map, which may stop answering.
struct Falso : Servicio {
  // These three point into a Banco, which must outlive the stores using this fake.
  std::map<std::string, std::string>* datos;
  bool* caido;
  int* llamadas;
  // The outer optional tells whether the service answered, the inner one whether it has the key.
  // An outer nullopt is a failure; a missing key is an answer.
  std::optional<std::optional<std::string>> leer(const std::string& c) override {
    // Counted before the failure check, so a call that gets no answer counts as well.
    ++*llamadas;
    if (*caido) return std::nullopt;
    auto it = datos->find(c);
    // Both branches build the inner optional, so a missing key returns a full outer one holding an
    // empty inner one.
    return it == datos->end() ? std::optional<std::string>{} : std::optional<std::string>{it->second};
  }
  bool guardar(const std::string& c, const std::string& v) override {
    ++*llamadas;
    if (*caido) return false;
    (*datos)[c] = v;
    return true;
  }
  bool borrar(const std::string& c) override {
    ++*llamadas;
    if (*caido) return false;
    datos->erase(c);
    // Deleting a key that is not there succeeds too.
    return true;
  }
};

// The state behind the fakes. Each call to servicio() gives a new fake over the same data, as two
// runs of the app see the same service.
struct Banco {
  std::map<std::string, std::string> datos;
  bool caido = false;
  int llamadas = 0;
  std::unique_ptr<Servicio> servicio() {
    auto f = std::make_unique<Falso>();
    f->datos = &datos;
    f->caido = &caido;
    f->llamadas = &llamadas;
    return f;
  }
};

const nlohmann::json kClave = {{"clave", "qz_auth_session"}};

TEST(Secretos, GuardaEnElServicioYLoLeeOtraEjecucion) {
  Banco banco;
  {
    Almacen a(banco.servicio());
    ASSERT_TRUE(
        ejecutar(a, "guardar", {{"clave", "qz_auth_session"}, {"valor", "{\"refresh_token\":\"r\"}"}}).ok);
    EXPECT_FALSE(a.en_memoria());
  }
  EXPECT_EQ(banco.datos["qz_auth_session"], "{\"refresh_token\":\"r\"}");
  Almacen otra(banco.servicio());
  EXPECT_EQ(ejecutar(otra, "leer", kClave).valor, "{\"refresh_token\":\"r\"}");
  int antes = banco.llamadas;
  EXPECT_EQ(ejecutar(otra, "leer", kClave).valor, "{\"refresh_token\":\"r\"}");
  EXPECT_EQ(banco.llamadas, antes) << "the second read comes from the copy";
  ASSERT_TRUE(ejecutar(otra, "borrar", kClave).ok);
  EXPECT_TRUE(ejecutar(otra, "leer", kClave).valor.is_null());
  EXPECT_EQ(banco.datos.count("qz_auth_session"), 0u);
}

TEST(Secretos, SinServicioLaSesionDuraMientrasLaAppCorre) {
  Banco banco;
  banco.caido = true;
  Almacen a(banco.servicio());
  // The first unanswered read is what moves the store to memory; the page just sees no value.
  EXPECT_TRUE(ejecutar(a, "leer", kClave).valor.is_null());
  EXPECT_TRUE(a.en_memoria());
  ASSERT_TRUE(ejecutar(a, "guardar", {{"clave", "qz_auth_session"}, {"valor", "v"}}).ok);
  EXPECT_EQ(ejecutar(a, "leer", kClave).valor, "v");
  // The service comes back, yet the store does not return to it: the counter stays still during
  // the next save.
  banco.caido = false;
  int antes = banco.llamadas;
  ASSERT_TRUE(ejecutar(a, "guardar", {{"clave", "qz_auth_session-code-verifier"}, {"valor", "w"}}).ok);
  EXPECT_EQ(banco.llamadas, antes) << "once in memory, the service is left alone for the run";
  EXPECT_TRUE(banco.datos.empty());
  // Neither value reached the service, so the next run starts signed out.
  Almacen siguiente(banco.servicio());
  EXPECT_TRUE(ejecutar(siguiente, "leer", kClave).valor.is_null());
}

TEST(Secretos, UnServicioQueFallaAlGuardarDejaElValorEnMemoria) {
  Banco banco;
  Almacen a(banco.servicio());
  // This read is answered, with no value, so the store still relies on the service when the save
  // below fails.
  EXPECT_TRUE(ejecutar(a, "leer", kClave).valor.is_null());
  banco.caido = true;
  ASSERT_TRUE(ejecutar(a, "guardar", {{"clave", "qz_auth_session"}, {"valor", "v"}}).ok);
  EXPECT_TRUE(a.en_memoria());
  EXPECT_EQ(ejecutar(a, "leer", kClave).valor, "v");
}

TEST(Secretos, UnBorradoQueElServicioNoHaceFallaYLaEjecucionYaNoLoLee) {
  Banco banco;
  {
    Almacen a(banco.servicio());
    ASSERT_TRUE(ejecutar(a, "guardar", {{"clave", "qz_auth_session"}, {"valor", "v"}}).ok);
    banco.caido = true;
    EXPECT_FALSE(ejecutar(a, "borrar", kClave).ok) << "the next start would sign in with it again";
    EXPECT_TRUE(ejecutar(a, "leer", kClave).valor.is_null()) << "signed out for the rest of this run";
    EXPECT_EQ(banco.datos["qz_auth_session"], "v");
    banco.caido = false;
    // The value had been saved in the service, so the delete must go there although the store now
    // works from memory.
    EXPECT_TRUE(ejecutar(a, "borrar", kClave).ok) << "asked again once it answers, though in memory";
    EXPECT_EQ(banco.datos.count("qz_auth_session"), 0u);
  }
  {
    // A value read from the service in this run is just as much the service's to forget.
    banco.datos["qz_auth_session"] = "w";
    Almacen a(banco.servicio());
    EXPECT_EQ(ejecutar(a, "leer", kClave).valor, "w");
    banco.caido = true;
    // This store only read the value and never saved it, yet its delete may not report success
    // either.
    EXPECT_FALSE(ejecutar(a, "borrar", kClave).ok);
  }
  // Kept to memory from the start: the service never held this run's sign-in.
  Almacen sin(banco.servicio());
  // The service is still down from the block above, so this store works from memory from its first
  // read, and its delete succeeds without the service.
  EXPECT_TRUE(ejecutar(sin, "leer", kClave).valor.is_null());
  ASSERT_TRUE(ejecutar(sin, "guardar", {{"clave", "qz_auth_session"}, {"valor", "x"}}).ok);
  EXPECT_TRUE(ejecutar(sin, "borrar", kClave).ok);
  EXPECT_TRUE(ejecutar(sin, "leer", kClave).valor.is_null());
}

TEST(Secretos, SoloLasClavesDeLaSesionYValoresAcotados) {
  Banco banco;
  Almacen a(banco.servicio());
  // One row for each kind of refusal: a key outside the session's, a key that is not text,
  // arguments that are not an object, a missing value, a value of 307200 bytes, an unknown key on
  // saving, and an unknown action.
  const std::pair<const char*, nlohmann::json> rechazos[] = {
      {"leer", {{"clave", "tarvo_editor_session"}}},
      {"leer", {{"clave", 5}}},
      {"leer", nlohmann::json::array()},
      {"guardar", {{"clave", "qz_auth_session"}}},
      {"guardar", {{"clave", "qz_auth_session"}, {"valor", std::string(300 * 1024, 'x')}}},
      {"guardar", {{"clave", "otra"}, {"valor", "v"}}},
      {"listar", kClave},
  };
  for (const auto& [accion, args] : rechazos) EXPECT_FALSE(ejecutar(a, accion, args).ok) << accion << args;
  EXPECT_TRUE(banco.datos.empty());
}

}  // namespace
