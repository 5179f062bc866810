// A path from the page that holds a NUL byte is refused before anything else looks at it: the
// system calls would cut it there and act on another path than the one that was checked.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace base {

/** True when a string value, or any string inside an array value, holds a NUL byte. */
inline bool con_nulo(const nlohmann::json& v) {
  if (v.is_string()) return v.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (v.is_array())
    for (const auto& e : v)
      if (con_nulo(e)) return true;
  return false;
}

}  // namespace base
