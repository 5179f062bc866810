#pragma once
// Owners of WebKit's boxed types, beside the GLib ones (base/glib_ptr.h).
#include <webkit2/webkit2.h>

#include "glib_ptr.h"

namespace base {

TARVO_SOLTAR_G(WebKitUserScript, webkit_user_script_unref);
TARVO_SOLTAR_G(WebKitScriptMessageReply, webkit_script_message_reply_unref);
TARVO_SOLTAR_G(WebKitApplicationInfo, webkit_application_info_unref);

}  // namespace base
