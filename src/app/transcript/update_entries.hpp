// What the window takes of the transcript (core/entries.hpp): its menu entries and the per-turn
// selection's card.
#pragma once

#include "app/core/entries.hpp"
#include "ui/text_keys/shared.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/views.hpp"

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_TRANSCRIPT_MENU(X) \
  X(2, 13, 5, ui::text_key::Chat, msg::ChatViewShow()) \
  X(2, 14, 6, ui::text_key::Trajectory, msg::TrajectoryViewShow())

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app; the per-turn selection is the popover slot's twentieth member.
#define VEK_TRANSCRIPT_VIEWS(X) \
  X(ViewPlace::Popover, 20, transcript, view_turn_selection_popover, no_height)
