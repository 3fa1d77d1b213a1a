// The files room, built from the App, and the carrying out of its handlers' effects; the Host's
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

namespace veknative::app::handlers {

Task run_files_handler(App& app, Message& message, Task (*handler)(files_feature::FilesRoom&, Context&, Message&)) {
  EffectSink effects;
  Context context = app.context(effects);
  auto room = files_room(app);
  Task task = handler(room, context, message);
  return app.carry_out(effects.take(), std::move(task));
}

}  // namespace veknative::app::handlers
