#include "ia_aislada_bwrap.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "ai.h"
#include "proceso.h"

namespace ia_aislada {
namespace {

// Mounts are laid from the shallowest to the deepest path, so that a deeper one is never covered by
// a shallower one laid after it. A path hidden and shown at once is shown: the showing comes later.
enum class Tipo { ocultar, leer, leer_si_hay, escribir, enlace };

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
      return d == nullptr || d->tipo != Tipo::escribir;
    case Tipo::leer:
    case Tipo::leer_si_hay:
    case Tipo::enlace:
      return oculto;
  }
  return false;
}

std::mutex bwrap_mutex;
std::string bwrap_ruta = "/usr/bin/bwrap";
std::map<std::string, bool> sondeos;  // per program, so that going back to one does not probe again

bool sondear(const std::string& programa) {
  struct stat st {};
  if (::stat(programa.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Listas vacias;
  proceso::Lanzamiento l;
  l.programa = programa;
  l.argumentos = argumentos_bwrap(vacias, {}, mirar(kOcultasSiempre), "/bin/true", {});
  l.entorno = std::vector<std::pair<std::string, std::string>>{{"PATH", "/usr/bin:/bin"}};
  l.salida_tuberia = false;
  l.error_tuberia = false;
  l.grupo_propio = true;
  auto hijo = proceso::Hijo::lanzar(l);
  if (!hijo) return false;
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

}  // namespace

std::vector<std::string> rutas_a_mirar(const Listas& l, const std::vector<std::string>& hogares) {
  std::vector<std::string> r = kOcultasSiempre;
  for (const auto* lista : {&hogares, &l.formas, &l.homes_codex, &l.raices, &l.ejecutables, &l.protegidas})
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
                                          const std::vector<std::string>& args) {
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
  // A codex home stays hidden; only its allowed entries come back, those that exist.
  for (const auto& h : l.homes_codex) {
    EnDisco d = en_disco(h);
    if (!d.carpeta) continue;
    for (const auto& e : kEntradasCodex) {
      std::string entrada = unir(*d.canonica, e.nombre);
      pedidos.push_back({Tipo::leer_si_hay, entrada, entrada});
    }
    enlazar(h, *d.canonica);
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
  for (const auto& m : hechos) {
    switch (m.tipo) {
      case Tipo::ocultar:
        a.insert(a.end(), {"--tmpfs", m.destino});
        break;
      case Tipo::leer:
        a.insert(a.end(), {"--ro-bind", m.origen, m.destino});
        break;
      case Tipo::leer_si_hay:
        a.insert(a.end(), {"--ro-bind-try", m.origen, m.destino});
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

namespace {
// The bubblewrap program when it works here. The lock is held across the probe, so that runs
// planned at once wait for one answer.
std::optional<std::string> bwrap_util() {
  std::lock_guard lk(bwrap_mutex);
  auto it = sondeos.find(bwrap_ruta);
  if (it == sondeos.end()) it = sondeos.emplace(bwrap_ruta, sondear(bwrap_ruta)).first;
  return it->second ? std::optional(bwrap_ruta) : std::nullopt;
}
}  // namespace

bool bwrap_funciona() { return bwrap_util().has_value(); }

std::optional<Encierro> encierro_bwrap(const std::string& scratch, const std::string& home,
                                       const std::string& codex_home, const std::string& tool,
                                       const std::vector<std::string>& args) {
  auto programa = bwrap_util();
  if (!programa) return std::nullopt;
  Listas l = listas(scratch, home, codex_home, tool, false);
  std::vector<std::string> hogares{home};
  // The home as the environment has it, byte for byte, in case its text form lost bytes.
  if (const char* h = std::getenv("HOME"); h != nullptr && home != h) hogares.push_back(h);
  Vista disco = mirar(rutas_a_mirar(l, hogares));
  if (!disco[scratch].carpeta) return std::nullopt;
  return Encierro{*programa, argumentos_bwrap(l, hogares, disco, tool, args)};
}

}  // namespace ia_aislada
