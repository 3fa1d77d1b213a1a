// The program's entry: askpass mode, options, one-shot reports, logging and the mode branch.
#pragma once

namespace veknative::startup {

// Runs the program and returns its exit status.
int run_main(int argc, char** argv);

// Set before any window exists: views paint solid colours instead of gradients.
bool gradients_disabled();
void set_gradients_disabled(bool disabled);

}  // namespace veknative::startup
