// VEKNative entry point.
#include "startup/entry.hpp"
#include "windowed/run_app.hpp"

int main(int argc, char** argv) { return veknative::startup::run_main(argc, argv, veknative::windowed::run_app); }
