// Command-line file addresses that name another machine are recognised before GIO drops their host.
#include "urls_archivo.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlsArchivo, SoloElEquipoPropio) {
  struct Caso {
    const char* arg;
    bool ajena;
  };
  for (const Caso& c :
       {Caso{"file:///home/ana/Plan.md", false}, Caso{"file://localhost/home/ana/Plan.md", false},
        Caso{"FILE://LocalHost/home/ana/Plan.md", false}, Caso{"/home/ana/Plan.md", false},
        Caso{"Plan.md", false}, Caso{"file://servidor/etc/passwd", true},
        Caso{"File://Servidor/etc/passwd", true}, Caso{"file://localhost.evil/x.md", true},
        Caso{"file://127.0.0.1/x.md", true}, Caso{"file://otro", true}, Caso{"file:/x.md", false}})
    EXPECT_EQ(marco::url_de_archivo_ajena(c.arg), c.ajena) << c.arg;
}

}  // namespace
