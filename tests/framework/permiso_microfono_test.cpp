// Which pages the web view hands the microphone to.
#include <gtest/gtest.h>

#include <vector>

#include "puente.h"

namespace {

// The microphone (and the device names) only for the app's own pages, never a camera or the screen.
TEST(PermisoDeMicrofono, SoloParaLasPaginasPropias) {
  struct Caso {
    const char* uri;
    bool video, pantalla, permitido;
  };
  for (const Caso& c : std::vector<Caso>{
           {"tarvo://app/index.html", false, false, true},
           {"tarvo://app/", false, false, true},
           {"tarvo://app/index.html", true, false, false},
           {"tarvo://app/index.html", false, true, false},
           {"tarvo://app", false, false, false},
           {"tarvo://apple/index.html", false, false, false},
           {"https://example.com/tarvo://app/", false, false, false},
           {"about:blank", false, false, false},
           {"", false, false, false},
       })
    EXPECT_EQ(marco::permitir_microfono(c.uri, c.video, c.pantalla), c.permitido) << c.uri;
}

}  // namespace
