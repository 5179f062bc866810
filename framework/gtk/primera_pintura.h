#pragma once
// Start-up measurement (bench/startup): the first frame painted after a page's scripts ran is
// reported once per process on standard output as "PRIMERA_PINTURA <ns>", on the monotonic
// clock. The app installs it when TARVO_MEDIR_INICIO is set; the benchmark's bare window always.
#include <webkit2/webkit2.h>

namespace marco::gtk {

// Adds the probe to the pages of `ucm` (top frame; `permitidas` as webkit_user_script_new takes
// it, null for every page).
void instalar_primera_pintura(WebKitUserContentManager* ucm, const char* const* permitidas);

}  // namespace marco::gtk
