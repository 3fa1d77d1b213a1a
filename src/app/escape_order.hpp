// What the Escape key closes: the first open overlay of a fixed priority list, topmost first.
#pragma once

#include <optional>

#include "app/core/message.hpp"
#include "app/core/overlay.hpp"
#include "app/records.hpp"

namespace veknative::app {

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

}  // namespace veknative::app
