#pragma once
// The file-system plugin's operations ("plugin:fs|<action>"), as plain functions over one
// scope check. Paths must be absolute; each is judged in two forms, as given (lexically
// normalised, so ".." cannot climb out) and as resolved (links followed, except a link in the
// last place for the actions that do not follow it: lstat, remove, rename, read_dir's entries).
// The action then works on the normalised path, never on the text as sent.
//
// Arguments (JSON object) and answers:
//   read_text_file  {path}                        -> string; strict UTF-8, else an error
//   read_file       {path}                        -> string: the bytes in base64
//   write_text_file {path, data: string, createNew?}                     -> null
//   write_file      {path, data: base64 string or array of bytes, createNew?} -> null
//        Without createNew the file is replaced atomically (a temporary file beside it,
//        fsync, rename); a link in the last place is written through. With createNew the
//        file is made with O_EXCL: "(os error 17)" when anything is there.
//   exists          {path}                        -> bool (links followed)
//   mkdir           {path, recursive?}            -> null; without recursive, error 17 when it exists
//   read_dir        {path}                        -> [{name, isDirectory, isFile, isSymlink}]
//        links are not followed; `name` is null when it is not valid UTF-8
//   rename          {oldPath, newPath}            -> null; never replaces: error 17 when newPath exists
//   remove          {path}                        -> null; a file, a link or an empty folder only
//   copy_file       {fromPath, toPath}            -> null: copies a file's bytes from one path to a new
//        file (never replaces: error 17 when toPath exists), without them passing through the page
//        and without the read limit; fromPath is judged as read_file, toPath as write_file.
// (createNew and recursive may also come inside an "options" object.)
// With `within` (an absolute folder holding the path) lstat, read_dir, read_file,
// read_text_file, write_file, write_text_file and mkdir (not recursive) are confined to that
// folder: it and every segment below it are opened without following links, so a link or a file
// on the way fails with "(os error 40)" / "(os error 20)"; reads and writes never go through a
// link in the last place (a write there is "not a regular file"). A confined read_dir with
// `status: true` gives each entry its link status too (`status`, as lstat answers it, or null
// when the entry went meanwhile): one command for a whole folder's statuses.
// createNew never leaves half a file: the bytes go to a temporary file that takes the name only
// while it is free (rename without replacing).
//   lstat           {path}                        -> {isFile, isDirectory, isSymlink, size, mtime,
//        atime, ctime, birthtime (ms since the epoch or null), dev, ino, mode, nlink, uid, gid,
//        rdev, blksize, blocks, readonly}
//   Reads open without waiting and take only regular files ("not a regular file" for a named
//   pipe, a socket or a device) of at most kTopeLectura bytes (error_demasiado_grande()); a write
//   that would replace something other than a regular file is "not a regular file" too.
// Writes below a folder the window confines (its notes folder; RaizDeEscritura) never cross a
// link: write_file, write_text_file, mkdir, rename, remove and copy_file open that folder as it
// is and every segment below it without following links, so a link on the way fails with
// "(os error 40)"; a plain write through a link in the last place goes on only when the link
// leads to a file inside that folder.
// Errors: "forbidden path: {path}" for a scope refusal; "{reason} (os error {N})" for a system
// failure; "stream did not contain valid UTF-8" for text that is not UTF-8; "invalid args `path`
// … a path may not hold a NUL byte" for a path holding a NUL.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "respuesta.h"

namespace plugins::fs {

// Whether the calling window's scope of `accion` ("read_file", …) holds the path in both forms.
using EnAlcance =
    std::function<bool(std::string_view accion, const std::string& dada, const std::string& real)>;

// The largest file a read takes: above the cloud mirror's 50 MiB and the 32 MiB of an import,
// far below a log that happens to end in ".md".
inline constexpr std::uint64_t kTopeLectura = 64ull << 20;
std::string error_demasiado_grande();  // "file is too large to read: over 64 MiB"

// The window's folder below which writes never cross a link, for a normalised path; none when
// no such folder holds it.
using RaizDeEscritura = std::function<std::optional<std::string>(const std::string& dada)>;

// Runs one action. Unknown actions and malformed arguments answer an error text.
Respuesta ejecutar(std::string_view accion, const nlohmann::json& args, const EnAlcance& en_alcance,
                   const RaizDeEscritura& raiz = {});

// Test seam: `f` is called with the name of each step of a write ("temporal", "escrito",
// "sincronizado", "renombrado"), so a crash test can end the process there.
void fijar_paso_de_prueba(std::function<void(const char*)> f);

// True for the actions above.
bool conoce(std::string_view accion);

// False for the actions that act on a link in the last place itself (lstat, remove, rename).
bool sigue_enlace_final(std::string_view accion);

// Path forms used by the checks (exposed for tests and the opener).
std::string normalizar(std::string_view ruta);  // "" when not absolute or holding a NUL byte
std::string resolver(const std::string& normalizada, bool seguir_ultimo);

std::string a_base64(std::string_view bytes);
bool de_base64(std::string_view texto, std::string& bytes);

}  // namespace plugins::fs
