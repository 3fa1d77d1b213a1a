// The pages of the apps surface, for the files that name one (AppsPage::Hub). The pages of the
// window's own features are numbered here; a feature folder that adds a page names it in its
// apps_pages.def (a row `VEK_APPS_PAGE(Name)`), which the build gathers after them, in folder order.
// What a page is (its view, its opening, its tile) its feature registers (core/entries.hpp).
#pragma once

#include <cstdint>

#include "app/core/named_values.hpp"

namespace veknative::app {

enum class AppsPage : std::uint8_t {
  Overview = 0,
  Plugins = 1,
  Automation = 2,
  Hub = 3,  // the collaboration hub
  CastCentre = 4,
  GuestRoom = 5,  // joining a room as a guest
#define VEK_APPS_PAGE(Name) Name,
#include "app/registry/apps_pages.def"
#undef VEK_APPS_PAGE
  None = static_cast<std::uint8_t>(kNoAppsPage),
};

}  // namespace veknative::app
