#pragma once
// The font families a page names that the web engine would pass over on this machine.
// WebKitGTK resolves every family of a CSS font list through fontconfig, once per size and weight
// the page uses, and repeats a failed lookup each time: a list that names families this machine
// lacks costs the page's first style pass tens of milliseconds. Found here once, off the main
// thread, the page can leave those names out and reach the same fonts sooner.

#include <string>
#include <string_view>
#include <vector>

namespace marco {

// Whether the engine takes `familia` as written in a font list: a generic family it resolves on
// its own (serif, sans-serif, monospace, cursive, fantasy, system-ui), or a name fontconfig
// matches to a font of that family or of one its configuration aliases strongly to it (as
// "Courier New" reaches Liberation Mono), the rule the engine applies to each lookup.
bool familia_utilizable(const std::string& familia);

// The names of `nombres` the engine would pass over, in their order, each once. Generic families
// are never among them.
std::vector<std::string> familias_ausentes(const std::vector<std::string>& nombres);

// The family names of the page's font lists: its asset is a JSON array of strings. Anything else
// gives no names (and the page keeps its lists whole).
std::vector<std::string> nombres_de_familias(std::string_view json);

// The script, run at document start, that hands the page the names it can leave out of its font
// lists (window.__TARVO_FONTS__ = {missing: [...]}); empty when there are none.
std::string script_familias_ausentes(const std::vector<std::string>& ausentes);

}  // namespace marco
