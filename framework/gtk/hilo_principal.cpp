// The main-thread queue: closures handed to the GLib loop from any thread, and the waits on them.
#include <chrono>
#include <condition_variable>

#include "aplicacion_gtk.h"

namespace marco {
namespace gtk {

std::thread::id g_hilo_principal;
std::atomic<bool> g_bucle_vivo{false};

namespace {

gboolean correr_cierre(gpointer datos) {
  auto* f = static_cast<std::function<void()>*>(datos);
  try {
    (*f)();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}
void borrar_cierre(gpointer datos) { delete static_cast<std::function<void()>*>(datos); }

}  // namespace

bool poner_en_principal(std::function<void()> f) {
  if (!g_bucle_vivo.load()) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, correr_cierre, new std::function<void()>(std::move(f)), borrar_cierre);
  return true;
}

}  // namespace gtk

bool Aplicacion::en_hilo_principal(std::function<void()> f) { return gtk::poner_en_principal(std::move(f)); }

bool Aplicacion::en_hilo_principal_y_esperar(std::function<void()> f) {
  if (es_hilo_principal()) {
    f();
    return true;
  }
  struct Espera {
    std::mutex m;
    std::condition_variable cv;
    bool hecho = false;
  };
  auto espera = std::make_shared<Espera>();
  bool puesto = gtk::poner_en_principal([f = std::move(f), espera] {
    f();
    std::lock_guard lock(espera->m);
    espera->hecho = true;
    espera->cv.notify_all();
  });
  if (!puesto) return false;
  std::unique_lock lock(espera->m);
  // The loop may end before it runs the closure: check now and then instead of waiting forever.
  while (!espera->hecho) {
    espera->cv.wait_for(lock, std::chrono::milliseconds(100));
    if (!gtk::g_bucle_vivo.load() && !espera->hecho) return false;
  }
  return true;
}

bool Aplicacion::es_hilo_principal() { return std::this_thread::get_id() == gtk::g_hilo_principal; }

}  // namespace marco
