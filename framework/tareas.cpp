/*
 * Runs queued work on detached threads that start on demand and end after ten idle seconds. lanzar
 * fills the queue and hilo empties it, with one mutex guarding the queue, both counters and the
 * closing flag.
 */
#include "tareas.h"

#include <pthread.h>

#include <chrono>

namespace marco {

namespace {
constexpr auto kOcioso = std::chrono::seconds(10);
}

Pool::Pool(std::string nombre, unsigned maximo_hilos) : nombre_(std::move(nombre)), maximo_(maximo_hilos) {}

Pool::~Pool() {
  std::unique_lock lock(mutex_);
  cerrando_ = true;
  hay_trabajo_.notify_all();
  terminado_.wait(lock, [&] { return hilos_ == 0; });
}

bool Pool::lanzar(std::function<void()> trabajo) {
  std::lock_guard lock(mutex_);
  if (cerrando_) return false;
  cola_.push_back(std::move(trabajo));
  if (libres_ > 0) {
    hay_trabajo_.notify_one();
    return true;
  }
  if (hilos_ < maximo_) {
    try {
      std::thread(&Pool::hilo, this).detach();
      // The new thread cannot take the mutex until lanzar returns, so it is counted before it can
      // subtract itself.
      ++hilos_;
    } catch (const std::system_error&) {
      // No thread: the work waits for a busy thread to come free.
      if (hilos_ == 0) {
        // The entry just added is still the last, as the mutex was never released.
        cola_.pop_back();
        return false;
      }
    }
  }
  return true;
}

void Pool::hilo() {
  // Linux refuses thread names longer than 15 bytes.
  pthread_setname_np(pthread_self(), nombre_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  while (true) {
    if (cola_.empty()) {
      // Tested only with an empty queue, so work queued before closing still runs.
      if (cerrando_) break;
      ++libres_;
      bool hay = hay_trabajo_.wait_for(lock, kOcioso, [&] { return !cola_.empty() || cerrando_; });
      --libres_;
      if (!hay) break;
      continue;
    }
    auto trabajo = std::move(cola_.front());
    cola_.pop_front();
    // Unlocked so that the work may itself call lanzar.
    lock.unlock();
    try {
      trabajo();
    } catch (...) {
    }
    lock.lock();
  }
  --hilos_;
  terminado_.notify_all();
}

Tareas::Tareas() : trabajadores_("tarvo-tarea", 16), bloqueantes_("tarvo-bloqueo", 256) {}

bool Tareas::tarea(std::function<void()> t) { return trabajadores_.lanzar(std::move(t)); }

bool Tareas::bloqueante(std::function<void()> job) { return bloqueantes_.lanzar(std::move(job)); }

Tareas& tareas() {
  // Never destroyed: detached workers may still run while the process exits.
  static Tareas* t = new Tareas();
  return *t;
}

}  // namespace marco
