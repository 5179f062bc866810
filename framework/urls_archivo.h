#pragma once
// File addresses handed to the application on its command line. GIO turns "file://host/x"
// into the local "/x", dropping the host, so an address that names another machine must be
// recognised before GIO sees it.
#include <cctype>
#include <string_view>

namespace marco {

/** A "file://" address whose host is neither empty nor "localhost" (in any letter case). */
inline bool url_de_archivo_ajena(std::string_view arg) {
  constexpr std::string_view kFile = "file://";
  if (arg.size() < kFile.size()) return false;
  for (std::size_t i = 0; i < kFile.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(arg[i])) != kFile[i]) return false;
  std::string_view host = arg.substr(kFile.size());
  host = host.substr(0, host.find_first_of("/?#"));
  if (host.empty()) return false;
  constexpr std::string_view kLocal = "localhost";
  if (host.size() != kLocal.size()) return true;
  for (std::size_t i = 0; i < kLocal.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(host[i])) != kLocal[i]) return true;
  return false;
}

}  // namespace marco
