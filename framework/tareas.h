#pragma once
// The task runtime: a pool of workers for tasks and a separate, larger blocking pool for jobs
// that wait on processes, disks or inference. Threads are started on demand and leave after a
// while idle, so an idle program keeps none.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marco {

class Pool {
 public:
  Pool(std::string nombre, unsigned maximo_hilos);
  ~Pool();  // waits for running work; queued work still runs
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues the work; false once the pool is shutting down.
  bool lanzar(std::function<void()> trabajo);

 private:
  void hilo();

  std::string nombre_;
  unsigned maximo_;
  std::mutex mutex_;
  std::condition_variable hay_trabajo_, terminado_;
  std::deque<std::function<void()>> cola_;
  unsigned hilos_ = 0, libres_ = 0;
  bool cerrando_ = false;
};

class Tareas {
 public:
  Tareas();

  // Runs a task on a worker. An exception escaping the task is swallowed (a task answers its
  // own call before it ends).
  bool tarea(std::function<void()> t);

  // Runs one blocking job on the blocking pool, apart from the task workers, so a job that waits
  // long never holds a worker. False when it cannot be queued. A job should answer its own call.
  bool bloqueante(std::function<void()> job);

 private:
  Pool trabajadores_;
  Pool bloqueantes_;
};

// The process's task runtime.
Tareas& tareas();

}  // namespace marco
