// Scratch folders of the tool runs, and the home folders the tools get.
#include "ai.h"
#include "kelmot_chat.h"
#include "rutas.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace kelmot_chat {
namespace {

std::atomic<std::uint64_t> RUN{0};

// TMPDIR when set, byte for byte; else the per-user runtime folder, or /tmp.
std::string temporal() {
  if (const char* t = std::getenv("TMPDIR")) return t;
  return rutas::temporal_usuario().string();
}

std::string unir(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// A real folder (not a link), owned by us, that no one else can write into.
bool privada(const std::string& ruta) {
  struct stat st {};
  if (::lstat(ruta.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string home() {
  if (const char* h = std::getenv("HOME")) return ai::texto::a_texto(h);
  if (const char* p = std::getenv("USERPROFILE")) return ai::texto::a_texto(p);
  return {};
}

std::string codex_home(const std::string& home) {
  if (const char* c = std::getenv("CODEX_HOME")) return c;
  return unir(home, ".codex");
}

std::unique_ptr<House> House::nueva() {
  std::uint64_t numero = RUN.fetch_add(1);
  std::string base = temporal();
  std::string padre = unir(base, "tarvo-editor-kelmot");
  std::string ruta = unir(padre, std::to_string(::getpid()) + "-" + std::to_string(numero));

  std::error_code ec;
  if (!base.empty()) std::filesystem::create_directories(base, ec);
  if (::mkdir(padre.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
  // The temporary folder may be shared with other users (/tmp): a parent someone else made,
  // or can write into, could hand us their folder or a planted link.
  if (!privada(padre)) return nullptr;
  if (::mkdir(ruta.c_str(), 0700) != 0) {
    if (errno != EEXIST) return nullptr;
    // Left behind by an earlier process with the same id: taken over, if it is a real folder of ours.
    struct stat st {};
    if (::lstat(ruta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return nullptr;
  }
  ::chmod(ruta.c_str(), 0700);
  return std::unique_ptr<House>(new House(ruta));
}

House::~House() {
  std::error_code ec;
  std::filesystem::remove_all(ruta_, ec);
}

}  // namespace kelmot_chat
