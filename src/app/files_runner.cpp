// The files room and the derived texts that follow its handlers, built from the App; the Host's
// desktop capabilities kept by the App's own reply steps go through the same record.
#include "app/app.hpp"
#include "app/derived_content.hpp"
#include "app/feature_runners.hpp"
#include "app/files/replies.hpp"
#include "app/files/state.hpp"
#include "app/files/payloads.hpp"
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

namespace handlers {

Task with_files_derived(App& app, Task task) {
  const auto builds = app.transcript.derived_builds;
  app::refresh_files_derived(app.files, app.appearance, app.transcript.derived_builds);
  if (app.transcript.derived_builds == builds || task.changes_view()) return task;
  return Task::batch({std::move(task), Task::none()});
}

}  // namespace handlers

}  // namespace veknative::app
