/*
 * Fetches over HTTP with blocking libsoup calls, either a small text into memory or a package into
 * an open file. Both go through one request routine that follows redirects itself and hands back
 * an open body stream, which the caller then reads in blocks under a size cap. The text fetch has
 * an overall time limit enforced by a helper thread, while the package fetch has only an
 * inactivity limit. Errors come back as text, empty on success.
 */
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "descarga.h"
#include "escritura.h"
#include "glib_ptr.h"
#include "updater_ops.h"

namespace plugins::descarga {
namespace {

using base::GPtr;

// The manifest is a few hundred bytes; packages are capped too.
constexpr std::size_t kTopeTexto = 1 << 20;
// 1 GiB, applied to the announced length and again to the bytes that really arrive.
constexpr std::uint64_t kTopePaquete = 1ULL << 30;

// Cancels the operation when the time limit passes first.
class Plazo {
 public:
  Plazo(GCancellable* c, int ms)
      : hilo_([this, c, ms] {
          std::unique_lock<std::mutex> l(m_);
          // The predicate covers a finish signalled before the wait begins and ignores spurious
          // wake-ups; only a real timeout cancels.
          if (!cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return fin_; }))
            g_cancellable_cancel(c);
        }) {}
  // Wakes the thread and joins it, so an early finish does not wait out the limit and the thread
  // cannot outlive the cancellable.
  ~Plazo() {
    {
      std::lock_guard<std::mutex> l(m_);
      fin_ = true;
    }
    cv_.notify_all();
    hilo_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool fin_ = false;
  // Declared last on purpose: members are built in this order, and the thread uses the mutex,
  // condition and flag as soon as it starts.
  std::thread hilo_;
};

GPtr<SoupSession> sesion(int inactividad_s) {
  return GPtr<SoupSession>(soup_session_new_with_options("timeout", inactividad_s, "idle-timeout",
                                                         inactividad_s, "user-agent", "tarvo-editor-updater",
                                                         nullptr));
}

// Keeps the session and message alive for as long as the body is being read. The body is valid
// only when the error is empty.
struct Pedido {
  GPtr<SoupSession> sesion;
  GPtr<SoupMessage> mensaje;
  GPtr<GInputStream> cuerpo;
  std::string error;
};

// Redirects are followed by hand, and only to addresses the updater may fetch.
constexpr int kSaltos = 5;

Pedido pedir(std::string url, int inactividad_s, GCancellable* cancelar) {
  Pedido p;
  p.sesion = sesion(inactividad_s);
  // The first request plus five redirects makes at most six requests. The address check sits
  // inside the loop, so each hop passes it before anything is sent.
  for (int salto = 0; salto <= kSaltos; ++salto) {
    if (!updater::direccion_permitida(url)) {
      p.error = "address not allowed";
      return p;
    }
    p.mensaje.reset(soup_message_new("GET", url.c_str()));
    if (!p.mensaje) {
      p.error = "bad address";
      return p;
    }
    // Without this flag libsoup would follow redirects on its own and skip the check above.
    soup_message_set_flags(p.mensaje.get(), SOUP_MESSAGE_NO_REDIRECT);
    base::GFallo e;
    p.cuerpo.reset(soup_session_send(p.sesion.get(), p.mensaje.get(), cancelar, base::salida(e)));
    if (!p.cuerpo) {
      p.error = e ? e->message : "no answer";
      return p;
    }
    const auto estado = soup_message_get_status(p.mensaje.get());
    if (estado == SOUP_STATUS_OK) return p;
    const char* destino =
        soup_message_headers_get_one(soup_message_get_response_headers(p.mensaje.get()), "Location");
    if (!SOUP_STATUS_IS_REDIRECTION(estado) || destino == nullptr) {
      p.error = "status " + std::to_string(estado);
      return p;
    }
    base::GFallo e2;
    GPtr<GUri> nueva(g_uri_parse_relative(soup_message_get_uri(p.mensaje.get()), destino,
                                          GUriFlags(SOUP_HTTP_URI_FLAGS), base::salida(e2)));
    base::GTexto texto(nueva ? g_uri_to_string(nueva.get()) : nullptr);
    if (!texto) {
      p.error = "bad redirect";
      return p;
    }
    url = texto.get();
  }
  p.error = "too many redirects";
  return p;
}

}  // namespace

std::string texto(const std::string& url, int limite_ms, std::string& cuerpo) {
  GPtr<GCancellable> cancelar(g_cancellable_new());
  // Declared after the cancellable, so it is destroyed first and its thread has ended before the
  // cancellable is released.
  Plazo plazo(cancelar.get(), limite_ms);
  // Whole seconds, at least 1: 2500 ms gives 2 and 400 ms gives 1 rather than 0, which libsoup
  // takes as no timeout.
  auto p = pedir(url, std::max(1, limite_ms / 1000), cancelar.get());
  if (!p.error.empty()) return p.error;
  cuerpo.clear();
  char bloque[8192];
  for (;;) {
    base::GFallo e;
    const gssize n =
        g_input_stream_read(p.cuerpo.get(), bloque, sizeof bloque, cancelar.get(), base::salida(e));
    if (n < 0) return e ? e->message : "read failed";
    if (n == 0) return {};
    // Checked before appending, so the text never grows past the cap. After a read error or this
    // one, the caller's string may hold part of the answer.
    if (cuerpo.size() + static_cast<std::size_t>(n) > kTopeTexto) return "the answer is too large";
    cuerpo.append(bloque, static_cast<std::size_t>(n));
  }
}

std::string a_archivo(const std::string& url, int fd, const Progreso& progreso, int inactividad_s) {
  auto p = pedir(url, inactividad_s, nullptr);
  if (!p.error.empty()) return p.error;
  const goffset anunciado =
      soup_message_headers_get_content_length(soup_message_get_response_headers(p.mensaje.get()));
  std::optional<std::uint64_t> largo;
  // libsoup gives 0 when no length was announced; the length then stays empty and the final
  // comparison is skipped.
  if (anunciado > 0) largo = static_cast<std::uint64_t>(anunciado);
  if (largo && *largo > kTopePaquete) return "the package is too large";
  if (progreso.empezo) progreso.empezo(largo);
  std::uint64_t total = 0;
  std::vector<char> bloque(1 << 16);
  for (;;) {
    base::GFallo e;
    const gssize n =
        g_input_stream_read(p.cuerpo.get(), bloque.data(), bloque.size(), nullptr, base::salida(e));
    if (n < 0) return e ? e->message : "read failed";
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Counts received bytes because the announced length may be missing; the block that passes the
    // cap is not written.
    if (total > kTopePaquete) return "the package is too large";
    if (base::escribir_todo(fd, std::string_view(bloque.data(), static_cast<std::size_t>(n))) != 0)
      return "the package cannot be written";
    if (progreso.trozo) progreso.trozo(static_cast<std::uint64_t>(n));
  }
  if (largo && total != *largo) return "the download was cut short";
  // Success is reported only once the data has been flushed to disk.
  if (::fsync(fd) != 0) return "the package cannot be synced";
  return {};
}

}  // namespace plugins::descarga
