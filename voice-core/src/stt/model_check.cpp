/*
 * Walks a ggml model file once, front to back, and returns the first mismatch as a Spanish
 * message. A bounded reader carries the position through the sections in file order: signature,
 * hyper-parameters, mel filters, vocabulary, tensors. The hyper-parameters are range-checked
 * before use, because they then fix the filter shape, cap the vocabulary and generate the list of
 * expected tensors that the records are compared with.
 */
#include "stt/model_check.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "stt/model_layout.h"

namespace tarvo_voice_core::stt {

namespace {

struct Cerrar {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Reader confined to the size measured before the file was opened. pos_ never passes size_, so the
// subtraction in restante() cannot wrap, and a refused read or skip leaves pos_ where it was.
class Lector {
 public:
  explicit Lector(FILE* f, uint64_t size) : f_(f), size_(size) {}
  bool i32(int32_t& v) { return bytes(&v, 4); }
  bool u32(uint32_t& v) { return bytes(&v, 4); }
  bool bytes(void* dst, uint64_t n) {
    if (n > restante()) return false;
    if (std::fread(dst, 1, n, f_) != n) return false;
    pos_ += n;
    return true;
  }
  bool saltar(uint64_t n) {
    if (n > restante()) return false;
    // Seeking beyond the end of a file can succeed, so the comparison with restante() above is
    // what detects truncated data.
    if (fseeko(f_, static_cast<off_t>(pos_ + n), SEEK_SET) != 0) return false;
    pos_ += n;
    return true;
  }
  uint64_t restante() const { return size_ - pos_; }

 private:
  FILE* f_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

bool entre(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

std::optional<std::string> check_model(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return "no es un archivo";
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return "no se pudo leer el tamaño";
  std::unique_ptr<FILE, Cerrar> f(std::fopen(path.c_str(), "rb"));
  if (!f) return "no se pudo abrir";
  Lector in(f.get(), size);

  uint32_t magic = 0;
  if (!in.u32(magic) || magic != model_layout::kMagic) return "no es un modelo whisper (firma)";

  model_layout::Hparams h;
  // The list follows the order of the fields in the file and must not be rearranged.
  for (int32_t* v : {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer,
                     &h.n_text_ctx, &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype}) {
    if (!in.i32(*v)) return "encabezado incompleto";
  }
  // Every whisper model has one of these shapes; anything else is damage or another format.
  if (!entre(h.n_vocab, 51864, 51866) || h.n_audio_ctx != 1500 || h.n_text_ctx != 448 ||
      !entre(h.n_audio_state, 1, 8192) || h.n_text_state != h.n_audio_state ||
      !entre(h.n_audio_head, 1, 128) || !entre(h.n_text_head, 1, 128) ||
      h.n_audio_state % h.n_audio_head != 0 || h.n_text_state % h.n_text_head != 0 ||
      !entre(h.n_audio_layer, 1, 64) || !entre(h.n_text_layer, 1, 64) ||
      (h.n_mels != 80 && h.n_mels != 128) || !entre(h.ftype, 0, 100'000))
    return "parámetros del modelo fuera de rango";
  // ftype was held to 0 or more above, so the remainder weight_type takes is never negative.
  if (model_layout::weight_type(h.ftype) < 0) return "tipo de pesos no admitido";

  int32_t n_mel = 0, n_fft = 0;
  if (!in.i32(n_mel) || !in.i32(n_fft)) return "filtros incompletos";
  if (n_mel != h.n_mels || n_fft != model_layout::kNfft) return "filtros con otra forma";
  // With 80 mels, 80 x 201 four-byte values skip 64,320 bytes.
  if (!in.saltar(static_cast<uint64_t>(n_mel) * static_cast<uint64_t>(n_fft) * 4))
    return "filtros incompletos";

  int32_t n_tokens = 0;
  if (!in.i32(n_tokens) || !entre(n_tokens, 1, h.n_vocab)) return "vocabulario inválido";
  bool hay_blanco = false;
  for (int32_t i = 0; i < n_tokens; ++i) {
    uint32_t len = 0;
    if (!in.u32(len) || len > 1024) return "vocabulario inválido";
    // Only one-byte tokens are read, to look for the lone space; others are skipped unread, and an
    // empty token passes as a skip of zero bytes.
    if (len == 1) {
      char c = 0;
      if (!in.bytes(&c, 1)) return "vocabulario incompleto";
      hay_blanco = hay_blanco || c == ' ';
    } else if (!in.saltar(len)) {
      return "vocabulario incompleto";
    }
  }
  // whisper.cpp looks this token up on every decoding and throws when it is missing.
  if (!hay_blanco) return "al vocabulario le falta el espacio";

  // Keyed by name, so the file may hold its tensors in any order.
  std::map<std::string, model_layout::TensorSpec> esperados;
  for (auto& t : model_layout::tensors(h)) esperados.emplace(t.name, t);
  std::set<std::string> vistos;
  // Bytes left after the last tensor are parsed as one more record, so trailing data is refused
  // too.
  while (in.restante() > 0) {
    int32_t n_dims = 0, name_len = 0, ttype = 0;
    if (!in.i32(n_dims) || !in.i32(name_len) || !in.i32(ttype)) return "tensor incompleto";
    if (!entre(n_dims, 1, 3) || !entre(name_len, 1, 256)) return "tensor inválido";
    std::vector<int32_t> ne(static_cast<size_t>(n_dims));
    for (auto& d : ne)
      if (!in.i32(d)) return "tensor incompleto";
    std::string name(static_cast<size_t>(name_len), '\0');
    if (!in.bytes(name.data(), name.size())) return "tensor incompleto";
    auto it = esperados.find(name);
    if (it == esperados.end()) return "tensor desconocido: " + name;
    // With unknown and repeated names refused, comparing the two counts at the end is enough to
    // find a missing tensor.
    if (!vistos.insert(name).second) return "tensor repetido: " + name;
    const model_layout::TensorSpec& e = it->second;
    // Comparing the vectors also compares the number of dimensions: {64} differs from {1, 64}.
    if (ne != e.ne || ttype != e.type) return "tensor con otra forma: " + name;
    if (!in.saltar(model_layout::bytes_of(e))) return "archivo truncado en " + name;
  }
  if (vistos.size() != esperados.size()) return "faltan tensores";
  return std::nullopt;
}

}  // namespace tarvo_voice_core::stt
