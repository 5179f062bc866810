/*
 * Derives from the hyper-parameters the name, shape and type of each tensor, and from a shape and
 * type its size in bytes. One type, chosen from the file type, serves the large matrices; norms,
 * biases and positional embeddings stay F32 and convolution kernels F16. Names and shapes must
 * match the file exactly, since the structural check compares them literally.
 */
#include "stt/model_layout.h"

#include <ggml.h>

namespace tarvo_voice_core::stt::model_layout {

int32_t weight_type(int32_t ftype) {
  // The remainder drops the quantisation version: 2007 gives 7, hence Q8_0. File types and tensor
  // types are numbered differently: file type 8 means Q5_0, whose tensor number is 6.
  switch (ftype % 1000) {
    case 1:
      return F16;
    case 2:
      return Q4_0;
    case 3:
      return Q4_1;
    case 7:
      return Q8_0;
    case 8:
      return Q5_0;
    case 9:
      return Q5_1;
    default:
      return -1;
  }
}

std::vector<TensorSpec> tensors(const Hparams& h) {
  const int32_t D = h.n_audio_state;
  const int32_t w = weight_type(h.ftype);
  const int32_t conv = F16;
  std::vector<TensorSpec> t;
  auto add = [&](std::string name, std::vector<int32_t> ne, int32_t type) {
    t.push_back({std::move(name), std::move(ne), type});
  };
  // Adds 15 tensors, or 24 with cross-attention. One encoder and one decoder layer plus the 11
  // tensors outside the blocks make 50.
  auto bloque = [&](const std::string& p, bool cruzada) {
    add(p + ".mlp_ln.weight", {D}, F32);
    add(p + ".mlp_ln.bias", {D}, F32);
    add(p + ".mlp.0.weight", {D, 4 * D}, w);
    add(p + ".mlp.0.bias", {4 * D}, F32);
    add(p + ".mlp.2.weight", {4 * D, D}, w);
    add(p + ".mlp.2.bias", {D}, F32);
    add(p + ".attn_ln.weight", {D}, F32);
    add(p + ".attn_ln.bias", {D}, F32);
    for (const char* a : {"attn", "cross_attn"}) {
      if (std::string(a) == "cross_attn") {
        if (!cruzada) break;
        add(p + ".cross_attn_ln.weight", {D}, F32);
        add(p + ".cross_attn_ln.bias", {D}, F32);
      }
      const std::string q = p + "." + a;
      add(q + ".query.weight", {D, D}, w);
      add(q + ".query.bias", {D}, F32);
      // The key projection is the only one of the four without a bias.
      add(q + ".key.weight", {D, D}, w);
      add(q + ".value.weight", {D, D}, w);
      add(q + ".value.bias", {D}, F32);
      add(q + ".out.weight", {D, D}, w);
      add(q + ".out.bias", {D}, F32);
    }
  };
  add("encoder.positional_embedding", {D, h.n_audio_ctx}, F32);
  add("encoder.conv1.weight", {3, h.n_mels, D}, conv);
  add("encoder.conv1.bias", {1, D}, F32);
  add("encoder.conv2.weight", {3, D, D}, conv);
  add("encoder.conv2.bias", {1, D}, F32);
  add("encoder.ln_post.weight", {D}, F32);
  add("encoder.ln_post.bias", {D}, F32);
  for (int i = 0; i < h.n_audio_layer; ++i) bloque("encoder.blocks." + std::to_string(i), false);
  add("decoder.positional_embedding", {D, h.n_text_ctx}, F32);
  add("decoder.token_embedding.weight", {D, h.n_vocab}, w);
  add("decoder.ln.weight", {D}, F32);
  add("decoder.ln.bias", {D}, F32);
  for (int i = 0; i < h.n_text_layer; ++i) bloque("decoder.blocks." + std::to_string(i), true);
  return t;
}

// Multiplies the rows by the size of one row, because quantised types have no whole byte size per
// element. An F16 tensor {3, 80, 64} has 80 x 64 = 5,120 rows of 6 bytes, 30,720 in all.
uint64_t bytes_of(const TensorSpec& t) {
  uint64_t filas = 1;
  for (size_t i = 1; i < t.ne.size(); ++i) filas *= static_cast<uint64_t>(t.ne[i]);
  return filas * ggml_row_size(static_cast<ggml_type>(t.type), t.ne[0]);
}

}  // namespace tarvo_voice_core::stt::model_layout
