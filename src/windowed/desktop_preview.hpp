// The phone preview's port bound to this desktop: the loopback auto-configuration and the whole
// screen's capture (X11).
#pragma once

#include <memory>

#include "app/core/services.hpp"

namespace veknative::windowed {

std::shared_ptr<app::PhonePreview> make_desktop_preview();

}  // namespace veknative::windowed
