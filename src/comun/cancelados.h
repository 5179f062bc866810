#pragma once
// CANCELLED_IDS: the request ids of chat questions that the user cancelled, oldest first,
// at most 64 kept. `editor_kelmot_chat_cancel` appends; a running chat looks its id up.

#include <deque>
#include <mutex>
#include <string>

class ColaCancelados {
 public:
  static constexpr std::size_t kMaximo = 64;
  static constexpr std::size_t kLargoMaximoId = 80;

  // Appends an id of 1 to 80 bytes, dropping the oldest past 64; other ids are ignored.
  void agregar(const std::string& id);
  bool contiene(const std::string& id) const;
  std::deque<std::string> copia() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> ids_;
};

// The one queue of the process.
ColaCancelados& cancelled_ids();
