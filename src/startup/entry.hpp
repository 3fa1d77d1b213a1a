// The program's entry: askpass mode, options, one-shot reports, logging and the mode branch.
#pragma once

#include <functional>

#include "startup/cast_serve.hpp"

namespace veknative::startup {

struct CliOptions;

// Opens the window and runs it until it closes; returns the exit status. The program's entry
// hands in the windowed start of the modules that build the window.
using WindowedStart = std::function<int(const CliOptions& options)>;

// Runs the program and returns its exit status.
// `cast_pages` binds the document page drawing for the --cast-serve mode (may be empty).
int run_main(int argc, char** argv, const WindowedStart& run_window, const CastPagesStart& cast_pages = {});

// Set before any window exists: views paint solid colours instead of gradients.
bool gradients_disabled();
void set_gradients_disabled(bool disabled);

}  // namespace veknative::startup
