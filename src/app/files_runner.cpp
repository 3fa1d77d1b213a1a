// The files room, built from the App; the Host's
// desktop capabilities kept by the App's own reply steps go through the same record.
#include "app/app.hpp"
#include "app/feature_runners.hpp"
#include "app/files/replies.hpp"
#include "app/files/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"

namespace veknative::app {

files_feature::FilesRoom files_room(App& app) {
  auto& settings = app.settings;
  auto& transcript = app.transcript;
  return {app.files,
          app.session_model,
          {transcript.view_scroll_hint, transcript.transcript_offset, transcript.derived_builds},
          {settings.desktop_capabilities, settings.local_files, settings.capabilities_requested},
          app.prefs,
          app.appearance};
}

void store_desktop_capabilities(App& app, const DesktopCapabilities& caps) {
  files_feature::store_desktop_capabilities(files_room(app).desktop, caps);
}

}  // namespace veknative::app

