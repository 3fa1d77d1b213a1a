// The names of the features' records, for the headers that hold or hand on references to them
// (the App, the root view's input) without needing their fields. app/slices.hpp defines them all.
#pragma once

namespace veknative::app {

struct AppsSlice;
struct CastSlice;
struct CollabPanelSlice;
struct CollabRoomsState;
struct ComposerDraft;  // composer/state.hpp: a draft a fork restores
struct ComposerSlice;
struct FilesSlice;
struct GitSlice;
struct ModelsSlice;
struct PickersSlice;
struct PicturesSlice;
struct PreviewSlice;
struct RelaySlice;
struct SessionsSlice;
struct SettingsSlice;
struct TerminalSlice;
struct TicketsSlice;
struct TranscriptSlice;
struct UpdateSlice;
struct WindowSlice;

// The App's own copy of each record, held out of line (app_state.cpp) so that a record's change
// does not reach every file that names the App.
struct FeatureRecords;

}  // namespace veknative::app
