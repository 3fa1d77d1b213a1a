// VEKNative entry point.
#include "startup/entry.hpp"

int main(int argc, char** argv) { return veknative::startup::run_main(argc, argv); }
