#pragma once
// The updater's HTTP client (libsoup 3, synchronous, on the calling worker thread): the manifest
// as text, and a package streamed into a file with its progress. Only addresses that
// updater::direccion_permitida allows are fetched; redirects are followed only to such addresses.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plugins::descarga {

// GET of a small text within the time limit. Empty error when it worked.
std::string texto(const std::string& url, int limite_ms, std::string& cuerpo);

struct Progreso {
  std::function<void(std::optional<std::uint64_t> largo)> empezo;
  std::function<void(std::uint64_t trozo)> trozo;
};

// GET of a package into the open file, with its progress. A body shorter than its announced
// length, or a stall of more than `inactividad_s`, is a failure.
std::string a_archivo(const std::string& url, int fd, const Progreso& progreso, int inactividad_s = 30);

}  // namespace plugins::descarga
