#pragma once

namespace tarvo_voice_core::insert {

// How the dictation app puts text into other apps ("Paste" or "Type" in its settings file).
enum class InsertMode { Paste, Type };

}  // namespace tarvo_voice_core::insert
