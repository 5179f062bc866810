/*
 * Checks how the per-user data and temporary folders follow HOME, XDG_DATA_HOME and
 * XDG_RUNTIME_DIR, with each variable put back when the test ends.
 */
#include "rutas.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Keeps one variable's value and restores it on scope exit, even after a failed check. A variable
// that was unset is unset again, not left as an empty string.
struct EntornoGuardado {
  explicit EntornoGuardado(const char* n) : nombre(n) {
    if (const char* v = std::getenv(n)) valor = v;
  }
  ~EntornoGuardado() {
    if (valor)
      setenv(nombre, valor->c_str(), 1);
    else
      unsetenv(nombre);
  }
  // Held as a pointer, so the name must outlive the guard, as a literal does.
  const char* nombre;
  std::optional<std::string> valor;
};

}  // namespace

TEST(Rutas, FoldersFollowTheEnvironment) {
  EntornoGuardado home("HOME"), datos("XDG_DATA_HOME"), runtime("XDG_RUNTIME_DIR");
  setenv("HOME", "/casa/ana", 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(rutas::datos_app(), std::filesystem::path("/casa/ana/.local/share/com.vantrelle.tarvoEditor"));
  EXPECT_EQ(rutas::temporal_usuario(), std::filesystem::path("/tmp"));

  setenv("XDG_DATA_HOME", "/datos", 1);
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(rutas::datos_voice(), std::filesystem::path("/datos/com.dembo.tarvoVoice"));
  EXPECT_EQ(rutas::temporal_usuario(), std::filesystem::path("/run/user/1000"));

  // A relative value is not trusted as a folder.
  setenv("XDG_DATA_HOME", "relativa", 1);
  EXPECT_EQ(rutas::datos_usuario(), std::filesystem::path("/casa/ana/.local/share"));
}
