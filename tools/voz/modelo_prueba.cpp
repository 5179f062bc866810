/*
 * Builds a whisper model file in one forward pass: magic, parameters, mel filters, vocabulary,
 * then the tensors in the order the layout gives. The caller's options fix the shape;
 * escribir_modelo chooses the few nonzero weights by tensor name and hands them over as sparse
 * maps, which are expanded and encoded row by row. Failed writes surface as exceptions, so a file
 * counts as finished only once the final close has succeeded.
 */
#include "modelo_prueba.h"

#include <ggml.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvo_voz_pruebas {

namespace m = tarvo_voice_core::stt::model_layout;

namespace {

struct Cerrar {
  void operator()(FILE* f) const { std::fclose(f); }
};

class Salida {
 public:
  explicit Salida(const std::filesystem::path& p) : f_(std::fopen(p.c_str(), "wb")) {
    if (!f_) throw std::runtime_error("no se pudo crear " + p.string());
  }
  void bytes(const void* d, size_t n) {
    if (n && std::fwrite(d, 1, n, f_.get()) != n) throw std::runtime_error("no se pudo escribir el modelo");
  }
  void i32(int32_t v) { bytes(&v, 4); }
  void u32(uint32_t v) { bytes(&v, 4); }
  void ceros(uint64_t n) {
    static const std::vector<char> z(1 << 20, 0);
    while (n > 0) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, z.size()));
      bytes(z.data(), k);
      n -= k;
    }
  }
  void cerrar() {
    // release comes first so that the destructor cannot close the file again. Closing flushes
    // buffered bytes, so a full disk may show only here; the destructor's close ignores the
    // result.
    if (std::fclose(f_.release()) != 0) throw std::runtime_error("no se pudo cerrar el modelo");
  }

 private:
  std::unique_ptr<FILE, Cerrar> f_;
};

// Sparse values of a tensor: element index -> value.
using Dispersos = std::map<uint64_t, float>;

// One row of `type` holding the given values (index within the row -> value).
std::vector<uint8_t> fila(int32_t type, int64_t n, const std::map<int64_t, float>& valores) {
  std::vector<float> f(static_cast<size_t>(n), 0.0f);
  for (auto [i, v] : valores) f[static_cast<size_t>(i)] = v;
  // n must be a whole number of blocks of the type. A q8_0 block packs 32 values in 34 bytes, so a
  // row of 64 takes 68.
  std::vector<uint8_t> out(ggml_row_size(static_cast<ggml_type>(type), n));
  if (type == m::F32) {
    std::memcpy(out.data(), f.data(), out.size());
  } else if (type == m::F16) {
    auto* h = reinterpret_cast<ggml_fp16_t*>(out.data());
    for (int64_t i = 0; i < n; ++i) h[i] = ggml_fp32_to_fp16(f[static_cast<size_t>(i)]);
  } else {
    ggml_quantize_chunk(static_cast<ggml_type>(type), f.data(), out.data(), 0, 1, n, nullptr);
  }
  return out;
}

void tensor(Salida& out, const m::TensorSpec& t, const Dispersos& valores) {
  out.i32(static_cast<int32_t>(t.ne.size()));
  out.i32(static_cast<int32_t>(t.name.size()));
  out.i32(t.type);
  for (int32_t d : t.ne) out.i32(d);
  out.bytes(t.name.data(), t.name.size());
  if (valores.empty()) {
    out.ceros(m::bytes_of(t));
    return;
  }
  const int64_t ancho = t.ne[0];
  uint64_t filas = 1;
  for (size_t i = 1; i < t.ne.size(); ++i) filas *= static_cast<uint64_t>(t.ne[i]);
  // Rows without values are all alike, so they are encoded once and repeated.
  const std::vector<uint8_t> vacia = fila(t.type, ancho, {});
  auto it = valores.begin();
  for (uint64_t r = 0; r < filas; ++r) {
    std::map<int64_t, float> en_fila;
    // The map is ordered by index, so one iterator serves all rows. With a width of 64, index 193
    // falls in row 3, below 256, and becomes column 1.
    while (it != valores.end() && it->first < (r + 1) * static_cast<uint64_t>(ancho)) {
      en_fila[static_cast<int64_t>(it->first - r * static_cast<uint64_t>(ancho))] = it->second;
      ++it;
    }
    if (en_fila.empty()) {
      out.bytes(vacia.data(), vacia.size());
    } else {
      const auto f = fila(t.type, ancho, en_fila);
      out.bytes(f.data(), f.size());
    }
  }
}

}  // namespace

