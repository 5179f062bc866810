#pragma once
// The one way this app starts an outside program. Every start goes through posix_spawn with
// close-on-exec pipes (so one run's pipes never leak into another tool started at the same
// time), default signal handling and an empty signal mask in the child (the app ignores SIGPIPE,
// and an ignored signal would survive exec), and, when asked, a process group of its own.
//
// Exit is observed with waitid(WNOWAIT), which leaves the zombie in place: as long as it is not
// reaped its pid cannot be reused, so killing its process group can never hit a stranger.
//
// A program started with its own group goes into a group led by a small guardian process (a
// copy of the app that never runs anything else) made just before it. The guardian holds one end
// of a pipe whose other end only the app holds: when the app ends, however it ends (kill -9
// included), the kernel closes that end and the guardian kills the whole group, the tool and all
// it started. The group exists before the tool does, so there is no moment when the app can die
// and leave the tool behind.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace proceso {

struct Lanzamiento {
  std::string programa;                 // a path, used as given (no search)
  std::vector<std::string> argumentos;  // after the program name
  // The complete environment of the child; none keeps the app's own.
  std::optional<std::vector<std::pair<std::string, std::string>>> entorno;
  std::optional<std::string> carpeta;  // working folder; none keeps the app's own
  bool entrada_tuberia = false;        // else the null device
  bool salida_tuberia = true;          // else the null device
  bool error_tuberia = true;           // else the null device
  // In a process group of its own, led by a guardian that kills the group when the app ends.
  bool grupo_propio = false;
  // Further descriptors the child gets: (the app's descriptor, its number in the child, 3 or
  // more). The app's descriptors stay the caller's.
  std::vector<std::pair<int, int>> heredados;
};

// A started program. Each pipe end has exactly one owner: the Hijo until it is taken out.
class Hijo {
 public:
  // Starts the program; on failure gives nothing and leaves the cause in errno.
  static std::optional<Hijo> lanzar(const Lanzamiento& l);

  Hijo(Hijo&& o) noexcept;
  Hijo& operator=(Hijo&& o) noexcept;
  Hijo(const Hijo&) = delete;
  Hijo& operator=(const Hijo&) = delete;
  // Closes the pipe ends still held. Neither kills nor reaps: the owner does that first.
  ~Hijo();

  pid_t pid() const { return pid_; }
  // Its process group: the guardian's pid with grupo_propio, else the app's own group (0).
  pid_t grupo() const { return grupo_; }

  enum class Estado { corriendo, termino, fallo };
  // Non-blocking look at the child. Without `recoger` an exited child stays a zombie (its pid and
  // group id stay ours); with it, an exited child is reaped and its status kept.
  Estado sondear(bool recoger = false);

  // Stops the child: SIGKILL to its process group and to itself, unless its status was already
  // collected (then its pid may belong to someone else and nothing is sent), closes its standard
  // input, then reaps it. Failures are ignored; a second call returns at once.
  void matar();

  // Reaps an exited child (blocking wait, repeated when a signal interrupts it). With a group of
  // its own, what is left of the group goes too, guardian included.
  void recoger();

  // Waits at most `plazo` for the child to exit, returning as soon as it does (the pause between
  // two looks at a running tool). Reaps nothing.
  void esperar_salida(std::chrono::milliseconds plazo);

  // Hands over the guardian of the child's group (its pid, the group's id; 0 without one): the
  // group then outlives the child's reaping, and the caller ends it with `soltar_grupo`.
  pid_t tomar_grupo() { return std::exchange(grupo_, 0); }

  bool recogido() const { return estado_.has_value(); }
  // True only for a collected normal exit with status 0.
  bool exito() const;

  // The parent's end of the standard input, borrowed (still owned by the Hijo); -1 when none.
  int entrada() const { return entrada_; }
  int tomar_entrada() { return std::exchange(entrada_, -1); }
  int tomar_salida() { return std::exchange(salida_, -1); }
  int tomar_error() { return std::exchange(error_, -1); }
  void cerrar_entrada();

 private:
  Hijo() = default;
  void cerrar_todo();

  // Kills the group and reaps its guardian, once the child itself is reaped or still ours.
  void soltar_guardia();

  pid_t pid_ = -1;
  pid_t grupo_ = 0;  // the guardian's pid, which is the group's id; 0 without one
  int pidfd_ = -1;   // wakes the waiter at the exit; -1 when the system offers none
  std::optional<int> estado_;
  int entrada_ = -1, salida_ = -1, error_ = -1;
};

// A process that only holds a network namespace of its own, made with it, for as long as it lives;
// for a user other than root also a user namespace of its own, that owns the network one and in
// which the user is itself. Other programs join them through their paths under /proc. Like a
// guardian it is a bare copy of the app that runs nothing, and it ends when the app ends, however
// it ends; its owner ends it sooner.
class Espacios {
 public:
  // None when the system refuses the namespaces.
  static std::optional<Espacios> crear();
  Espacios(Espacios&& o) noexcept : pid_(std::exchange(o.pid_, -1)), usuario_(o.usuario_) {}
  Espacios& operator=(Espacios&&) = delete;
  // Kills and reaps the holder; what joined its namespaces keeps them.
  ~Espacios();

  // "/proc/<holder>/ns/net", and "/proc/<holder>/ns/user" or none when the user namespace is the
  // app's own (root).
  std::string red() const;
  std::optional<std::string> usuario() const;

 private:
  Espacios() = default;
  pid_t pid_ = -1;
  bool usuario_ = false;
};

// Kills a group taken with `tomar_grupo` (what is left of it, guardian included) and reaps its
// guardian. Nothing for 0.
void soltar_grupo(pid_t guardia);

// Reads one pipe on a thread of its own, keeping at most `tope` bytes.
//  - with `seguir_tras_tope` false: stops at the cap and closes the pipe (later writes of the tool
//    to that stream fail); the text is valid only when the kept bytes are valid UTF-8;
//  - with `seguir_tras_tope` true: keeps draining past the cap so the writer never blocks, and the
//    text is valid only when the whole stream was valid UTF-8.
// The thread owns the descriptor and closes it. Nobody joins it: the owner waits for its end with
// a time bound, or drops it and lets it end when the pipe closes.
class Lector {
 public:
  // Throws std::system_error when no thread can be started (the descriptor is then closed).
  Lector(int fd, std::size_t tope, bool seguir_tras_tope);

  // Waits up to `plazo` for the end of the stream. The text read so far when its bytes are valid
  // UTF-8 (a stream cut off by the bound counts as ending there), else the empty text.
  std::string texto(std::chrono::milliseconds plazo);
  // True when the stream ended within `plazo`.
  bool esperar(std::chrono::milliseconds plazo);

 private:
  struct Estado;
  std::shared_ptr<Estado> estado_;
};

// Writes all of `datos` to `fd`, retrying short writes and interrupted calls. A pipe whose reader
// has gone fails with an error: SIGPIPE is held back on this thread for the write, so the app
// survives whatever its process-wide setting.
bool escribir_todo(int fd, std::string_view datos);

}  // namespace proceso
