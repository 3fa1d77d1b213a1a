// What the files feature's handler files share: the tree's opening on the Host and the folder
// checks of the side pane.
#pragma once

#include <string>

#include "app/files/state.hpp"

namespace veknative::app {
struct Context;
}

namespace veknative::app::files_feature {

// The path without its trailing slashes ("/" stays).
std::string without_trailing_slashes(std::string s);
// Asks the Host to open `path` (or show it in its folder), or says the Host has no desktop.
void open_on_host(ProjectTree& tree, Context& c, const std::string& path, bool reveal);
// Whether `path` is `base` or lies below it, comparing whole components.
bool within_folder(const std::string& base, const std::string& path);

}  // namespace veknative::app::files_feature