OpcionesModelo modelo_chico() { return {}; }

OpcionesModelo modelo_small_q8() {
  OpcionesModelo o;
  auto& h = o.hparams;
  h.n_audio_state = h.n_text_state = 768;
  h.n_audio_head = h.n_text_head = 12;
  h.n_audio_layer = h.n_text_layer = 12;
  h.ftype = 7;  // q8_0
  return o;
}

void escribir_modelo(const std::filesystem::path& destino, const OpcionesModelo& opciones) {
  const m::Hparams& h = opciones.hparams;
  const int64_t D = h.n_text_state;
  if (h.n_vocab < 51865) throw std::runtime_error("solo modelos multilingües");

  // Special token ids of a multilingual vocabulary, as whisper.cpp numbers them.
  const int64_t n_idiomas = h.n_vocab - 51765 - 1;
  // For 51865 tokens this gives 99 languages, a shift of 1 and BEG at 50364; one more language
  // moves BEG up by one, while EOT and SOT stay put.
  const int64_t corrimiento = n_idiomas - 98;
  const int64_t EOT = 50257, SOT = 50258, ES = SOT + 1 + 3, BEG = 50363 + corrimiento;
  const int64_t HOLA = 1, MUNDO = 2;                       // vocabulary below: "!", " hola", " mundo", " "
  const int64_t TS0 = BEG, TS05 = BEG + 2, TS1 = BEG + 4;  // 0, 0.04 and 0.08 s: fits any clip

  // Each steered token gets its own direction in the embedding.
  const std::map<int64_t, int64_t> direccion = {{HOLA, 1}, {MUNDO, 2}, {EOT, 3}, {ES, 4},
                                                {TS0, 5},  {TS05, 6},  {TS1, 7}};
  // Position -> the token the step at that position must produce. The prompt is
  // <|sot|> <|es|> <|transcribe|>, so decoding starts at position 2; position 0 answers the
  // language question.
  const std::map<int64_t, int64_t> siguiente = {{0, ES},   {2, TS0},   {3, HOLA}, {4, TS05},
                                                {5, TS05}, {6, MUNDO}, {7, TS1},  {8, EOT}};
  // With the other weights zero, the state at each step is the token's embedding plus the
  // position's, and the scores come from its product with the token embeddings. At position 3,
  // after TS0, it holds 1000 in direction 1 and 50 in direction 5, so HOLA beats TS0 by 20 to 1
  // before normalisation.
  const float kPosicion = 1000.0f, kToken = 50.0f;

  Salida out(destino);
  out.u32(m::kMagic);
  for (int32_t v : {h.n_vocab, h.n_audio_ctx, h.n_audio_state, h.n_audio_head, h.n_audio_layer, h.n_text_ctx,
                    h.n_text_state, h.n_text_head, h.n_text_layer, h.n_mels, h.ftype})
    out.i32(v);
  out.i32(h.n_mels);
  out.i32(m::kNfft);
  out.ceros(static_cast<uint64_t>(h.n_mels) * m::kNfft * 4);

  // A token's place here is its id, which HOLA and MUNDO rely on; the optional space goes last so
  // that leaving it out moves neither.
  std::vector<std::string> vocab = {"!", " hola", " mundo"};
  if (opciones.con_espacio) vocab.push_back(" ");
  out.i32(static_cast<int32_t>(vocab.size()));
  for (const auto& t : vocab) {
    out.u32(static_cast<uint32_t>(t.size()));
    out.bytes(t.data(), t.size());
  }

  for (const auto& t : m::tensors(h)) {
    Dispersos v;
    if (t.name == "decoder.positional_embedding") {
      for (int64_t p = 0; p < h.n_text_ctx; ++p) {
        auto s = siguiente.find(p);
        // Positions not listed end the text. For a width of 64, position 3 sets index 3 * 64 + 1 =
        // 193 to steer to HOLA.
        const int64_t tok = s == siguiente.end() ? EOT : s->second;
        v[static_cast<uint64_t>(p * D + direccion.at(tok))] = kPosicion;
      }
    } else if (t.name == "decoder.token_embedding.weight") {
      for (auto [tok, k] : direccion) v[static_cast<uint64_t>(tok * D + k)] = kToken;
    } else if (t.name == "decoder.ln.weight") {
      // A zero gain here would wipe out the normalised state and with it the steering.
      for (int64_t i = 0; i < D; ++i) v[static_cast<uint64_t>(i)] = 1.0f;
    }
    tensor(out, t, v);
  }
  out.cerrar();
}

}  // namespace tarvo_voz_pruebas
