// tarvo-modelo-prueba DESTINO [chico|small-q8]
// Writes a model that decodes any audio as "hola mundo" (see modelo_prueba.h). Used by the
// end-to-end dictation test and the benchmark, and by hand to try dictation on Linux.
#include <cstdio>
#include <exception>
#include <string>

#include "modelo_prueba.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "uso: %s DESTINO [chico|small-q8]\n", argv[0]);
    return 2;
  }
  const std::string forma = argc == 3 ? argv[2] : "chico";
  if (forma != "chico" && forma != "small-q8") {
    std::fprintf(stderr, "forma desconocida: %s\n", forma.c_str());
    return 2;
  }
  try {
    tarvo_voz_pruebas::escribir_modelo(
        argv[1], forma == "chico" ? tarvo_voz_pruebas::modelo_chico() : tarvo_voz_pruebas::modelo_small_q8());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
