#pragma once
// GIO details of the default-app registration, visible for tests.

#include <glib.h>

namespace app_por_omision {

// The status of a GIO call: 0 only when it succeeded. A failure keeps GLib's code when that is
// non-zero; GLib also uses 0 for failures (G_IO_ERROR_FAILED, G_FILE_ERROR_EXIST), which must
// never read as success, so those become kFallaSinCodigo, as does a failure without an error.
int estado_gio(gboolean aceptado, const GError* error);

}  // namespace app_por_omision
