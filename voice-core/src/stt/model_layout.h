#pragma once
// The layout of a whisper model file in the legacy ggml format that whisper.cpp 1.9.1 reads:
// magic, hyper-parameters, mel filters, vocabulary, then named tensors until the end of file.
// Shared by the structural check and by the writer of test models.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_voice_core::stt::model_layout {

inline constexpr uint32_t kMagic = 0x67676d6c;  // "ggml"
inline constexpr int32_t kNfft = 201;           // bins of whisper's 400-point FFT

struct Hparams {
  int32_t n_vocab = 51865;
  int32_t n_audio_ctx = 1500;
  int32_t n_audio_state = 64;
  int32_t n_audio_head = 1;
  int32_t n_audio_layer = 1;
  int32_t n_text_ctx = 448;
  int32_t n_text_state = 64;
  int32_t n_text_head = 1;
  int32_t n_text_layer = 1;
  int32_t n_mels = 80;
  int32_t ftype = 1;  // 1 = f16; quantised types as ggml numbers them; plus 1000 x quantisation version
};

// ggml type numbers used in model files.
enum Type : int32_t { F32 = 0, F16 = 1, Q4_0 = 2, Q4_1 = 3, Q5_0 = 6, Q5_1 = 7, Q8_0 = 8 };

struct TensorSpec {
  std::string name;
  std::vector<int32_t> ne;  // ggml order: ne[0] is the contiguous dimension
  int32_t type;
};

// The ggml type of the big matrices for a file type, or -1 when whisper.cpp cannot run it
// (all-f32 models abort in the encoder; unknown values abort in ggml).
int32_t weight_type(int32_t ftype);

// Every tensor the model must hold, in the order whisper.cpp's converter writes them.
std::vector<TensorSpec> tensors(const Hparams& h);

// Bytes of a tensor's data.
uint64_t bytes_of(const TensorSpec& t);

}  // namespace tarvo_voice_core::stt::model_layout
