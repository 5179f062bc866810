#pragma once
// Files dropped on a window from the desktop's file manager: the drag hands their addresses as
// a "text/uri-list" (RFC 2483), which becomes the local paths the page may then read.
#include <string>
#include <string_view>
#include <vector>

namespace marco {

// The local paths of the list: one address a line (CR LF or LF), "#" lines skipped. Only
// "file://" addresses with an empty or "localhost" host count; the path is percent-decoded and
// normalised. An address naming another machine, one whose path is not absolute, and one that
// decodes to a NUL byte are left out, as is anything that is no file address.
std::vector<std::string> rutas_soltadas(std::string_view lista);

}  // namespace marco
