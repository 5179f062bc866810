#include "ia_aislada_bwrap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "ai.h"
#include "proceso.h"

namespace ia_aislada {
namespace {

// Mounts are laid from the shallowest to the deepest path, so that a deeper one is never covered by
// a shallower one laid after it. A path hidden and shown at once is shown: the showing comes later.
enum class Tipo { ocultar, leer, reemplazar, escribir, escribir_si_hay, enlace };

struct Montaje {
  Tipo tipo;
  std::string destino;
  std::string origen;  // the source of a bind, the target of a link
};

std::size_t profundidad(const std::string& p) { return ai::componentes(p).size(); }

// How a path looks once `hechos` are laid: under a hidden folder, a writable one, or seen as the
// system shows it (read-only). The deepest mount that holds it decides; of two at the same place,
// the later one.
const Montaje* dueno(const std::vector<Montaje>& hechos, const std::string& p) {
  const Montaje* mejor = nullptr;
  std::size_t hondo = 0;
  for (const auto& m : hechos) {
    if (!empieza(p, m.destino)) continue;
    std::size_t h = profundidad(m.destino);
    if (mejor == nullptr || h >= hondo) {
      mejor = &m;
      hondo = h;
    }
  }
  return mejor;
}

bool falta_en(const Montaje* d, Tipo t) {
  bool oculto = d != nullptr && d->tipo == Tipo::ocultar;
  switch (t) {
    case Tipo::ocultar:
      return !oculto;
    case Tipo::escribir:
    case Tipo::escribir_si_hay:
      return d == nullptr || (d->tipo != Tipo::escribir && d->tipo != Tipo::escribir_si_hay);
    case Tipo::leer:
    case Tipo::enlace:
      return oculto;
    case Tipo::reemplazar:
      return true;
  }
  return false;
}

std::mutex bwrap_mutex;
std::string bwrap_ruta = "/usr/bin/bwrap";
std::string red_ruta = "/usr/bin/slirp4netns";

}  // namespace

std::vector<std::string> rutas_a_mirar(const Listas& l, const std::vector<std::string>& hogares,
                                       const Opciones& o) {
  std::vector<std::string> r = kOcultasSiempre;
  for (const auto* lista :
       {&hogares, &o.temporales, &l.formas, &l.homes_codex, &l.raices, &l.ejecutables, &l.protegidas})
    r.insert(r.end(), lista->begin(), lista->end());
  return r;
}

Vista mirar(const std::vector<std::string>& rutas) {
  Vista v;
  for (const auto& p : rutas) {
    if (v.count(p)) continue;
    EnDisco d;
    d.canonica = canonica(p);
    struct stat st {};
    d.carpeta = d.canonica && ::stat(d.canonica->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    v.emplace(p, d);
  }
  return v;
}

std::vector<std::string> argumentos_bwrap(const Listas& l, const std::vector<std::string>& hogares,
                                          const Vista& disco, const std::string& tool,
                                          const std::vector<std::string>& args, const Opciones& o) {
  // A relative path means something else to the tool, which runs elsewhere: it counts as absent.
  auto en_disco = [&](const std::string& p) {
    auto it = disco.find(p);
    return it == disco.end() || p.empty() || p[0] != '/' ? EnDisco{} : it->second;
  };
  std::vector<Montaje> pedidos, enlaces;
  // Hidden by its canonical form: a folder reached through a link is covered where it really is.
  auto ocultar = [&](const std::string& p) {
    EnDisco d = en_disco(p);
    if (d.canonica && d.carpeta && !igual(*d.canonica, "/"))
      pedidos.push_back({Tipo::ocultar, *d.canonica, {}});
  };
  // The form as passed in, when it differs from the canonical one, becomes a link to it (a link,
  // so that a tool that finds its files from its own real path still does).
  auto enlazar = [&](const std::string& p, const std::string& c) {
    if (!igual(p, c)) enlaces.push_back({Tipo::enlace, p, c});
  };
  auto mostrar = [&](Tipo t, const std::string& p) {
    EnDisco d = en_disco(p);
    if (!d.canonica) return;
    pedidos.push_back({t, *d.canonica, *d.canonica});
    enlazar(p, *d.canonica);
  };

  for (const auto& p : kOcultasSiempre) ocultar(p);
  for (const auto& p : o.temporales) ocultar(p);
  for (const auto& p : hogares) ocultar(p);
  for (const auto& p : l.homes_codex) ocultar(p);
  for (const auto& p : l.protegidas) ocultar(p);
  // The other runs' scratch folders, beside this one.
  for (const auto& f : l.formas)
    if (auto c = en_disco(f).canonica)
      if (auto arriba = carpeta(*c); arriba && !igual(*arriba, "/"))
        pedidos.push_back({Tipo::ocultar, *arriba, {}});

  for (const auto& f : l.formas) mostrar(Tipo::escribir, f);
  for (const auto& r : l.raices) mostrar(Tipo::leer, r);
  for (const auto& e : l.ejecutables) mostrar(Tipo::leer, e);
  // A codex home stays hidden; only its allowed entries come back, those that exist, writable
  // (the tool refreshes its sign-in and keeps its caches there).
  for (const auto& h : l.homes_codex) {
    EnDisco d = en_disco(h);
    if (!d.carpeta) continue;
    for (const auto& e : kEntradasCodex) {
      std::string entrada = unir(*d.canonica, e.nombre);
      pedidos.push_back({Tipo::escribir_si_hay, entrada, entrada});
    }
    enlazar(h, *d.canonica);
  }
  // Name resolution: its file, where /run's hiding took it away or the run's own network needs
  // its own server.
  if (o.resolv) {
    bool propio = o.resolv->first != o.resolv->second;
    pedidos.push_back({propio ? Tipo::reemplazar : Tipo::leer, o.resolv->second, o.resolv->first});
  }

  pedidos.insert(pedidos.end(), enlaces.begin(), enlaces.end());
  std::stable_sort(pedidos.begin(), pedidos.end(), [](const Montaje& a, const Montaje& b) {
    return profundidad(a.destino) < profundidad(b.destino);
  });

  std::vector<Montaje> hechos;
  for (const auto& m : pedidos) {
    const Montaje* d = dueno(hechos, m.destino);
    // A link goes where nothing stands yet: inside a hidden folder, never onto another mount.
    if (m.tipo == Tipo::enlace && d != nullptr && igual(d->destino, m.destino)) continue;
    if (falta_en(d, m.tipo)) hechos.push_back(m);
  }

  std::vector<std::string> a = {"--ro-bind",
                                "/",
                                "/",
                                "--dev",
                                "/dev",
                                "--proc",
                                "/proc",
                                "--unshare-pid",
                                "--die-with-parent",
                                "--new-session",
                                "--cap-drop",
                                "ALL"};
  if (o.red_propia) a.insert(a.end(), {"--block-fd", "4"});
  for (const auto& m : hechos) {
    switch (m.tipo) {
      case Tipo::ocultar:
        a.insert(a.end(), {"--tmpfs", m.destino});
        break;
      case Tipo::leer:
      case Tipo::reemplazar:
        a.insert(a.end(), {"--ro-bind", m.origen, m.destino});
        break;
      case Tipo::escribir_si_hay:
        a.insert(a.end(), {"--bind-try", m.origen, m.destino});
        break;
      case Tipo::escribir:
        a.insert(a.end(), {"--bind", m.origen, m.destino});
        break;
      case Tipo::enlace:
        a.insert(a.end(), {"--symlink", m.origen, m.destino});
        break;
    }
  }
  // The hidden folders, once everything inside them is in place, take no writes either.
  for (std::size_t i = 0; i < hechos.size(); ++i) {
    if (hechos[i].tipo != Tipo::ocultar) continue;
    bool tapado = false;
    for (std::size_t j = i + 1; j < hechos.size(); ++j)
      tapado = tapado || igual(hechos[j].destino, hechos[i].destino);
    if (!tapado) a.insert(a.end(), {"--remount-ro", hechos[i].destino});
  }
  if (!l.formas.empty()) a.insert(a.end(), {"--chdir", l.formas.front()});
  a.push_back("--");
  a.push_back(tool);
  a.insert(a.end(), args.begin(), args.end());
  return a;
}

std::string programa_bwrap() {
  std::lock_guard lk(bwrap_mutex);
  return bwrap_ruta;
}

void fijar_programa_bwrap(std::string ruta) {
  std::lock_guard lk(bwrap_mutex);
  bwrap_ruta = std::move(ruta);
}

std::string programa_red() {
  std::lock_guard lk(bwrap_mutex);
  return red_ruta;
}

void fijar_programa_red(std::string ruta) {
  std::lock_guard lk(bwrap_mutex);
  red_ruta = std::move(ruta);
}

// --- The run's network ---------------------------------------------------------------------------

namespace {

void cerrar(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits until `fd` has something to read or `fin` comes. False at the deadline or on an error.
bool esperar_lectura(int fd, std::chrono::steady_clock::time_point fin) {
  for (;;) {
    auto resto =
        std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (resto.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(resto.count()));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool tuberia(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

}  // namespace

std::optional<Conexion> Conexion::preparar(const std::string& ayudante, proceso::Lanzamiento& l) {
  Conexion c;
  auto espacios = proceso::Espacios::crear();
  if (!espacios) return std::nullopt;
  c.espacios_.emplace(std::move(*espacios));
  const std::string red = c.espacios_->red();
  const std::optional<std::string> usuario = c.espacios_->usuario();

  int salida[2], listo[2], bloqueo[2];
  if (!tuberia(salida)) return std::nullopt;
  c.salida_ayudante_ = salida[1];
  if (!tuberia(listo)) {
    ::close(salida[0]);
    return std::nullopt;
  }
  c.listo_ = listo[0];
  proceso::Lanzamiento h;
  h.programa = ayudante;
  // The host's loopback stays out of reach; the helper ends when its exit descriptor closes (at
  // the run's end, or when the app goes, however it goes).
  h.argumentos = {"--configure", "--mtu=65520", "--disable-host-loopback", "--exit-fd=3", "--ready-fd=4"};
  if (usuario) h.argumentos.push_back("--userns-path=" + *usuario);
  h.argumentos.insert(h.argumentos.end(), {"--netns-type=path", red, "tap0"});
  h.entorno = std::vector<std::pair<std::string, std::string>>{{"PATH", "/usr/bin:/bin"}};
  h.salida_tuberia = false;
  h.error_tuberia = false;
  h.heredados = {{salida[0], 3}, {listo[1], 4}};
  c.ayudante_ = proceso::Hijo::lanzar(h);
  ::close(salida[0]);
  ::close(listo[1]);
  if (!c.ayudante_ || !tuberia(bloqueo)) return std::nullopt;
  c.bloqueo_ = bloqueo[1];
  c.bloqueo_hijo_ = bloqueo[0];

  // bubblewrap, entered into the namespaces; with its own user namespace the user keeps its ids.
  std::vector<std::string> a = {"--net=" + red};
  if (usuario) a.insert(a.end(), {"--user=" + *usuario, "--preserve-credentials"});
  a.push_back("--");
  a.push_back(l.programa);
  a.insert(a.end(), l.argumentos.begin(), l.argumentos.end());
  l.programa = kNsenter;
  l.argumentos = std::move(a);
  l.heredados.push_back({c.bloqueo_hijo_, 4});
  return c;
}

Conexion::Conexion(Conexion&& o) noexcept
    : espacios_(std::exchange(o.espacios_, std::nullopt)),
      ayudante_(std::exchange(o.ayudante_, std::nullopt)),
      listo_(std::exchange(o.listo_, -1)),
      salida_ayudante_(std::exchange(o.salida_ayudante_, -1)),
      bloqueo_(std::exchange(o.bloqueo_, -1)),
      bloqueo_hijo_(std::exchange(o.bloqueo_hijo_, -1)) {}

Conexion::~Conexion() {
  cerrar(listo_);
  cerrar(bloqueo_);
  cerrar(bloqueo_hijo_);
  cerrar(salida_ayudante_);
  // The helper and the holder end aside: the helper's end takes the namespace's interface down,
  // which waits on the kernel for tens of milliseconds, and the answer need not wait for that.
  struct Restos {
    std::optional<proceso::Hijo> ayudante;
    std::optional<proceso::Espacios> espacios;
    void terminar() {
      if (ayudante) ayudante->matar();
      espacios.reset();
    }
  };
  if (!ayudante_ && !espacios_) return;
  auto restos = std::make_shared<Restos>(Restos{std::move(ayudante_), std::move(espacios_)});
  try {
    std::thread([restos] { restos->terminar(); }).detach();
  } catch (...) {
    restos->terminar();
  }
}

bool Conexion::conectar(std::chrono::milliseconds plazo) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  // bubblewrap holds its own copy now: with ours closed, its end means end of file.
  cerrar(bloqueo_hijo_);
  bool arriba = false;
  if (esperar_lectura(listo_, fin)) {
    char c;
    ssize_t n;
    do n = ::read(listo_, &c, 1);
    while (n < 0 && errno == EINTR);
    arriba = n == 1;
  }
  cerrar(listo_);
  if (!arriba) return false;
  bool ok = proceso::escribir_todo(bloqueo_, "1");
  cerrar(bloqueo_);
  return ok;
}

// --- Whether it works here -----------------------------------------------------------------------

namespace {

// Runs a confined /bin/true, with the run's network when `ayudante` is given. True when it exits
// well within a few seconds.
bool probar(const std::string& programa, const std::optional<std::string>& ayudante) {
  struct stat st {};
  if (::stat(programa.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (ayudante && (::stat(ayudante->c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return false;
  Opciones o;
  o.red_propia = ayudante.has_value();
  proceso::Lanzamiento l;
  l.programa = programa;
  l.argumentos = argumentos_bwrap(Listas{}, {}, mirar(kOcultasSiempre), "/bin/true", {}, o);
  l.entorno = std::vector<std::pair<std::string, std::string>>{{"PATH", "/usr/bin:/bin"}};
  l.salida_tuberia = false;
  l.error_tuberia = false;
  l.grupo_propio = true;
  std::optional<Conexion> red = ayudante ? Conexion::preparar(*ayudante, l) : std::optional<Conexion>();
  if (ayudante && !red) return false;
  auto hijo = proceso::Hijo::lanzar(l);
  if (!hijo) return false;
  if (red && !red->conectar(std::chrono::seconds(5))) {
    hijo->matar();
    return false;
  }
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (hijo->sondear() == proceso::Hijo::Estado::corriendo && std::chrono::steady_clock::now() < fin)
    hijo->esperar_salida(std::chrono::milliseconds(50));
  if (hijo->sondear() != proceso::Hijo::Estado::termino) {
    hijo->matar();
    return false;
  }
  hijo->recoger();
  return hijo->exito();
}

// The probes that worked, by program and helper: what worked once is not probed again.
std::map<std::pair<std::string, std::string>, Aislamiento> funcionan;

// Said once per session on the app's log: how far codex is confined when it is not fully.
bool dicho_sin_aislar = false, dicho_con_red = false;
void avisar(Aislamiento a) {
  if (a == Aislamiento::ninguno && !std::exchange(dicho_sin_aislar, true)) {
    std::fprintf(stderr,
                 "Tarvo Kelmot: bubblewrap no está o no puede aislar aquí; codex responde al chat sin "
                 "aislamiento (solo con su propio modo de lectura).\n");
  } else if (a == Aislamiento::red_del_equipo && !std::exchange(dicho_con_red, true)) {
    std::fprintf(stderr,
                 "Tarvo Kelmot: ningún ayudante de red (slirp4netns) funciona aquí; codex, aislado, usa la "
                 "red de esta computadora.\n");
  }
}

// The lock is held across the probe, so that runs planned at once wait for one answer.
Aislamiento aislamiento_con(const std::string& programa, const std::string& ayudante) {
  struct stat st {};
  // A program that went away since it worked: the plain launch, and a new probe when it is back.
  if (::stat(programa.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    for (auto it = funcionan.begin(); it != funcionan.end();)
      it = it->first.first == programa ? funcionan.erase(it) : std::next(it);
    return Aislamiento::ninguno;
  }
  auto clave = std::make_pair(programa, ayudante);
  if (auto it = funcionan.find(clave); it != funcionan.end()) {
    // The helper too may have gone: then the run keeps the host's network.
    if (it->second != Aislamiento::completo || (::stat(ayudante.c_str(), &st) == 0 && S_ISREG(st.st_mode)))
      return it->second;
    funcionan.erase(it);
  }
  Aislamiento a = Aislamiento::ninguno;
  if (probar(programa, ayudante))
    a = Aislamiento::completo;
  else if (probar(programa, std::nullopt))
    a = Aislamiento::red_del_equipo;
  // Only a full confinement is kept for the session: anything less is probed again next time.
  if (a == Aislamiento::completo) funcionan[clave] = a;
  return a;
}

}  // namespace

Aislamiento aislamiento() {
  std::lock_guard lk(bwrap_mutex);
  Aislamiento a = aislamiento_con(bwrap_ruta, red_ruta);
  avisar(a);
  return a;
}

bool bwrap_funciona() { return aislamiento() != Aislamiento::ninguno; }

void olvidar_avisos() {
  std::lock_guard lk(bwrap_mutex);
  dicho_sin_aislar = dicho_con_red = false;
}

std::optional<Encierro> encierro_bwrap(const std::string& scratch, const std::string& home,
                                       const std::string& codex_home, const std::string& tool,
                                       const std::vector<std::string>& args) {
  Aislamiento a = aislamiento();
  if (a == Aislamiento::ninguno) return std::nullopt;
  Listas l = listas(scratch, home, codex_home, tool, false);
  std::vector<std::string> hogares{home};
  // The home as the environment has it, byte for byte, in case its text form lost bytes.
  if (const char* h = std::getenv("HOME"); h != nullptr && home != h) hogares.push_back(h);
  Opciones o;
  for (const char* v : kVariablesTemporales)
    if (const char* t = std::getenv(v); t != nullptr && t[0] == '/') o.temporales.push_back(t);
  o.red_propia = a == Aislamiento::completo;
  std::vector<std::string> rutas = rutas_a_mirar(l, hogares, o);
  rutas.push_back(kResolv);
  Vista disco = mirar(rutas);
  if (!disco[scratch].carpeta) return std::nullopt;

  // Name resolution: the system's file where it is, or the helper's server in its place.
  std::string destino = disco[kResolv].canonica.value_or(kResolv);
  if (o.red_propia) {
    std::string propio = unir(scratch, "resolv.conf");
    int fd = ::open(propio.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    bool escrito = proceso::escribir_todo(fd, kResolvPropio);
    if (::close(fd) != 0 || !escrito) return std::nullopt;
    o.resolv = std::make_pair(propio, destino);
  } else if (disco[kResolv].canonica) {
    o.resolv = std::make_pair(destino, destino);
  }

  std::string programa;
  {
    std::lock_guard lk(bwrap_mutex);
    programa = bwrap_ruta;
  }
  Encierro e{programa, argumentos_bwrap(l, hogares, disco, tool, args, o), std::nullopt};
  if (o.red_propia) e.red = programa_red();
  return e;
}

}  // namespace ia_aislada
