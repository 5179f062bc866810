/*
 * Keeps a bounded list of ids behind one mutex that every method locks, so appends and lookups may
 * come from different threads.
 */
#include "cancelados.h"

#include <algorithm>

// A repeated id takes another place in the queue.
void ColaCancelados::agregar(const std::string& id) {
  if (id.empty() || id.size() > kLargoMaximoId) return;
  std::lock_guard lock(mutex_);
  ids_.push_back(id);
  while (ids_.size() > kMaximo) ids_.pop_front();
}

bool ColaCancelados::contiene(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

std::deque<std::string> ColaCancelados::copia() const {
  std::lock_guard lock(mutex_);
  return ids_;
}

ColaCancelados& cancelled_ids() {
  static ColaCancelados cola;
  return cola;
}
