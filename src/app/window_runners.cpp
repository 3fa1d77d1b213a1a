// The runners of the window's handlers: the layout, frame and header popovers, the keys, the links
// and the readers. Each builds its room from the App, gathers the facts of the features it reads
// and carries out the handler's effects (the messages it posts among them) once it returns.
#include "app/window_runners.hpp"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/handlers.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/git/messages.hpp"
#include "app/kit/input.hpp"
#include "app/pickers/messages.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"
#include "app/phone_preview/display_power.hpp"
#include "app/phone_preview/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/self_update/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/slices.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/state.hpp"
#include "app/window/messages.hpp"
#include "base/atomic_file.hpp"
#include "diagram/render.hpp"
#include "base/preferences.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"

// The window frame's handlers run here: the room and the facts are gathered from the App, and the
// effects the handler put in are carried out once it returns.

namespace veknative::app {

namespace handlers {

Task run_window_frame_handler(App& app, Message& message,
                              Task (*handler)(window::FrameRoom&, window::FrameContext&, Message&)) {
  auto& transcript = app.transcript;
  window::FrameFacts facts;
  facts.transcript = {transcript.transcript_offset, transcript.transcript_viewport_height, transcript.transcript_follow,
                      transcript.transcript_jump_pending, transcript.scroll_pending};
  facts.transcript_item_hovered = transcript.hovered_transcript_item.has_value();
  facts.markdown_reader_open = app.files.markdown_reader.has_value();
  facts.files_tree_open = app.files.tree.open;
  EffectSink sink;
  window::FrameContext context{facts, sink};
  window::FrameRoom room{app.window,          app.prefs,       app.ui_language, app.appearance,
                         app.cursor_position, app.window_size, app.overlay,     app.trajectory_view};
  Task task = handler(room, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

}  // namespace handlers
}  // namespace veknative::app

// The window's key handlers get their room and the facts of the features they read here, and the
// effects they put in (the messages they post among them) are carried out here. A key press is
// answered by the features themselves (core/key_answers.hpp): its runner gathers nothing of theirs.

namespace veknative::app {

namespace {

window::KeysFacts gather_keys_facts(const App& app) {
  window::KeysFacts facts;
  facts.rename_target = &app.sessions.workspace_rename_target;
  facts.rename_text = &app.sessions.workspace_rename_text;
  return facts;
}

}  // namespace

Task run_window_keys_handler(App& app, Message& message,
                             Task (*handler)(window::KeysRoom&, window::KeysContext&, Message&)) {
  const window::KeysFacts facts = gather_keys_facts(app);
  EffectSink sink;
  window::KeysContext context{app.ui_language, facts, sink, app.overlay};
  window::KeysRoom room{app.window, app.session_model, app.prefs};
  Task task = handler(room, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

Task run_window_key_press(App& app, Message& message, Task (*handler)(window::KeyPressRoom&, KeyContext&, Message&)) {
  // Every key press passes here: the core's facts are references, nothing is copied.
  const ViewFacts facts(app);
  EffectSink sink;
  KeyContext context{facts, sink};
  window::KeyPressRoom room{app.window, app};
  Task task = handler(room, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

}  // namespace veknative::app

// The window's link and reader handlers run here: the facts they read of other features are
// gathered before the call, and the effects the handler put in (the messages for the files'
// readers, the transcript, the new-session form, the models' and the pickers' waiting choices,
// the branch panel and the Host the window is on among them) are carried out after it.

namespace veknative::app::handlers {

// The Retry of the system-wide screenshot chords.
Task global_shortcuts_retry(App& app, Message&) {
  retry_global_shortcuts(app.settings, app.prefs, app.preferences_ready);
  return Task::none();
}

namespace {

window::ReaderFacts reader_facts(const App& app) {
  window::ReaderFacts facts;
  if (const auto& reader = app.files.code_reader) {
    facts.code_reader = true;
    facts.diagram = diagram::is_mermaid_language(reader->language);
    facts.diagram_source = reader->source;
    facts.zoom_level = reader->zoom_level;
  }
  return facts;
}

window::LinkFacts link_facts(const App& app) {
  window::LinkFacts facts;
  if (const auto& selection = app.window.text_selection)
    facts.selection_collapsed = selection->start == selection->current;
  if (const auto& form = app.sessions.new_session) {
    facts.new_session_form = true;
    facts.form_model = form->model;
  }
  return facts;
}

}  // namespace

Task run_window_link_handler(App& app, Message& message,
                             Task (*handler)(window::LinkRoom&, window::LinkContext&, Message&)) {
  EffectSink unused;
  const Context core = app.context(unused);
  EffectSink sink;
  window::LinkContext context{core.facts, link_facts(app), sink, app.overlay};
  window::LinkRoom room{app.window, app.session_model};
  Task task = handler(room, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

Task run_window_reader_handler(App& app, Message& message,
                               Task (*handler)(window::ReaderRoom&, window::ReaderContext&, Message&)) {
  // The wheel comes often: it needs no more than the language and the code reader's facts.
  EffectSink sink;
  window::ReaderContext context{app.ui_language, reader_facts(app), sink};
  window::ReaderRoom room{app.window};
  Task task = handler(room, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

}  // namespace veknative::app::handlers
