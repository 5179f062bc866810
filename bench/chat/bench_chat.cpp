// Chat round trip with a fake codex that answers at once: the time the chat adds around the tool
// (p50 over 50 questions, against the same two tool runs started bare), and the time from a cancel
// to the question's end with a slow fake. Targets: overhead ≤ 100 ms, cancellation ≤ 160 ms.
#include "cancelados.h"
#include "kelmot_chat.h"
#include "proceso.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;

namespace {

double ms(reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void escribir_herramienta(const fs::path& p, const std::string& cuerpo) {
  std::ofstream(p) << "#!/bin/sh\n" << cuerpo;
  chmod(p.c_str(), 0755);
}

// The tool started bare, as the chat starts it, and waited for with waitpid: its own cost.
double corrida_desnuda(const std::string& tool, const std::vector<std::string>& args, const std::string& cwd) {
  auto inicio = reloj::now();
  proceso::Lanzamiento l;
  l.programa = tool;
  l.argumentos = args;
  l.carpeta = cwd;
  l.entrada_tuberia = false;
  auto h = proceso::Hijo::lanzar(l);
  if (!h) return 0;
  char buf[4096];
  int fd = h->tomar_salida();
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
  h->recoger();
  return ms(reloj::now() - inicio);
}

}  // namespace

int main() {
  char plantilla[] = "/tmp/tarvo-bench-chat-XXXXXX";
  fs::path raiz = mkdtemp(plantilla);
  fs::create_directories(raiz / "bin");
  fs::create_directories(raiz / "casa");
  fs::create_directories(raiz / "tmp");
  fs::create_directories(raiz / "scratch");
  setenv("TMPDIR", (raiz / "tmp").c_str(), 1);
  setenv("HOME", (raiz / "casa").c_str(), 1);
  setenv("PATH", ((raiz / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  unsetenv("CODEX_HOME");
  std::string codex = (raiz / "bin/codex").string();
  escribir_herramienta(codex,
                       "case \"$1\" in login) echo 'Logged in using ChatGPT'; exit 0 ;; esac\n"
                       "cat > /dev/null\n"
                       "out=''; prev=''\n"
                       "for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n"
                       "echo 'Listo.' > \"$out\"\n");

  kelmot_chat::ChatRequest p;
  p.provider = "codex";
  p.question = "¿Qué tengo pendiente hoy?";
  for (int i = 0; i < 200; ++i) {
    kelmot_chat::ChatItem it;
    it.kind = i % 3 ? "nota" : "link";
    it.content = "Nota número " + std::to_string(i) + ": comprar pan, llamar a Ana, revisar el presupuesto.";
    it.url = "https://example.com/" + std::to_string(i);
    it.created_at = "2024-05-01T10:00:00Z";
    p.items.push_back(it);
  }

  const int kRondas = 50;
  std::vector<double> ida_vuelta, desnuda, propio;
  std::string chat_args_dir = (raiz / "scratch").string();
  for (int i = 0; i < kRondas; ++i) {
    p.request = "bench-" + std::to_string(getpid()) + "-" + std::to_string(i);
    auto inicio = reloj::now();
    Resultado r = kelmot_chat::chat(p);
    double t = ms(reloj::now() - inicio);
    if (!r.es_ok() || r.valor() != "Listo.") {
      std::fprintf(stderr, "respuesta inesperada: %s\n", describir(r).c_str());
      return 1;
    }
    // The same two runs (the sign-in test and the answer) started bare.
    double base = corrida_desnuda(codex, {"login", "status"}, chat_args_dir) +
                  corrida_desnuda(codex, {"exec", "--output-last-message", chat_args_dir + "/u.txt", "-"}, chat_args_dir);
    ida_vuelta.push_back(t);
    desnuda.push_back(base);
    propio.push_back(t - base);
  }

  // Cancellation: a slow fake, cancelled from another thread once it runs.
  escribir_herramienta(codex,
                       "case \"$1\" in login) echo 'Logged in using ChatGPT'; exit 0 ;; esac\n"
                       "echo $$ > " + (raiz / "pid").string() + "\n(sleep 60) &\nsleep 60\n");
  std::vector<double> cancelacion;
  for (int i = 0; i < 20; ++i) {
    fs::remove(raiz / "pid");
    p.request = "bench-cancel-" + std::to_string(getpid()) + "-" + std::to_string(i);
    reloj::time_point cancelado, fin;
    std::thread otro([&] {
      while (!fs::exists(raiz / "pid") || fs::file_size(raiz / "pid") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::this_thread::sleep_for(std::chrono::milliseconds(30 + 7 * i));  // spread over the poll interval
      cancelado = reloj::now();
      cancelled_ids().agregar(p.request);
    });
    Resultado r = kelmot_chat::chat(p);
    fin = reloj::now();
    otro.join();
    if (r.es_ok() || r.error() != "Se canceló la pregunta.") {
      std::fprintf(stderr, "cancelación inesperada: %s\n", describir(r).c_str());
      return 1;
    }
    cancelacion.push_back(ms(fin - cancelado));
  }

  double p50_propio = mediana(propio), p50_cancel = mediana(cancelacion);
  double max_cancel = *std::max_element(cancelacion.begin(), cancelacion.end());
  std::printf("chat round trip, %d questions, 200 items:\n", kRondas);
  std::printf("  whole question p50   %7.1f ms\n", mediana(ida_vuelta));
  std::printf("  bare tool runs p50   %7.1f ms  (baseline: the same two runs started directly)\n", mediana(desnuda));
  std::printf("  chat's own p50       %7.1f ms  target <= 100 ms  %s  (ratio to baseline %.2f)\n", p50_propio,
              p50_propio <= 100 ? "ok" : "OVER", mediana(ida_vuelta) / std::max(0.001, mediana(desnuda)));
  std::printf("cancellation, %zu questions:\n", cancelacion.size());
  std::printf("  cancel to answer p50 %7.1f ms, max %.1f ms  target <= 160 ms  %s\n", p50_cancel, max_cancel,
              max_cancel <= 160 ? "ok" : "OVER");
  fs::remove_all(raiz);
  return p50_propio <= 100 && max_cancel <= 160 ? 0 : 2;
}
