// The transcript when a session opens from the sidebar, and when the new-session form covers it.
#include "app/derived_content.hpp"
#include "app/session_resets.hpp"
#include "app/core/window_messages.hpp"
#include "app/files/messages.hpp"
#include "app/transcript/handlers.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/update.hpp"
#include "model/session_model.hpp"

namespace veknative::app::transcript {

void show_session_afresh(TranscriptSlice& transcript, const model::SessionModel& session_model, UiPrefs& prefs) {
  refresh_markdown(transcript, session_model);
  ++transcript.cache_generation;
  transcript.reply_markdown = false;
  transcript.reply_markdown_len = 0;
  prefs.transcript_item_limit = 200;
  transcript.view_scroll_hint = 0;
  transcript.transcript_offset = 0.0f;
  transcript.transcript_follow = true;
  transcript.transcript_jump_pending = false;
}

Task session_show(ShowRoom& room, Context& context, Message&) {
  room.transcript.expanded_items.clear();
  // A session kept from an earlier visit is shown at once: what belongs to the session left goes now.
  reset_session_caches(room.host.selected_session_id, room.transcript, room.pictures, room.files, room.prefs);
  context.effects.post(msg::FilesDerivedRefresh());  // the dropped file's reader may have gone
  // The follow parses replies only when the model changes, and it has not: a session that is open
  // already has its replies parsed again here, or their pictures and renderings would be missing
  // until the Host next sends something.
  room.transcript.seen_model_revision = room.host.revision;
  show_session_afresh(room.transcript, room.host, room.prefs);
  return Task::unchanged();
}

// The transcript keeps in step with the session model. A new revision: the question cards' answers
// follow the pending questions, the replies are parsed, the records let go are freed and the live
// reasoning is followed. Another session selected: the caches of the session left go and its view
// starts afresh. The transcript shown again starts at its end; a transcript that follows its end
// scrolls there after each revision.
Task model_follow(FollowRoom& room, Context& context, Message&) {
  auto& t = room.transcript;
  auto& model = room.host;
  bool revision_changed = false;
  const auto caches_of = t.caches_session, view_of = t.view_session;
  // What belonged to the session left goes (once per change of the selection).
  reset_session_caches(model.selected_session_id, t, room.pictures, room.files, room.prefs);
  if (model.revision != t.seen_model_revision) {
    t.seen_model_revision = model.revision;
    prune_question_state(model, t);
    refresh_markdown(t, model);
    t.markdown_followed = true;
    if (Task spent = release_spent_records(model); !spent.empty()) context.effects.task(std::move(spent));
    follow_live_reasoning(t, model, room.prefs.tool_step_collapse);
    revision_changed = true;
  }
  reset_session_view(model.selected_session_id, t, room.composer, room.files);
  // The selection's text went with the session left.
  if (t.view_session != view_of) context.effects.post(msg::TextSelectionDrop());
  // The dropped file's reader went with the session left: the files' derived text follows.
  if (t.caches_session != caches_of || t.view_session != view_of) context.effects.post(msg::FilesDerivedRefresh());
  const bool ready = model.selected_session_id.has_value() && room.shown;
  if (ready && !t.transcript_ready) {
    t.transcript_offset = 0.0f;
    t.transcript_jump_pending = false;
    if (t.transcript_follow) t.scroll_pending = true;
  }
  t.transcript_ready = ready;
  refresh_reply_text(t, model);
  if (t.transcript_ready && t.transcript_follow && (revision_changed || t.scroll_pending)) {
    t.scroll_pending = false;
    t.transcript_jump_pending = true;
    return toolkit::snap_to(kTranscriptScrollId, 1.0f, 1.0f);
  }
  return Task::none();
}

Task form_cover(TranscriptSlice& state, Context&, Message&) {
  state.view_scroll_hint = 0;
  return Task::unchanged();
}

}  // namespace veknative::app::transcript
