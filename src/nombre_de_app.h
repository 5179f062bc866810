#pragma once
// Bundle-name fix-up: a program still installed under an older name moves to the current one
// and runs again from there.

namespace nombre_de_app {

// May replace the process image (exec); returns when start-up goes on in this process.
void al_arrancar(int argc, char** argv);

}  // namespace nombre_de_app
