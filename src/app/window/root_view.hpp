// What the root view and its layers read, built once per frame by the root view: the core's facts
// and the records of the features whose panes, cards, popovers and readers the root places. The
// records stay opaque here: a layer hands a record to its feature's view function (or asks the
// feature's own questions of it), and a feature's view that builds its input from the App is
// handed the App (`root`).
#pragma once

#include "app/core/view_facts.hpp"
#include "app/records.hpp"

namespace veknative::app {

class CollabRooms;

struct RootViewInput : ViewFacts {
  RootViewInput(const App& app);  // NOLINT(google-explicit-constructor): the layers are called with the App
  const AppsSlice& apps;
  const CastSlice& cast;
  const ComposerSlice& composer;
  const FilesSlice& files;
  const GitSlice& git;
  const PickersSlice& pickers;
  const PicturesSlice& pictures;
  const RelaySlice& relay;
  const SessionsSlice& sessions;
  const SettingsSlice& settings;
  const TerminalSlice& terminal;
  const TicketsSlice& tickets;
  const TranscriptSlice& transcript;
  const UpdateSlice& updates;
  const WindowSlice& window;
  const CollabPanelSlice& collab_panel;
  const CollabRooms& collab_service;
  bool has_host_link = false;  // the window talks to a Host through a link of its own
};

}  // namespace veknative::app
