/*
 * Loads a whisper.cpp model and turns audio clips into text on the processor. Loading screens the
 * file first, then creates a context without a decoding state; each transcription creates its own
 * state, runs the decoder on it and joins the segments it leaves there. Copies of the engine share
 * the context, which is released with its last owner. Failures reported by whisper.cpp, and
 * exceptions thrown while it loads or decodes, come back as error results.
 */
#include "stt/whisper_local.h"

#include <sched.h>
#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "stt/model_check.h"
#include "unicode_text.h"
#include "utf8.h"

namespace tarvo_voice_core::stt {

namespace {

// whisper.cpp writes dozens of lines per load on standard error; the app keeps it quiet.
void sin_registro(ggml_log_level, const char*, void*) {}

// The log callback is global to whisper.cpp, so it is installed once per process, even if several
// threads load models together.
void silenciar_whisper() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(sin_registro, nullptr); });
}

// Frees the state on every way out of a transcription, early error returns included.
struct LiberarEstado {
  void operator()(whisper_state* s) const { whisper_free_state(s); }
};

}  // namespace

// The library takes a C string, so "es" followed by a NUL and more text would otherwise pass as
// "es".
bool idioma_conocido(const std::string& idioma) {
  // A NUL would cut the code short.
  return std::memchr(idioma.data(), '\0', idioma.size()) == nullptr && whisper_lang_id(idioma.c_str()) >= 0;
}

// A count of 0 is treated as unknown: 0 gives 4, 2 gives 2 and 16 gives 8.
int hilos_para(std::optional<unsigned> disponibles) {
  if (!disponibles || *disponibles == 0) return 4;
  return static_cast<int>(std::min(*disponibles, 8u));
}

// Counts the processors in the affinity mask rather than those installed, so a process pinned to
// two of them decodes with two threads.
int hilos_de_decodificacion() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return hilos_para(std::nullopt);
  return hilos_para(static_cast<unsigned>(CPU_COUNT(&set)));
}

// The order matters: the structural check must come before whisper.cpp opens the file, since an
// abort could not be caught below, and logging is silenced before the first load.
Result<WhisperLocal> WhisperLocal::load(const std::filesystem::path& model_path, const std::string& name) {
  const std::string ruta = model_path.string();
  if (!base::utf8::valido(ruta)) return CoreError::model("ruta de modelo inválida");
  // Damaged or foreign files can abort whisper.cpp itself; they are refused here first.
  if (auto motivo = check_model(model_path))
    return CoreError::model("no se pudo cargar el modelo: " + *motivo);

  silenciar_whisper();
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  cp.gpu_device = 0;
  cp.dtw_token_timestamps = false;
  cp.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  cp.dtw_n_top = -1;
  cp.dtw_aheads = {0, nullptr};
  cp.dtw_mem_size = 134217728;

  whisper_context* ctx = nullptr;
  try {
    // The context comes without a state because transcribe() makes one per call; a default state
    // here would only take memory.
    ctx = whisper_init_from_file_with_params_no_state(ruta.c_str(), cp);
  } catch (const std::exception& e) {
    return CoreError::model(std::string("no se pudo cargar el modelo: ") + e.what());
  } catch (...) {
    return CoreError::model("no se pudo cargar el modelo: error interno de whisper");
  }
  if (!ctx) return CoreError::model("no se pudo cargar el modelo: whisper rechazó el archivo");
  // whisper_free becomes the deleter, so no other code may free this context.
  return WhisperLocal(name, std::shared_ptr<whisper_context>(ctx, whisper_free));
}

Result<Transcript> WhisperLocal::transcribe(const AudioClip& clip,
                                            const std::optional<std::string>& language) const {
  // There is no resampling here; the caller must convert the clip beforehand.
  if (clip.sample_rate != kTargetRate)
    return CoreError::transcription("whisper requiere 16 kHz, llegó " + std::to_string(clip.sample_rate) +
                                    " Hz");
  const auto inicio = std::chrono::steady_clock::now();
  // This local owner keeps the context alive for the whole call. It is declared before the state,
  // so the state is freed first.
  std::shared_ptr<whisper_context> ctx = context_;

  try {
    std::unique_ptr<whisper_state, LiberarEstado> state(whisper_init_state(ctx.get()));
    if (!state)
      return CoreError::transcription("no se pudo crear el estado: whisper no pudo reservar memoria");

    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.strategy = WHISPER_SAMPLING_GREEDY;
    p.greedy.best_of = 1;
    p.n_threads = hilos_de_decodificacion();
    // Only a pointer is stored, so the language string must outlive the decoding call; null asks
    // for automatic detection.
    p.language = language ? language->c_str() : nullptr;
    p.translate = false;
    // Text decoded earlier is not used as a prompt.
    p.no_context = true;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.suppress_blank = true;

    if (clip.samples.empty()) return CoreError::transcription("falló la transcripción: audio vacío");
    // whisper.cpp reads out of bounds or fails oddly on clips under 100 ms.
    if (clip.samples.size() < kMinSamples)
      return CoreError::transcription("falló la transcripción: audio muy corto");
    if (language) {
      // An unknown code would be decoded with a wrong prompt and reported as success.
      if (!idioma_conocido(*language))
        return CoreError::transcription("falló la transcripción: idioma desconocido " + *language);
    }
    // The library takes the sample count as an int; this bound must come before the cast below.
    if (clip.samples.size() > static_cast<size_t>(INT32_MAX))
      return CoreError::transcription("falló la transcripción: audio demasiado largo");

    const int rc = whisper_full_with_state(ctx.get(), state.get(), p, clip.samples.data(),
                                           static_cast<int>(clip.samples.size()));
    if (rc != 0) return CoreError::transcription("falló la transcripción: código " + std::to_string(rc));

    std::string texto_unido;
    const int n = whisper_full_n_segments_from_state(state.get());
    for (int i = 0; i < n; ++i) {
      if (i < 0 || i >= whisper_full_n_segments_from_state(state.get()))
        return CoreError::transcription("segmento " + std::to_string(i) + " inexistente");
      const char* s = whisper_full_get_segment_text_from_state(state.get(), i);
      if (!s) return CoreError::transcription("segmento " + std::to_string(i) + " ilegible: sin texto");
      // Bytes that are not valid UTF-8 are replaced here, because trim() expects valid text.
      texto_unido += base::utf8::con_reemplazo(s);
    }

    Transcript t;
    t.text = text::trim(texto_unido);
    t.engine_name = "whisper-local/" + name_;
    // The time includes creating the state, and a steady clock keeps it unaffected by changes to
    // the system time.
    t.elapsed_ms = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio)
            .count());
    // Samples over rate: 24,000 samples at 16 kHz are 1.5 seconds.
    t.audio_seconds = static_cast<float>(clip.samples.size()) / static_cast<float>(kTargetRate);
    return t;
  } catch (const std::exception& e) {
    return CoreError::transcription(std::string("falló la transcripción: ") + e.what());
  } catch (...) {
    return CoreError::transcription("falló la transcripción: error interno de whisper");
  }
}

}  // namespace tarvo_voice_core::stt
