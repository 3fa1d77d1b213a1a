// The runners of the features whose handlers read facts of other features: each builds its
// feature's room from the App, gathers the facts before the handler runs and carries out its
// effects in the order they were put in once it returns.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "app/cast/handlers.hpp"
#include "app/composer/handlers.hpp"
#include "app/composer/room.hpp"
#include "app/files/room.hpp"
#include "app/git/update.hpp"
#include "app/pickers/update.hpp"
#include "app/export/update.hpp"
#include "app/models/update_selection.hpp"
#include "app/models/picker_handlers.hpp"
#include "app/pictures/update.hpp"
#include "app/sessions/handlers.hpp"
#include "app/transcript/handlers.hpp"

namespace veknative::app {
class App;
}  // namespace veknative::app

// The composer's runner: the composer's room built from the App, with the facts of other features
// it reads gathered before its code runs, and its Host commands, tasks and posted messages carried
// out in the order they were put in once the code returned. Handlers run through `composer_sliced`;
// the Host replies and the App's chains that reach the composer go through `with_composer`.

namespace veknative::app {

class ComposerRun {
 public:
  explicit ComposerRun(App& app);
  ComposerRun(const ComposerRun&) = delete;
  ComposerRun& operator=(const ComposerRun&) = delete;

  ComposerRoom& room() { return room_; }
  // Carries out the effects in order; `task`, the handler's, comes first.
  Task finish(Task task);
  // The same for code that is no handler: its tasks go out with the message being handled.
  void finish_replies();

 private:
  App& app_;
  composer::Facts facts_;
  EffectSink effects_;
  ComposerRoom room_;
};

template <auto Fn>
Task composer_sliced(App& app, Message& message) {
  ComposerRun run(app);
  Task task = Fn(run.room(), message);
  return run.finish(std::move(task));
}

// Runs `step` (called with the composer's room) and carries out what it asked for at once, in
// order with the steps around it; returns what `step` returns.
template <class Step>
auto with_composer(App& app, Step&& step) {
  ComposerRun run(app);
  if constexpr (std::is_void_v<decltype(step(run.room()))>) {
    step(run.room());
    run.finish_replies();
  } else {
    auto result = step(run.room());
    run.finish_replies();
    return result;
  }
}

}  // namespace veknative::app

// The runner of the cast handlers: it gives them their room and the handler context and carries
// out their effects (feature_runners.cpp).

namespace veknative::app::handlers {

cast_feature::CastRoom cast_room(App& app);

}  // namespace veknative::app::handlers

// The runner of the transcript items' handlers: it gives them their room and the handler context
// and carries out their effects (feature_runners.cpp).

namespace veknative::app::handlers {

transcript::ItemsRoom transcript_items_room(App& app);

}  // namespace veknative::app::handlers

// The runner of the files room's handlers: it gives them their room and the handler context and
// carries out their effects (files_runner.cpp). The App's own code that opens the files pane
// works on the same room.

namespace veknative::app {

files_feature::FilesRoom files_room(App& app);

namespace handlers {
// The files feature's handlers change the texts its previews and its reader derive from: the
// derived text follows once a handler is done; a rebuild draws, whatever the handler's task said.
Task with_files_derived(App& app, Task task);
}  // namespace handlers

}  // namespace veknative::app

// The rooms of the session chains, the interaction cards, a session's opening in the transcript,
// the new-model form and the exported files, built from the App (feature_runners.cpp); the App's `in_room` runs their
// handlers.

namespace veknative::app::handlers {

sessions::ChainRoom sessions_chain_room(App& app);
transcript::CardsRoom transcript_cards_room(App& app);
transcript::ShowRoom transcript_show_room(App& app);
transcript::FollowRoom transcript_follow_room(App& app);
pickers::FollowRoom pickers_follow_room(App& app);
git::FollowRoom git_follow_room(App& app);
models_feature::ModelFormRoom model_form_room(App& app);
export_feature::ExportRoom export_room(App& app);

}  // namespace veknative::app::handlers

// The runner of the pictures room's handlers: it gives them the room with the facts they read of
// other features and the handler context, and carries out their effects (feature_runners.cpp).

namespace veknative::app::handlers {

pictures_feature::PicturesRoom pictures_room(App& app);

}  // namespace veknative::app::handlers
