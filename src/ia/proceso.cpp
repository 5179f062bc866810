#include "proceso.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "escritura.h"
#include "utf8.h"

extern char** environ;

namespace proceso {
namespace {

void cerrar(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A pipe whose two ends are close-on-exec; the child's end is dup2'ed onto 0, 1 or 2, which
// clears the flag on that copy only. Ends that landed on 0-2 (only when the app itself lacks
// those) are moved up, so dup2 never meets an end that is already in place.
bool tuberia(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (fds[i] <= 2) {
      int nuevo = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
      ::close(fds[i]);
      fds[i] = nuevo;
    }
  }
  if (fds[0] < 0 || fds[1] < 0) {
    cerrar(fds[0]);
    cerrar(fds[1]);
    return false;
  }
  return true;
}

// The app's end of the lifeline is never closed: it goes when the process goes. Close-on-exec,
// so no started program holds it; each guardian closes its copy at once.
struct LineaDeVida {
  int leer = -1, escribir = -1;
};

const LineaDeVida& linea_de_vida() {
  static const LineaDeVida l = [] {
    LineaDeVida v;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) v = {fds[0], fds[1]};
    return v;
  }();
  return l;
}

// The guardian and the holder of namespaces are fresh copies of the app made by a bare fork (no
// fork handlers run), so they make only system calls. Their signals are held back first: a
// terminal's ^C to the app's group is not for them.
void callar_senales() {
  sigset_t todas;
  sigfillset(&todas);
  ::sigprocmask(SIG_SETMASK, &todas, nullptr);
}

// Keeps nothing but the lifeline's reading end, and returns when every writing end is gone (the
// app ended).
void esperar_el_fin_de_la_app(int leer) {
  int propio = ::fcntl(leer, F_DUPFD_CLOEXEC, 0);
  if (propio < 0 || ::dup2(propio, 0) < 0) ::_exit(1);
  ::close_range(1, ~0U, 0);
  char basura[64];
  for (;;) {
    ssize_t n = ::read(0, basura, sizeof basura);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
}

// The guardian leads a new group, and when the app ends it kills its group, itself included.
[[noreturn]] void guardia(int leer) {
  callar_senales();
  ::setpgid(0, 0);
  esperar_el_fin_de_la_app(leer);
  ::kill(-::getpid(), SIGKILL);
  ::_exit(1);
}

// Makes a guardian and gives its pid (the new group's id), or -1.
pid_t nueva_guardia() {
  const LineaDeVida& v = linea_de_vida();
  if (v.leer < 0) return -1;
  long r = ::syscall(SYS_clone, SIGCHLD, 0, nullptr, nullptr, 0);
  if (r < 0) return -1;
  if (r == 0) guardia(v.leer);
  pid_t pid = static_cast<pid_t>(r);
  // Both sides set the group, so it exists before anyone joins it.
  ::setpgid(pid, pid);
  return pid;
}

void soltar(pid_t guardia) {
  if (guardia <= 0) return;
  ::kill(-guardia, SIGKILL);
  while (::waitpid(guardia, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool escribir_archivo(const std::string& ruta, const std::string& texto) {
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = escribir_todo(fd, texto);
  return ::close(fd) == 0 && ok;
}

struct Acciones {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  Acciones() {
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
  }
  ~Acciones() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

std::optional<Hijo> Hijo::lanzar(const Lanzamiento& l) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto limpiar = [&] {
    int guardado = errno;
    for (int* p : {in, out, err}) {
      cerrar(p[0]);
      cerrar(p[1]);
    }
    errno = guardado;
  };
  // The guardian starts as a bare copy of the app holding every open descriptor until it gets
  // to close them, which on a busy machine can take a while; made before the pipes, it never
  // holds the tool's ends (a code written to a tool that has ended would land in its copy).
  pid_t grupo = 0;
  if (l.grupo_propio) {
    grupo = nueva_guardia();
    if (grupo < 0) {
      errno = EAGAIN;
      return std::nullopt;
    }
  }
  if ((l.entrada_tuberia && !tuberia(in)) || (l.salida_tuberia && !tuberia(out)) ||
      (l.error_tuberia && !tuberia(err))) {
    soltar(grupo);
    limpiar();
    return std::nullopt;
  }

  Acciones a;
  int r = 0;
  std::vector<int> copias;
  struct CerrarCopias {
    std::vector<int>& c;
    ~CerrarCopias() {
      for (int fd : c)
        if (fd >= 0) ::close(fd);
    }
  } cerrar_copias{copias};
  if (l.entrada_tuberia)
    r |= posix_spawn_file_actions_adddup2(&a.fa, in[0], 0);
  else
    r |= posix_spawn_file_actions_addopen(&a.fa, 0, "/dev/null", O_RDONLY, 0);
  if (l.salida_tuberia)
    r |= posix_spawn_file_actions_adddup2(&a.fa, out[1], 1);
  else
    r |= posix_spawn_file_actions_addopen(&a.fa, 1, "/dev/null", O_WRONLY, 0);
  if (l.error_tuberia)
    r |= posix_spawn_file_actions_adddup2(&a.fa, err[1], 2);
  else
    r |= posix_spawn_file_actions_addopen(&a.fa, 2, "/dev/null", O_WRONLY, 0);
  // Handed-down descriptors go to their numbers from copies above them all, so that no copy
  // lands on a source still to be copied.
  int primero_libre = 3;
  for (const auto& h : l.heredados) primero_libre = std::max(primero_libre, h.second + 1);
  for (const auto& h : l.heredados) {
    int c = ::fcntl(h.first, F_DUPFD_CLOEXEC, primero_libre);
    if (c < 0) r |= 1;
    copias.push_back(c);
  }
  for (std::size_t i = 0; i < copias.size(); ++i)
    if (copias[i] >= 0) r |= posix_spawn_file_actions_adddup2(&a.fa, copias[i], l.heredados[i].second);
  // Descriptors that some library opened without close-on-exec stay out of the tool as well.
  r |= posix_spawn_file_actions_addclosefrom_np(&a.fa, primero_libre);
  if (l.carpeta) r |= posix_spawn_file_actions_addchdir_np(&a.fa, l.carpeta->c_str());

  sigset_t por_omision, mascara;
  sigfillset(&por_omision);
  sigdelset(&por_omision, SIGKILL);
  sigdelset(&por_omision, SIGSTOP);
  sigemptyset(&mascara);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (l.grupo_propio) {
    flags |= POSIX_SPAWN_SETPGROUP;
    r |= posix_spawnattr_setpgroup(&a.attr, grupo);
  }
  r |= posix_spawnattr_setsigdefault(&a.attr, &por_omision);
  r |= posix_spawnattr_setsigmask(&a.attr, &mascara);
  r |= posix_spawnattr_setflags(&a.attr, flags);
  if (r != 0) {
    soltar(grupo);
    errno = ENOMEM;
    limpiar();
    return std::nullopt;
  }

  std::vector<std::string> argumentos;
  argumentos.reserve(l.argumentos.size() + 1);
  argumentos.push_back(l.programa);
  argumentos.insert(argumentos.end(), l.argumentos.begin(), l.argumentos.end());
  std::vector<char*> argv;
  for (auto& s : argumentos) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> variables;
  std::vector<char*> envp;
  char** entorno = environ;
  if (l.entorno) {
    for (const auto& [nombre, valor] : *l.entorno) variables.push_back(nombre + "=" + valor);
    for (auto& s : variables) envp.push_back(s.data());
    envp.push_back(nullptr);
    entorno = envp.data();
  }

  pid_t pid = -1;
  int e = posix_spawn(&pid, l.programa.c_str(), &a.fa, &a.attr, argv.data(), entorno);
  if (e != 0) {
    soltar(grupo);
    errno = e;
    limpiar();
    return std::nullopt;
  }
  cerrar(in[0]);
  cerrar(out[1]);
  cerrar(err[1]);
  Hijo h;
  h.pid_ = pid;
  h.grupo_ = grupo;
  h.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  h.entrada_ = in[1];
  h.salida_ = out[0];
  h.error_ = err[0];
  return h;
}

Hijo::Hijo(Hijo&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      grupo_(std::exchange(o.grupo_, 0)),
      pidfd_(std::exchange(o.pidfd_, -1)),
      estado_(std::exchange(o.estado_, std::nullopt)),
      entrada_(std::exchange(o.entrada_, -1)),
      salida_(std::exchange(o.salida_, -1)),
      error_(std::exchange(o.error_, -1)) {}

Hijo& Hijo::operator=(Hijo&& o) noexcept {
  if (this != &o) {
    if (estado_) soltar_guardia();
    cerrar_todo();
    pid_ = std::exchange(o.pid_, -1);
    grupo_ = std::exchange(o.grupo_, 0);
    pidfd_ = std::exchange(o.pidfd_, -1);
    estado_ = std::exchange(o.estado_, std::nullopt);
    entrada_ = std::exchange(o.entrada_, -1);
    salida_ = std::exchange(o.salida_, -1);
    error_ = std::exchange(o.error_, -1);
  }
  return *this;
}

Hijo::~Hijo() {
  // A reaped child's group has nothing left to wait for; an unreaped one is its owner's business.
  if (estado_) soltar_guardia();
  cerrar_todo();
}

void Hijo::cerrar_todo() {
  cerrar(pidfd_);
  cerrar(entrada_);
  cerrar(salida_);
  cerrar(error_);
}

void Hijo::cerrar_entrada() { cerrar(entrada_); }

Hijo::Estado Hijo::sondear(bool recoger) {
  if (estado_) return Estado::termino;
  if (recoger) {
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r < 0) return Estado::fallo;
    if (r == 0) return Estado::corriendo;
    estado_ = st;
    soltar_guardia();
    return Estado::termino;
  }
  siginfo_t info{};
  int r;
  do r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  while (r < 0 && errno == EINTR);
  if (r < 0) return Estado::fallo;
  return info.si_pid == 0 ? Estado::corriendo : Estado::termino;
}

void Hijo::recoger() {
  if (pid_ <= 0) return;
  if (!estado_) {
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, 0);
    while (r < 0 && errno == EINTR);
    if (r == pid_)
      estado_ = st;
    else
      estado_ = -1;  // nothing left to wait for; never signal this pid again
  }
  soltar_guardia();
}

void Hijo::soltar_guardia() {
  // The guardian is not reaped before this, so the group's id is still ours to signal.
  soltar(std::exchange(grupo_, 0));
}

void Hijo::esperar_salida(std::chrono::milliseconds plazo) {
  if (pidfd_ < 0 || estado_) {
    std::this_thread::sleep_for(plazo);
    return;
  }
  pollfd p{pidfd_, POLLIN, 0};
  auto fin = std::chrono::steady_clock::now() + plazo;
  for (;;) {
    auto resto =
        std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (resto.count() <= 0) return;
    int r = ::poll(&p, 1, static_cast<int>(resto.count()));
    if (r >= 0 || errno != EINTR) return;
  }
}

void Hijo::matar() {
  if (pid_ <= 0) return;
  if (!estado_) {
    // Not reaped yet, so the pid is still ours (and the group's id, while its guardian is).
    if (grupo_ > 0) ::kill(-grupo_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
  cerrar(entrada_);
  recoger();
}

void soltar_grupo(pid_t guardia) { soltar(guardia); }

std::optional<Espacios> Espacios::crear() {
  const LineaDeVida& v = linea_de_vida();
  if (v.leer < 0) {
    errno = EMFILE;
    return std::nullopt;
  }
  // Root makes a network namespace itself; anyone else only inside a user namespace of its own.
  const bool usuario = ::geteuid() != 0;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  unsigned long espacios = CLONE_NEWNET | (usuario ? CLONE_NEWUSER : 0);
  long r = ::syscall(SYS_clone, espacios | SIGCHLD, 0, nullptr, nullptr, 0);
  if (r < 0) return std::nullopt;
  if (r == 0) {
    callar_senales();
    esperar_el_fin_de_la_app(v.leer);
    ::_exit(0);
  }
  Espacios e;
  e.pid_ = static_cast<pid_t>(r);
  e.usuario_ = usuario;
  // The user is itself in there, so that what joins sees its own files as its own. An ordinary
  // user may map its group only once setgroups is refused in there.
  if (usuario) {
    const std::string base = "/proc/" + std::to_string(e.pid_) + "/";
    bool ok = escribir_archivo(base + "setgroups", "deny") &&
              escribir_archivo(base + "uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
              escribir_archivo(base + "gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
    if (!ok) return std::nullopt;  // the holder goes with `e`
  }
  return e;
}

Espacios::~Espacios() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string Espacios::red() const { return "/proc/" + std::to_string(pid_) + "/ns/net"; }

std::optional<std::string> Espacios::usuario() const {
  if (!usuario_) return std::nullopt;
  return "/proc/" + std::to_string(pid_) + "/ns/user";
}

bool Hijo::exito() const { return estado_ && WIFEXITED(*estado_) && WEXITSTATUS(*estado_) == 0; }

// ---------------------------------------------------------------------------------------------

struct Lector::Estado {
  std::mutex m;
  std::condition_variable cv;
  std::string datos;      // the kept bytes
  std::string pendiente;  // an incomplete sequence past the cap, while draining
  bool invalido = false;  // an invalid sequence was met (drain mode: anywhere in the stream)
  bool cruzado = false;   // drain mode: the stream went past the cap
  bool terminado = false;
};

Lector::Lector(int fd, std::size_t tope, bool seguir_tras_tope) : estado_(std::make_shared<Estado>()) {
  auto estado = estado_;
  auto leer = [estado, fd, tope, seguir_tras_tope]() mutable {
    char buf[16384];
    for (;;) {
      std::size_t guardados;
      {
        std::lock_guard lk(estado->m);
        guardados = estado->datos.size();
      }
      std::size_t pedir = sizeof buf;
      if (!seguir_tras_tope) {
        if (guardados >= tope) break;
        pedir = std::min(pedir, tope - guardados);
      }
      ssize_t n = ::read(fd, buf, pedir);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lk(estado->m);
      std::size_t cabe = guardados < tope ? std::min<std::size_t>(tope - guardados, n) : 0;
      estado->datos.append(buf, cabe);
      if (seguir_tras_tope && static_cast<std::size_t>(n) > cabe && !estado->invalido) {
        // Past the cap only validity is tracked, so a huge stream costs no memory.
        std::string& p = estado->pendiente;
        if (!estado->cruzado) {
          // Carry the kept tail's incomplete sequence across the cap.
          estado->cruzado = true;
          bool inv = false;
          std::size_t ok = base::utf8::prefijo_valido(estado->datos, inv);
          if (inv)
            estado->invalido = true;
          else
            p.assign(estado->datos, ok, std::string::npos);
        }
        p.append(buf + cabe, n - cabe);
        bool inv = false;
        std::size_t ok = base::utf8::prefijo_valido(p, inv);
        if (inv) estado->invalido = true;
        p.erase(0, ok);
      }
    }
    ::close(fd);
    std::lock_guard lk(estado->m);
    estado->terminado = true;
    estado->cv.notify_all();
  };
  try {
    std::thread(std::move(leer)).detach();
  } catch (...) {
    ::close(fd);
    throw;
  }
}

bool Lector::esperar(std::chrono::milliseconds plazo) {
  std::unique_lock lk(estado_->m);
  return estado_->cv.wait_for(lk, plazo, [&] { return estado_->terminado; });
}

std::string Lector::texto(std::chrono::milliseconds plazo) {
  std::unique_lock lk(estado_->m);
  estado_->cv.wait_for(lk, plazo, [&] { return estado_->terminado; });
  if (estado_->invalido || !estado_->pendiente.empty()) return {};
  if (estado_->cruzado) {
    // The whole stream was valid; the kept part ends at the last whole character.
    bool inv = false;
    return estado_->datos.substr(0, base::utf8::prefijo_valido(estado_->datos, inv));
  }
  if (!base::utf8::valido(estado_->datos)) return {};
  return estado_->datos;
}

bool escribir_todo(int fd, std::string_view datos) {
  // Hold SIGPIPE back on this thread; a pending one caused by our write is taken out afterwards.
  sigset_t pipe_set, anterior;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pendientes;
  sigemptyset(&pendientes);
  sigpending(&pendientes);
  bool ya_pendiente = sigismember(&pendientes, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &anterior);

  int error = base::escribir_todo(fd, datos);
  bool ok = error == 0;
  bool roto = error == EPIPE;
  if (roto && !ya_pendiente) {
    timespec cero{0, 0};
    int guardado = errno;
    while (sigtimedwait(&pipe_set, nullptr, &cero) < 0 && errno == EINTR) {
    }
    errno = guardado;
  }
  pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
  return ok;
}

}  // namespace proceso
