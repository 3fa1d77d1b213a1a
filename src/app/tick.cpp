// The window's step: what moves with the clock (the animations, the item notice, the dragged
// file's place, keep-awake, the pictures coming within reach as the view moves, a long session's
// replies parsed a few at a time). It runs when the services report (their channels wake the window) and on the
// window's timers while something moves or waits.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/apps/update.hpp"
#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/handlers.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/texts.hpp"
#include "app/core/host_event_box.hpp"
#include "app/core/messages.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/core/tasks.hpp"
#include "app/feature_runners.hpp"
#include "app/files/update.hpp"
#include "app/kit/input.hpp"
#include "app/pictures/pictures.hpp"
#include "app/session_resets.hpp"
#include "app/transcript/views.hpp"
#include "app/git/update.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/terminal/update.hpp"
#include "app/tickets/update.hpp"
#include "app/transcript/update.hpp"
#include "app/self_update/update.hpp"
#include "app/slices.hpp"

namespace veknative::app {

namespace {

// What the tick's steps change that a view shows, besides the events they take in (which count on
// their own). A command sent is no change by itself. Compared before and after a tick.
struct TickMarks {
  std::uint64_t derived_builds = 0;
  std::string status_line;
  bool notice = false, pointer_over_drop = false;
  bool shortcuts_registered = false, shortcuts_registering = false, shortcut_error = false, guest_link = false;
  friend bool operator==(const TickMarks&, const TickMarks&) = default;
};

TickMarks tick_marks(const App& app) {
  TickMarks m;
  m.derived_builds = app.transcript.derived_builds;
  m.status_line = app.session_model.status_line;
  m.notice = app.transcript.item_notice.has_value();
  m.pointer_over_drop = app.composer.pointer_over_drop;
  m.shortcuts_registered = app.settings.shortcuts_registered;
  m.shortcuts_registering = global_shortcuts_registering(app.settings);
  m.shortcut_error = app.settings.shortcut_error.has_value();
  m.guest_link = app.collab_rooms.guest_connection != nullptr;
  return m;
}

// The global shortcuts' reports: their errors carried out, a press that counts posted as its
// message; whether a press was posted, and the work the reports asked for (it goes out with the
// wake that took them, not with a later step).
std::pair<bool, Task> post_shortcut_press(App& app) {
  // A global screenshot shortcut.
  EffectSink effects;
  auto press = take_shortcut_events(app.settings, effects);
  Task work = app.carry_out(effects.take(), Task::none());
  if (!press) return {false, std::move(work)};
  app.queued_messages.push_back(std::move(*press));
  return {true, std::move(work)};
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> App::next_wait_deadline() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  const auto take = [&next](const std::optional<std::chrono::steady_clock::time_point>& at) {
    if (at && (!next || *at < *next)) next = at;
  };
  take(cards_settle_at);
  if (composer.prompt_queue.unkept) take(composer.prompt_queue.unkept->retry_at);
  if (pickers.pending_permission_preset) take(pickers.permission_preset_deadline);
  if (models.pending_model_selection) take(models.model_selection_deadline);
  if (session_model.connection == model::Connection::Connected && !session_model.model_catalog)
    take(models.catalog_retry_at);
  return next;
}

namespace handlers {

// The waits whose deadline has come end: the cards the Host did not send again after a reconnect
// are ones it no longer holds, a queue its store could not keep is written again, a preset or model choice the Host did
// not confirm is let go, and a connected Host that still sent no catalogue is asked again.
Task waits_due(App& app, Message&) {
  const auto now = app.services.clock->now();
  const auto due = [now](const std::optional<std::chrono::steady_clock::time_point>& at) { return at && now >= *at; };
  bool changed = false;
  if (due(app.cards_settle_at)) {
    app.cards_settle_at.reset();
    const auto& questions = app.session_model.questions;
    const bool question_gone =
        std::any_of(questions.begin(), questions.end(), [](const model::PendingQuestion& q) { return !q.resent; });
    model::drop_cards_not_resent(app.session_model);
    // A question card going from under the user's ticks is told once, whatever number went.
    if (question_gone) app.queued_messages.push_back(msg::QuestionsNoLongerOpen());
    changed = true;
  }
  // The queue's store could not keep it: it is tried again.
  if (app.composer.prompt_queue.unkept && due(app.composer.prompt_queue.unkept->retry_at)) {
    with_composer(app, [](ComposerRoom& room) { retry_prompt_queue(room); });
    changed = true;
  }
  if (due(app.pickers.permission_preset_deadline)) {
    app.pickers.permission_preset_deadline.reset();
    changed = changed || app.pickers.pending_permission_preset.has_value();
    app.pickers.pending_permission_preset.reset();
  }
  if (due(app.models.model_selection_deadline)) {
    app.models.model_selection_deadline.reset();
    changed = changed || app.models.pending_model_selection.has_value();
    app.models.pending_model_selection.reset();
  }
  const auto& model = app.session_model;
  EffectSink effects;
  if (due(app.models.catalog_retry_at)) {
    app.models.catalog_retry_at.reset();
    if (model.connection == model::Connection::Connected && !model.model_catalog) {
      app.models.catalog_retry_at = now + kCatalogRetry;
      effects.host(protocol::cmd::LoadModelCatalog{});
    }
  }
  return app.carry_out(effects.take(), changed ? Task::none() : Task::unchanged());
}

namespace {
// One step of the window's bookkeeping, from the timer (`timer`: the animation and the counted
// waits move on) or after the services reported. It asks for a new view only when a step changed
// what a view shows, when the last view showed an animation (whose phase the timer moves on), when
// the minute of the relative times turned. `reported`: the services' reports taken just before
// changed something (Host events taken count when one of them changed anything shown).
Task run_step(App& app, bool timer, bool reported) {
  reported = std::exchange(app.host_events_shown, false) && reported;
  const TickMarks before = tick_marks(app);
  app.tick_activity = false;
  Task task = app.tick(timer);
  const bool own_work = !task.empty();
  const bool stepped = reported || app.tick_activity || own_work || !(before == tick_marks(app));
  bool changed = stepped;
  if (timer) {
    // Both marks are taken: a view that stops animating leaves them clear.
    const bool animated = app.anim_phase.take_read();
    const bool rotated = app.tick_count.take_read();
    if (animated || rotated) changed = true;
  }
  const std::uint64_t minute = app.services.clock->unix_seconds() / 60;
  if (minute != app.view_minute) {
    app.view_minute = minute;
    changed = true;
  }
  if (timer && app.steps_wanted > 0) --app.steps_wanted;
  if (changed) return task;
  return Task::unchanged(std::move(task));
}
}  // namespace

Task tick(App& app, Message&) { return run_step(app, true, false); }

// A service woke the window (the global shortcuts): a shortcut's press is posted as its message,
// else the step follows (a counted press goes out at once instead; the step follows on the ticks
// after it). The Host's events come as messages of their own (App::host_event_messages).
Task services_reported(App& app, Message&) {
  auto [posted, work] = post_shortcut_press(app);
  if (!posted) app.queued_messages.push_back(msg::ReportsStep(false));
  return Task::unchanged(std::move(work));
}

// One Host event, handed to the features that take its kind; the work its steps started goes out
// with it (App::keep_started_work), and the window draws nothing for one that changed nothing it
// shows.
Task host_event_arrived(App& app, Message& message) {
  auto& box = message.get<kind::HostEventArrived>();
  const bool shown = !box || app.take_host_event(std::move(box->event));
  return shown ? Task::none() : Task::unchanged();
}

// The step after the services' reports; `took`: Host events were taken.
Task reports_step(App& app, Message& message) { return run_step(app, false, message.get<kind::ReportsStep>()); }

Task attach_image_pick(App&, Message&) { return pick_attachment_image(); }

// Whatever asked for the dialog, the status line says why none came up.
Task file_dialog_failed(App& app, Message& message) {
  set_status(app, ui::text_key::FileDialogCouldNot, {{"reason", message.get<kind::FileDialogFailed>()}});
  return Task::none();
}
}  // namespace handlers

Task App::tick(bool timer) {
  EffectSink effects;
  Task task = tick_steps(timer, effects);
  return carry_out(effects.take(), std::move(task));
}

Task App::tick_steps(bool timer, EffectSink& effects) {
  // What moves with the clock. The session model's changes are followed by the features that
  // registered for them (their follow kinds, posted by the frame), not here.
  // Drop area: the system cursor decides whether a dragged file is over the composer.
  if (composer.drag_active) composer.pointer_over_drop = pointer_over_composer(layout(), cursor_position);

  app::flush_frame_log(window, view_times_, services);
  if (timer) {
    app::tick_notice(transcript, session_model);
    const float phase = anim_phase.peek() + 0.01375f;
    anim_phase = phase - std::floor(phase);
    tick_count = tick_count.peek() + 1;
  }

  update_keep_awake(false);
  // The rest of a long session's replies, a share a tick: none when the transcript parsed a share
  // as it followed a new revision since the last tick, or is about to.
  const bool followed = std::exchange(transcript.markdown_followed, false);
  if (transcript.markdown_pending && !followed && transcript.seen_model_revision == session_model.revision)
    transcript::refresh_markdown(transcript, session_model);
  // The pictures of the items that came within reach of the view (the linked ones at most every
  // 400 ms), once the transcript's caches follow the selected session.
  if (transcript.caches_session == session_model.selected_session_id) {
    const auto reach = transcript::items_in_reach(TranscriptView(*this));
    app::request_missing_media(pictures, session_model, transcript.markdown_cache, *services.clock,
                               ItemsInReach{reach.first, reach.last}, effects);
  }
  return Task::none();
}

}  // namespace veknative::app
