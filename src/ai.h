#pragma once
// The outside AI tools (codex, claude): status and sign-in commands.

#include "resultado.h"

#include <string>

namespace ai {

// editor_ai_status. Blocking (runs version and status checks); runs on the blocking pool.
Resultado provider_status(const std::string& provider);
Resultado login_start(const std::string& provider);
Resultado login_state();
Resultado login_code(const std::string& code);
Resultado open_login_url(const std::string& url);
// Takes the sign-in process out of its slot and kills it with its process group.
void abort_login();

}  // namespace ai
