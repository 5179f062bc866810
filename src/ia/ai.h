#pragma once
// The outside AI tools (codex, claude): status and sign-in commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resultado.h"

namespace ai {

// editor_ai_status. Blocking (runs version and status checks); runs on the blocking pool.
// Its value's keys: provider, installed, authenticated, version, message; login_state's: active,
// provider, needsCode, loginUrl, codeRejected (in that order).
Resultado provider_status(const std::string& provider);
Resultado login_start(const std::string& provider);
Resultado login_state();
Resultado login_code(const std::string& code);
Resultado open_login_url(const std::string& url);
// Takes the sign-in process out of its slot and kills it with its process group.
void abort_login();

// --- Shared with the chat and with tests ---------------------------------------------------

// A path's components for comparison: a leading "/" counts, repeated or trailing separators and
// "." components (except a first one) don't.
std::vector<std::string> componentes(const std::string& ruta);

// "codex" or "claude", compared byte for byte.
bool es_proveedor(const std::string& provider);
// "ChatGPT" for codex, "Claude" otherwise.
const char* nombre_visible(bool codex);

// The tool's executable: the search path, the user's tool folders, then the system folders (and,
// for codex, the ChatGPT app). Reads the environment at every call; the path is returned as built.
std::optional<std::string> locate(const std::string& name);

// A short check of a tool (its version, its sign-in status) under a time limit.
struct Acotado {
  std::optional<std::string> error;  // the sentence when the run itself failed
  std::string texto;                 // output, "\n", error output; valid UTF-8, ≤ 32,000 bytes
  bool exito = false;                // normal exit with status 0
};
Acotado run_bounded(const std::string& program, const std::vector<std::string>& args, std::uint64_t seconds);

// provider_status with other time limits (whole seconds), for tests.
Resultado provider_status(const std::string& provider, std::uint64_t limite_version,
                          std::uint64_t limite_estado);

// What a sign-in prints that the web interface needs: the last sign-in page address and whether
// the tool refused a code. Shared by the sign-in record and its two capture threads.
struct LoginOutput {
  std::mutex m;
  std::string url;
  bool code_rejected = false;
};
// Starts a detached thread that reads `fd` (now owned by it) line by line into `salida`.
// Throws std::system_error when no thread can be started (the descriptor is then closed).
void capture_login_output(int fd, std::shared_ptr<LoginOutput> salida);
// The address a line offers: its first white-space-separated piece that begins with "https://"
// and is at least 8 bytes long, trimmed of closing punctuation; none when there is no such piece.
std::optional<std::string> direccion_en_linea(std::string_view linea);

// Opens a sign-in page in the user's browser; false when it can't be started. By default the
// desktop's handler for https addresses is launched through GIO (no shell).
using Abridor = std::function<bool(const std::string& url)>;
// Replaces the opener (tests); gives back the one before.
Abridor fijar_abridor(Abridor abridor);
Abridor abridor_gio();
// Starts `programa` with the address as its only argument and reaps it on a thread of its own.
Abridor abridor_programa(std::string programa);

// Text helpers for the tools' output and the chat.
namespace texto {
// Decodes UTF-8, each invalid sequence becoming U+FFFD.
std::u32string decodificar(std::string_view s);
std::string codificar(std::u32string_view s);
// Bytes as text: valid UTF-8 unchanged, each invalid sequence replaced by U+FFFD.
std::string a_texto(std::string_view s);
// The Unicode White_Space property.
bool es_blanco(char32_t c);
// Removes Unicode white space at both ends (of valid UTF-8).
std::string recortar(std::string_view s);
std::string minusculas_ascii(std::string_view s);
// Cuts `s` to at most `bytes` bytes without splitting a character.
std::string cortar_bytes(std::string_view s, std::size_t bytes);
}  // namespace texto

}  // namespace ai
