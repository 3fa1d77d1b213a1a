// Test helpers of the session view and composer tests: an App in a chosen state and the session
// view's artefact pictures, over the shared view probe.
#pragma once

#include <string>

#include <QImage>

#include "app/app.hpp"
#include "app_harness.hpp"
#include "ui/text_lookup.hpp"
#include "view_probe.hpp"

namespace veknative::app::testing {

inline HarnessOptions quiet_options() {
  HarnessOptions o;
  o.env = {{"LANG", "en_US.UTF-8"}};
  return o;
}

// An open, connected session "s1" with an empty transcript.
inline void open_session(App& app, std::string id = "s1") {
  app.session_model.connection = model::Connection::Connected;
  app.session_model.selected_session_id = id;
  model::SessionTranscript t;
  t.session_id = id;
  app.session_model.open_session = std::move(t);
}

// Draws the element and keeps the picture under the build folder's artefacts/session_view.
inline QImage save_artefact(const toolkit::Element& element, toolkit::Size size, int appearance, const std::string& name) {
  return save_artefact(element, size, appearance, "session_view", name);
}

}  // namespace veknative::app::testing
