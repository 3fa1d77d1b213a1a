// Operations tests run on the App that the program reaches only through the features' own entry
// points: each is the feature's function on the App's records, as its handler calls it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cstdint>

#include "app/app.hpp"
#include "app/cast/actions.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/export/actions.hpp"
#include "app/feature_runners.hpp"
#include "app/files/room.hpp"
#include "app/files/state.hpp"
#include "app/files/update.hpp"
#include "app/git/state.hpp"
#include "app/git/update.hpp"
#include "app/session_resets.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/update.hpp"
#include "app/terminal/state.hpp"
#include "app/terminal/update.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/update.hpp"
#include "app/window/state.hpp"

namespace veknative::app::testing {

// The pages are offered for casting (a confirmation first, a choice with several displays);
// failures land in the window's notice line.
inline void offer_cast_pages(App& app, std::vector<CastPage> pages) {
  EffectSink effects;  // an offer asks nothing of others
  Context context = app.context(effects);
  cast_feature::offer_pages({app.cast, app.window.notice_line, *app.services.cast, app.ui_language, context},
                            std::move(pages));
}
// The explorer reads its listings again (from `directory` down, else all it shows).
inline void reload_explorer(App& app, std::optional<std::string> directory, EffectSink& effects) {
  files_feature::reload_tree(app.files.tree, effects, std::move(directory));
}
// The terminal is told the window's size when it changed.
inline void sync_terminal_size(App& app, EffectSink& effects) {
  terminal::sync_size(app.terminal, app.session_model.selected_session_id.has_value(), app.window_size, effects);
}

// The selected session's view starts afresh (its follow, its notices).
inline void reset_session_view(App& app) {
  ::veknative::app::reset_session_view(app.session_model.selected_session_id, app.transcript, app.composer, app.files);
}
// The questions' answers follow the session model's pending questions.
inline void prune_question_state(App& app) { ::veknative::app::prune_question_state(app.session_model, app.transcript); }
// One tick of the transcript's item notice.
inline void tick_notice(App& app) { ::veknative::app::tick_notice(app.transcript, app.session_model); }
// The transcript's replies are parsed again (a share of a long session's at a time).
inline void refresh_transcript_markdown(App& app) { transcript::refresh_markdown(app.transcript, app.session_model); }
// A new session is asked of the Host in the workspace (else the one the form would choose).
inline void create_session_in(App& app, std::optional<std::string> workspace_id, EffectSink& effects) {
  sessions::create_session_in(app.sessions, app.session_model, app.ui_language, std::move(workspace_id), effects);
}
// The files pane opens on the session's working folder.
inline void open_files_pane(App& app, const std::string& session_id, EffectSink& effects) {
  Context context = app.context(effects);
  auto room = files_room(app);
  files_feature::open_files_pane(room, context, session_id);
}
// The branch panel closes and forgets what it listed.
inline void close_branch_panel(App& app) { git::close_branch_panel(app.git, app.overlay); }
// The file name (without extension) an exported reply is offered under.
inline std::string reply_file_stem(const App& app, std::uint64_t index) {
  return ::veknative::app::reply_file_stem(app.session_model.selected_session_id, index);
}

}  // namespace veknative::app::testing
