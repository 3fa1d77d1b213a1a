// How the App carries out a file effect a handler asked for (context.cpp): the one place the
// window's handlers' files are written.
#pragma once

#include <optional>
#include <string>

#include "app/core/context.hpp"

namespace veknative::app {

// Writes the effect's file the way its kind says; none, or why it could not be written.
std::optional<std::string> write_effect_file(const effect::WriteFile& write);

}  // namespace veknative::app
