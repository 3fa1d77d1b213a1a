// What the window takes of the transcript (core/entries.hpp): its menu entries.
#pragma once

#include "app/core/entries.hpp"
#include "ui/text_keys/shared.hpp"
#include "app/transcript/messages.hpp"

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_TRANSCRIPT_MENU(X) \
  X(2, 13, 5, ui::text_key::Chat, msg::ChatViewShow()) \
  X(2, 14, 6, ui::text_key::Trajectory, msg::TrajectoryViewShow())
