// The transcript when a session opens from the sidebar, and when the new-session form covers it.
#include "app/session_resets.hpp"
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

Task session_show(ShowRoom& room, Context&, Message&) {
  room.transcript.expanded_items.clear();
  // A session kept from an earlier visit is shown at once: what belongs to the session left goes now.
  reset_session_caches(room.host.selected_session_id, room.transcript, room.pictures, room.files, room.prefs);
  // The step parses replies only when the model changes, and it has not: a session that is open
  // already has its replies parsed again here, or their pictures and renderings would be missing
  // until the Host next sends something.
  room.seen_model_revision = room.host.revision;
  show_session_afresh(room.transcript, room.host, room.prefs);
  return Task::unchanged();
}

Task form_cover(TranscriptSlice& state, Context&, Message&) {
  state.view_scroll_hint = 0;
  return Task::unchanged();
}

}  // namespace veknative::app::transcript
