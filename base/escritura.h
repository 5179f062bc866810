#pragma once
// Writing files so that a crash or a full disk never leaves half a file behind. Failures are
// errno values (0 is success), for the callers to turn into their own sentences.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace base {

// Writes every byte, going on after short writes and EINTR.
int escribir_todo(int fd, std::string_view bytes);

// fsync of a folder, so a rename or a new entry in it survives a crash. Best effort.
void sincronizar_carpeta(const std::string& carpeta);

// Replaces the file at `destino` (an absolute path to a file, not a link) with `bytes` at once:
// a temporary file of its own in the same folder (never followed through a link), written,
// flushed and renamed over it, then the folder flushed. A reader sees the old content or the
// new, never half. `modo`: the permission bits to give it (else 0666 less the umask). On failure
// the temporary file is gone and the old content is untouched.
int escribir_atomico(const std::string& destino, std::string_view bytes,
                     std::optional<mode_t> modo = std::nullopt);

}  // namespace base
