// What the Escape key closes: the first open overlay of a fixed priority list, topmost first.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`; its room is
// the records below, which the App gathers (room_builders.cpp).
#pragma once

#include <optional>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/overlay.hpp"
#include "app/records.hpp"
#include "toolkit/task.hpp"

#define VEK_WINDOW_ESCAPE_HANDLERS(X) \
  X(TopmostOverlayClose, topmost_overlay_close)

namespace veknative::app::window {

// The records whose overlays, cards and panes Escape closes.
struct EscapeRecords {
  OverlaySlot& overlay;
  AppsSlice& apps;
  ComposerSlice& composer;
  FilesSlice& files;
  GitSlice& git;
  ModelsSlice& models;
  PicturesSlice& pictures;
  SessionsSlice& sessions;
  SettingsSlice& settings;
};

// Closes the topmost open overlay: in place on the records, or by the overlay's close message
// that is returned for the App to dispatch. Nothing open: nothing changes and no message.
std::optional<Message> close_topmost_overlay(EscapeRecords records);

// Escape: the topmost open overlay closes, in place or by its closing message, which is posted.
toolkit::Task topmost_overlay_close(EscapeRecords& records, Context& context, Message& message);

}  // namespace veknative::app::window
