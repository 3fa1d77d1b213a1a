// The --cast-serve mode: the cast server alone on the loopback interface, without a window or a
// Host, announced by one JSON line on standard output; it serves until the process is ended.
#pragma once

#include <functional>

#include "cast/document.hpp"

namespace veknative::startup {

// Binds the document page drawing of the view kit (the program's entry hands it in; the front
// door does not see the toolkit's widgets).
using CastPagesStart = std::function<cast::PageRenderer()>;

// Returns only when the server cannot start: 1 after "Error: …" on standard error.
int run_cast_control_server(const CastPagesStart& pages);

}  // namespace veknative::startup
