// Dictation benchmark. Each target is a ratio against a baseline measured in the same run:
//  1. resampling 330 s of 48 kHz audio through the fixed-chunk wrapper, against libsoxr's own
//     one-shot call with the same settings; on two processors, and under 0.5 s;
//  2. stop-to-text of a 5 s dictation through editor_voice_stop (capture hand-over, resampling,
//     transcription), against a direct whisper_full call on the same samples and parameters,
//     with a zero-weight model of the catalog's small-q8_0 shape written at run time;
//  3. resident memory growth after the first transcription, against the model's size + 350 MB.
// Usage: bench_voz [--solo-resampleo] [--repeticiones N] [--procesadores N]
// Decoding uses one thread per processor the process may run on; the run is held to two
// processors by default, the smallest machine the app is meant for (0: no limit).
#include <sched.h>
#include <soxr.h>
#include <time.h>
#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "audio/resample.h"
#include "audio_falso.h"
#include "carpeta_temporal.h"
#include "modelo_prueba.h"
#include "stt/whisper_local.h"
#include "voice.h"
#include "voice_dependencias.h"

namespace cap = tarvo_voice_core::audio::capture;
using Reloj = std::chrono::steady_clock;

namespace {

double ms_desde(Reloj::time_point t0) {
  return std::chrono::duration<double, std::milli>(Reloj::now() - t0).count();
}

// Processor time of the whole process (every thread), in milliseconds.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string carga_del_sistema() {
  std::ifstream in("/proc/loadavg");
  std::string uno;
  in >> uno;
  return uno.empty() ? "?" : uno;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double minimo(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string linea;
  while (std::getline(in, linea))
    if (linea.rfind("VmRSS:", 0) == 0) return std::stol(linea.substr(6));
  return -1;
}

bool fijar_procesadores(int n, cpu_set_t* antes) {
  if (sched_getaffinity(0, sizeof *antes, antes) != 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  int puestos = 0;
  for (int c = 0; c < CPU_SETSIZE && puestos < n; ++c)
    if (CPU_ISSET(c, antes)) CPU_SET(c, &set), ++puestos;
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

int fallas = 0;
void informar(const char* que, bool ok, const std::string& detalle) {
  std::printf("%-5s %-40s %s\n", ok ? "OK" : "FALLA", que, detalle.c_str());
  if (!ok) ++fallas;
}

std::vector<float> voz_sintetica(size_t n, uint32_t rate, unsigned semilla) {
  std::mt19937 rng(semilla);
  std::normal_distribution<float> ruido(0.0f, 0.02f);
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    v[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1300 * t)) +
           ruido(rng);
  }
  return v;
}

void resampleo(int repeticiones) {
  cpu_set_t antes;
  const bool fijado = fijar_procesadores(2, &antes);
  const std::vector<float> audio = voz_sintetica(330 * 48000, 48000, 1);
  std::vector<double> nuestro, base;
  size_t largo_nuestro = 0, largo_base = 0;
  for (int r = 0; r < repeticiones; ++r) {
    auto t0 = Reloj::now();
    auto clip = cap::resample_to_target(audio, 48000);
    nuestro.push_back(ms_desde(t0));
    largo_nuestro = clip.ok() ? clip->samples.size() : 0;

    t0 = Reloj::now();
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
    q.passband_end = 0.95;
    soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    std::vector<float> salida(audio.size() / 3 + 1024);
    size_t odone = 0;
    soxr_oneshot(48000, 16000, 1, audio.data(), audio.size(), nullptr, salida.data(), salida.size(), &odone,
                 &io, &q, &rt);
    base.push_back(ms_desde(t0));
    largo_base = odone;
  }
  if (fijado) sched_setaffinity(0, sizeof antes, &antes);
  // The fastest run of each side is the least disturbed by other work; medians are shown beside.
  const double m = minimo(nuestro), b = minimo(base);
  std::printf(
      "resampleo 330 s @ 48 kHz%s: nuestro %.1f ms (mediana %.1f, %zu muestras), soxr_oneshot %.1f ms "
      "(mediana %.1f, %zu muestras)\n",
      fijado ? " en 2 procesadores" : "", m, mediana(nuestro), largo_nuestro, b, mediana(base), largo_base);
  char d[128];
  std::snprintf(d, sizeof d, "%.3fx (meta <= 1.10x)", m / b);
  informar("resampleo frente a soxr_oneshot", m / b <= 1.10, d);
  std::snprintf(d, sizeof d, "%.1f ms (meta < 500 ms)", m);
  informar("resampleo de 330 s", m < 500.0, d);
}

// The baseline: the same parameters as the engine, called directly on the 16 kHz samples.
std::string whisper_directo(whisper_context* ctx, const std::vector<float>& pcm) {
  whisper_state* st = whisper_init_state(ctx);
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  p.n_threads = tarvo_voice_core::stt::hilos_de_decodificacion();
  p.language = "es";
  p.translate = false;
  p.no_context = true;
  p.print_special = p.print_progress = p.print_realtime = p.print_timestamps = false;
  p.suppress_blank = true;
  std::string texto;
  if (whisper_full_with_state(ctx, st, p, pcm.data(), static_cast<int>(pcm.size())) == 0) {
    const int n = whisper_full_n_segments_from_state(st);
    for (int i = 0; i < n; ++i) texto += whisper_full_get_segment_text_from_state(st, i);
  }
  whisper_free_state(st);
  return texto;
}

void dictado(int repeticiones) {
  voz_pruebas::CarpetaTemporal tmp;
  const auto app = tmp / "com.dembo.tarvoVoice";
  const auto modelo = app / "models" / "ggml-small-q8_0.bin";
  voz_pruebas::CarpetaTemporal::escribir(app / "settings.json",
                                         R"({"model_id":"small-q8_0","language":"es"})");
  std::filesystem::create_directories(modelo.parent_path());
  auto t0 = Reloj::now();
  tarvo_voz_pruebas::escribir_modelo(modelo, tarvo_voz_pruebas::modelo_small_q8());
  const auto tam = std::filesystem::file_size(modelo);
  std::printf("modelo small-q8_0 (pesos en cero): %llu bytes, escrito en %.0f ms; %d hilos\n",
              static_cast<unsigned long long>(tam), ms_desde(t0),
              tarvo_voice_core::stt::hilos_de_decodificacion());

  auto host = std::make_shared<voz_pruebas::HostFalso>();
  auto mic = std::make_shared<voz_pruebas::DispositivoFalso>("Interno", cap::InputConfig{48000, 1});
  host->por_omision = mic;
  voice::Dependencias d;
  d.host = host;
  d.en_hilo_de_audio = voz_pruebas::en_el_acto;
  d.carpeta_voice = [&] { return std::optional<std::filesystem::path>(app); };
  voice::VoiceState estado(std::move(d));

  const std::vector<float> cinco_segundos = voz_sintetica(5 * 48000, 48000, 2);
  auto dictar = [&](double* ms) {
    if (!voice::editor_voice_start(estado, std::nullopt).es_ok()) return std::string("(no empezó)");
    mic->canal->entregar(cinco_segundos);
    const auto t = Reloj::now();
    Resultado r = voice::editor_voice_stop(estado);
    if (ms) *ms = ms_desde(t);
    return r.es_ok() ? r.valor().get<std::string>() : "(falla: " + r.error() + ")";
  };

  const long rss_antes = rss_kb();
  t0 = Reloj::now();
  const std::string primero = dictar(nullptr);
  const double primera_ms = ms_desde(t0);
  const long rss_despues = rss_kb();
  std::printf("primer dictado (carga + transcripción): %.0f ms -> \"%s\"\n", primera_ms, primero.c_str());
  const double crecimiento_mb = (rss_despues - rss_antes) / 1024.0;
  const double meta_mb = static_cast<double>(tam) / 1e6 + 350.0;
  char det[160];
  std::snprintf(det, sizeof det, "%.0f MB (meta <= %.0f MB = modelo + 350 MB)", crecimiento_mb, meta_mb);
  informar("memoria tras la primera transcripción", crecimiento_mb <= meta_mb, det);

  // The same 16 kHz samples the commands transcribe.
  auto clip = cap::resample_to_target(cinco_segundos, 48000);
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  cp.dtw_token_timestamps = false;
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(modelo.c_str(), cp);
  if (!ctx) {
    informar("carga directa del modelo", false, "whisper no lo cargó");
    return;
  }
  std::vector<double> nuestro, base, cpu_nuestro, cpu_base;
  std::string texto_directo;
  auto medir_nuestro = [&] {
    double ms = 0;
    const double c0 = cpu_ms();
    dictar(&ms);
    cpu_nuestro.push_back(cpu_ms() - c0);
    nuestro.push_back(ms);
  };
  auto medir_base = [&] {
    const double c0 = cpu_ms();
    const auto t = Reloj::now();
    texto_directo = whisper_directo(ctx, clip->samples);
    base.push_back(ms_desde(t));
    cpu_base.push_back(cpu_ms() - c0);
  };
  // The order alternates, so a load that comes and goes does not always fall on the same side.
  for (int r = 0; r < repeticiones; ++r) {
    if (r % 2 == 0)
      medir_nuestro(), medir_base();
    else
      medir_base(), medir_nuestro();
  }
  whisper_free(ctx);
  // What the commands add around whisper: ending the capture and resampling, measured alone.
  std::vector<double> propio;
  for (int r = 0; r < repeticiones; ++r) {
    voz_pruebas::HostFalso h;
    auto m2 = std::make_shared<voz_pruebas::DispositivoFalso>("Interno", cap::InputConfig{48000, 1});
    h.por_omision = m2;
    auto rec = cap::Recorder::start_with_device(h, std::nullopt, false);
    if (!rec) break;
    m2->canal->entregar(cinco_segundos);
    const auto t = Reloj::now();
    auto c = std::move(rec.value()).stop();
    propio.push_back(ms_desde(t));
    if (!c || c->samples.size() != clip->samples.size()) {
      informar("parar la captura y resamplear", false, "no dio el mismo audio que el resampleo directo");
      break;
    }
  }
  if (propio.empty()) propio.push_back(0);
  // On a machine shared with other work a single decoding varies by tens of percent, so the
  // fastest run of each side is compared (least disturbed); medians are shown beside them.
  const double m = minimo(nuestro), b = minimo(base);
  std::printf(
      "de parar a texto, 5 s: editor_voice_stop %.0f ms (mediana %.0f), whisper_full directo %.0f ms "
      "(mediana %.0f) -> \"%s\"; parar la captura y resamplear: %.1f ms\n",
      m, mediana(nuestro), b, mediana(base), texto_directo.c_str(), mediana(propio));
  // Processor time counts the work done whatever share of the machine the run got.
  std::printf(
      "tiempo de procesador por llamada: editor_voice_stop %.0f ms, whisper_full directo %.0f ms (%.3fx, "
      "medianas); carga del sistema al terminar: %s\n",
      mediana(cpu_nuestro), mediana(cpu_base), mediana(cpu_nuestro) / mediana(cpu_base),
      carga_del_sistema().c_str());
  std::snprintf(det, sizeof det, "%.3fx (meta <= 1.05x; medianas %.3fx)", m / b,
                mediana(nuestro) / mediana(base));
  informar("parar a texto frente a whisper_full", m / b <= 1.05, det);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool solo_resampleo = false;
  int repeticiones = 5;
  int procesadores = 2;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--solo-resampleo"))
      solo_resampleo = true;
    else if (!std::strcmp(argv[i], "--repeticiones") && i + 1 < argc)
      repeticiones = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--procesadores") && i + 1 < argc)
      procesadores = std::max(0, std::atoi(argv[++i]));
  }
  cpu_set_t todos;
  if (procesadores > 0) fijar_procesadores(procesadores, &todos);
  std::printf("carga del sistema al empezar: %s\n", carga_del_sistema().c_str());
  resampleo(repeticiones);
  if (!solo_resampleo) dictado(repeticiones);
  return fallas == 0 ? 0 : 1;
}
