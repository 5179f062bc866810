#pragma once
// Writes whisper model files for tests and benchmarks. The weights are zero except a few that
// are wired by hand: the decoder's position embedding steers each decoding step to a fixed
// next token, so any audio decodes to the segments " hola" and " mundo" (joined: "hola mundo"),
// and language detection answers "es". Any model shape can be written this way; a zero-weight
// model of a real shape costs what the real model costs to load and to run.

#include <filesystem>

#include "stt/model_layout.h"

namespace tarvo_voz_pruebas {

struct OpcionesModelo {
  tarvo_voice_core::stt::model_layout::Hparams hparams;  // default: a tiny model (64 wide, one layer)
  bool con_espacio = true;                               // whisper.cpp needs the " " token in the vocabulary
};

// The tiny test model (about 7.5 MB, written in a fraction of a second).
OpcionesModelo modelo_chico();
// The shape of the catalog's "small-q8_0" model, quantised q8_0 (about 264 MB).
OpcionesModelo modelo_small_q8();

// Writes the file; throws std::runtime_error when it cannot.
void escribir_modelo(const std::filesystem::path& destino, const OpcionesModelo& opciones);

}  // namespace tarvo_voz_pruebas
