// Program entry of every case executable.
#include "run/launcher.hpp"

int main(int argc, char** argv) { return kalvo::LauncherMain(argc, argv); }
