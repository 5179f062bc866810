// Chat round trip with a fake codex that answers at once: the time the chat adds around the tool
// (p50 over 50 questions, against the same two tool runs started bare), what confining the run with
// bubblewrap adds to a question (the same questions asked confined and plain, alternately), and the
// time from a cancel to the question's end with a slow fake, confined as the app runs it.
// Targets: overhead ≤ 100 ms, confinement ≤ 50 ms, cancellation ≤ 160 ms.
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

#include "cancelados.h"
#include "ia_aislada_bwrap.h"
#include "kelmot_chat.h"
#include "proceso.h"

namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;

namespace {

double ms(reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentil(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

double mediana(const std::vector<double>& v) { return percentil(v, 0.5); }

std::string reparto(const std::vector<double>& v) {
  char b[80];
  std::snprintf(b, sizeof b, "p50 %7.1f ms (p25 %.1f, p75 %.1f)", mediana(v), percentil(v, 0.25),
                percentil(v, 0.75));
  return b;
}

void escribir_herramienta(const fs::path& p, const std::string& cuerpo) {
  std::ofstream(p) << "#!/bin/sh\n" << cuerpo;
  chmod(p.c_str(), 0755);
}

// The tool started bare, as the chat starts it, and waited for with waitpid: its own cost.
double corrida_desnuda(const std::string& tool, const std::vector<std::string>& args,
                       const std::string& cwd) {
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
  escribir_herramienta(
      codex,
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

  // Confined and plain questions alternate, the order swapped every round, so that the machine's
  // changing load falls on both alike.
  const std::string bwrap = ia_aislada::programa_bwrap(), sin_bwrap = (raiz / "sin-bwrap").string();
  const bool confinable = ia_aislada::bwrap_funciona();
  auto preguntar = [&](bool confinada, const std::string& id) -> std::optional<double> {
    ia_aislada::fijar_programa_bwrap(confinada ? bwrap : sin_bwrap);
    p.request = id;
    auto inicio = reloj::now();
    Resultado r = kelmot_chat::chat(p);
    double t = ms(reloj::now() - inicio);
    if (!r.es_ok() || r.valor() != "Listo.") {
      std::fprintf(stderr, "respuesta inesperada: %s\n", describir(r).c_str());
      return std::nullopt;
    }
    return t;
  };

  const int kRondas = 50;
  std::vector<double> ida_vuelta, desnuda, propio, confinada, encierro, propio_bwrap;
  std::string chat_args_dir = (raiz / "scratch").string();
  for (int i = 0; i < kRondas; ++i) {
    std::string id = "bench-" + std::to_string(getpid()) + "-" + std::to_string(i);
    std::optional<double> plano, con;
    for (int lado = 0; lado < 2; ++lado) {
      bool confina = confinable && (lado + i) % 2 == 1;
      auto t = preguntar(confina, id + (confina ? "-c" : "-p"));
      if (!t) return 1;
      (confina ? con : plano) = t;
    }
    double t = *plano;
    // The same two runs (the sign-in test and the answer) started bare.
    double base = corrida_desnuda(codex, {"login", "status"}, chat_args_dir) +
                  corrida_desnuda(codex, {"exec", "--output-last-message", chat_args_dir + "/u.txt", "-"},
                                  chat_args_dir);
    ida_vuelta.push_back(t);
    desnuda.push_back(base);
    propio.push_back(t - base);
    if (con) {
      confinada.push_back(*con);
      encierro.push_back(*con - t);
      // What bubblewrap's own start costs on this machine now, whatever it is asked to mount.
      propio_bwrap.push_back(
          corrida_desnuda(bwrap, {"--ro-bind", "/", "/", "--", "/bin/true"}, chat_args_dir) -
          corrida_desnuda("/bin/true", {}, chat_args_dir));
    }
  }

  // Cancellation: a slow fake, cancelled from another thread once it runs (it says so in its
  // scratch folder, the one place a confined run can write).
  ia_aislada::fijar_programa_bwrap(bwrap);
  escribir_herramienta(codex,
                       "case \"$1\" in login) echo 'Logged in using ChatGPT'; exit 0 ;; esac\n"
                       "(sleep 60) &\n: > ./corriendo\nsleep 60\n");
  auto corre = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(raiz / "tmp/tarvo-editor-kelmot", ec))
      if (fs::exists(e.path() / "corriendo", ec)) return true;
    return false;
  };
  std::vector<double> cancelacion;
  for (int i = 0; i < 20; ++i) {
    p.request = "bench-cancel-" + std::to_string(getpid()) + "-" + std::to_string(i);
    reloj::time_point cancelado, fin;
    std::thread otro([&] {
      while (!corre()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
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

  double carga[3] = {0, 0, 0};
  getloadavg(carga, 3);
  std::printf("machine load (1, 5, 15 min): %.1f %.1f %.1f on %ld cores; run as uid %d\n", carga[0], carga[1],
              carga[2], sysconf(_SC_NPROCESSORS_ONLN), static_cast<int>(geteuid()));
  double p50_propio = mediana(propio), p50_cancel = mediana(cancelacion);
  double max_cancel = *std::max_element(cancelacion.begin(), cancelacion.end());
  std::printf("chat round trip, %d questions, 200 items:\n", kRondas);
  std::printf("  whole question p50   %7.1f ms\n", mediana(ida_vuelta));
  std::printf("  bare tool runs p50   %7.1f ms  (baseline: the same two runs started directly)\n",
              mediana(desnuda));
  std::printf("  chat's own p50       %7.1f ms  target <= 100 ms  %s  (ratio to baseline %.2f)\n", p50_propio,
              p50_propio <= 100 ? "ok" : "OVER", mediana(ida_vuelta) / std::max(0.001, mediana(desnuda)));
  bool encierro_ok = true;
  if (confinable) {
    double p50_encierro = mediana(encierro);
    encierro_ok = p50_encierro <= 50;
    std::printf("confinement with bubblewrap (%s), the same %d questions asked both ways, alternately:\n",
                ia_aislada::aislamiento() == ia_aislada::Aislamiento::completo
                    ? "its own network through slirp4netns"
                    : "on this computer's network: no network helper works here",
                kRondas);
    std::printf("  plain question       %s\n", reparto(ida_vuelta).c_str());
    std::printf("  confined question    %s\n", reparto(confinada).c_str());
    std::printf("  added by confinement %s  target p50 <= 50 ms  %s  (ratio to plain %.2f)\n",
                reparto(encierro).c_str(), encierro_ok ? "ok" : "OVER",
                mediana(confinada) / std::max(0.001, mediana(ida_vuelta)));
    std::printf("  reference: a bare 'bwrap --ro-bind / / /bin/true' adds %s over /bin/true\n",
                reparto(propio_bwrap).c_str());
  } else {
    std::printf("confinement: bubblewrap cannot confine on this machine; not measured\n");
  }
  std::printf("cancellation, %zu questions%s:\n", cancelacion.size(), confinable ? ", confined" : "");
  std::printf("  cancel to answer p50 %7.1f ms, max %.1f ms  target <= 160 ms  %s\n", p50_cancel, max_cancel,
              max_cancel <= 160 ? "ok" : "OVER");
  fs::remove_all(raiz);
  return p50_propio <= 100 && max_cancel <= 160 && encierro_ok ? 0 : 2;
}
