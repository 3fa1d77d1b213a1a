// What the window takes of the sharing panel (core/entries.hpp): its view in the popover slot.
#pragma once

#include "app/collab/views.hpp"
#include "app/core/entries.hpp"

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app. The sharing panel is the popover slot's eleventh member.
#define VEK_COLLAB_VIEWS(X) \
  X(ViewPlace::Popover, 11, collab_panel, collab_feature::view_share_project_popover, no_height)
