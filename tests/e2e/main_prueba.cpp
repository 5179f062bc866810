// The test build of the program: the same app, whose updater takes its address, key and time
// limit from the environment variable TARVO_ACTUALIZADOR. The program that `make install` and
// tools/release ship is built from src/shell/main.cpp and reads no such variable.
#include <cstdlib>

#include "app.h"

int main(int argc, char** argv) { return app::run(argc, argv, std::getenv("TARVO_ACTUALIZADOR")); }
