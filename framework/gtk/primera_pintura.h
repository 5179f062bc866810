#pragma once
// Start-up measurement (bench/startup): the first frame painted after a page's scripts ran is
// reported once per process on standard output as "PRIMERA_PINTURA <ns>", on the monotonic
// clock. The app installs it when TARVO_MEDIR_INICIO is set; the benchmark's bare window always.
// When TARVO_MEDIR_INICIO holds a CSS selector (anything but "1"), the frame reported is the first
// one painted after an element that matches it appeared (".topbar": the notes are shown).
#include <webkit2/webkit2.h>

namespace marco::gtk {

// Adds the probe to the pages of `ucm` (top frame; `permitidas` as webkit_user_script_new takes
// it, null for every page).
void instalar_primera_pintura(WebKitUserContentManager* ucm, const char* const* permitidas,
                              const char* selector = nullptr);

// Look check (tests/e2e/apariencia.py): at the first frame in which the page has its root element,
// the page notes in window.__primerCuadro the background its app layer paints there, and the
// view's visible area is written as a PNG to `ruta`. Once per process; the app installs it when
// TARVO_CAPTURA_PRIMERA names the file.
void instalar_captura_primera(WebKitWebView* vista, const char* ruta);

}  // namespace marco::gtk
