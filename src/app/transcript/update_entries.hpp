// What the window takes of the transcript (core/entries.hpp): its menu entries and the per-turn
// selection's card.
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/transcript/state.hpp"
#include "ui/text_keys/shared.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/views.hpp"

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_TRANSCRIPT_MENU(X) \
  X(2, 13, 5, ui::text_key::Chat, msg::ChatViewShow()) \
  X(2, 14, 6, ui::text_key::Trajectory, msg::TrajectoryViewShow())

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app; the per-turn selection is the popover slot's twentieth member.
#define VEK_TRANSCRIPT_VIEWS(X) X(ViewPlace::Popover, 20, transcript, view_turn_selection_popover, no_height)

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_TRANSCRIPT_KEYS(X) X(100, transcript, paging_key)

namespace veknative::app::transcript {

// The paging keys no field took, while nothing covers the transcript: Page Up and Page Down move it
// a page, Ctrl+Home to its first entry and Ctrl+End back to the latest.
KeyAnswer paging_key(const TranscriptSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::transcript
