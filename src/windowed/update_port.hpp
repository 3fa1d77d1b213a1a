// The window's updater port over the update service.
#pragma once

#include <memory>

#include "app/core/services.hpp"

namespace veknative::windowed {

// Starts the update service's thread; destroying the port stops and joins it.
std::shared_ptr<app::Updater> make_system_updater();

}  // namespace veknative::windowed
