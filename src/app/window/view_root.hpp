// The main window's root view: the frameless frame with its resize grips, the title bar and the
// base layout of sidebar and session area.
#pragma once

#include "toolkit/widgets/widget.hpp"

namespace veknative::app {

class App;

toolkit::Element view_root(const App& app);

}  // namespace veknative::app
