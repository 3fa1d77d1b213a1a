// Resets of the state that belongs to the selected session, on the records that hold it.
#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "app/session_resets.hpp"

#include "app/composer/state.hpp"
#include "app/core/services.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/files/state.hpp"
#include "app/pictures/pictures.hpp"
#include "app/pictures/state.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "base/memory.hpp"
#include "model/session_model.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/text.hpp"

namespace veknative::app {

void reset_session_view(const std::optional<std::string>& selected, TranscriptSlice& transcript,
                        ComposerSlice& composer, FilesSlice& files) {
  if (selected == transcript.view_session) return;
  transcript.view_session = selected;
  transcript.item_notice.reset();
  composer.queue_editor.reset();
  composer.queue_drag = 2;
  composer.queue_update_in_flight.reset();
  files.markdown_reader.reset();
  transcript.view_scroll_hint = 0;
  transcript.transcript_offset = 0.0f;
  transcript.transcript_jump_pending = false;
  transcript.transcript_follow = selected.has_value();
  transcript.scroll_pending = selected.has_value();
}

void reset_session_caches(const std::optional<std::string>& selected, TranscriptSlice& transcript,
                          PicturesSlice& pictures, FilesSlice& files, UiPrefs& prefs) {
  if (selected == transcript.caches_session) return;
  transcript.caches_session = selected;
  ++transcript.cache_generation;
  close_picture_viewer(pictures);
  files.markdown_reader.reset();
  transcript.todos_expanded = false;
  prefs.transcript_item_limit = 200;
  transcript.expanded_tool_steps.clear();
  transcript.tool_group_expanded.clear();
  // The replies' reasoning toggles are the session's: its seqs name other replies elsewhere.
  transcript.reasoning_open.clear();
  transcript.streamed_reasoning.clear();
  transcript.live_reasoning.reset();
  // Media is asked for once per selected session.
  pictures.requested_attachments.clear();
  pictures.requested_images.clear();
  pictures.image_requested_at.clear();
  pictures.media_scan_at.reset();
  // The shaped text of the session left stays in the text cache, within that cache's bounds: the
  // session is kept (its transcript, parsed replies and laid-out rows), and shown again it draws
  // without shaping its lines anew.
}

void prune_question_state(const model::SessionModel& session_model, TranscriptSlice& transcript) {
  std::set<std::string> pending;
  for (const auto& request : session_model.questions) {
    pending.insert(request.event_id);
    // The same request sent again by a Host started anew: the answers begun for it carry over.
    if (request.replaces && !transcript.question_answers.count(request.event_id)) {
      const std::string& old = *request.replaces;
      if (auto a = transcript.question_answers.extract(old)) {
        a.key() = request.event_id;
        transcript.question_answers.insert(std::move(a));
      }
      if (auto i = transcript.question_index.extract(old)) {
        i.key() = request.event_id;
        transcript.question_index.insert(std::move(i));
      }
      std::map<std::pair<std::string, std::uint64_t>, std::string> custom;
      for (auto& [key, text] : transcript.question_custom_answers)
        custom[key.first == old ? std::pair(request.event_id, key.second) : key] = std::move(text);
      transcript.question_custom_answers = std::move(custom);
    }
    // A request the Host sent again may ask a different number of questions.
    auto& answers = transcript.question_answers[request.event_id];
    if (answers.size() != request.questions.size()) answers.resize(request.questions.size());
    transcript.question_index.try_emplace(request.event_id, 0);
  }
  std::erase_if(transcript.question_answers, [&](const auto& kv) { return !pending.count(kv.first); });
  std::erase_if(transcript.question_index, [&](const auto& kv) { return !pending.count(kv.first); });
  std::erase_if(transcript.question_custom_answers, [&](const auto& kv) { return !pending.count(kv.first.first); });
}

void tick_notice(TranscriptSlice& transcript, const model::SessionModel& session_model) {
  if (!transcript.item_notice) return;
  if (const auto& open = session_model.open_session) {
    // Searched from the newest item: the replies exported are mostly the recent ones, and a notice
    // whose reply is gone stops the search at its first tick.
    const std::string& key = transcript.item_notice->item_key;
    std::uint64_t seq = 0;
    const bool numbered = std::from_chars(key.data(), key.data() + key.size(), seq).ptr == key.data() + key.size();
    const auto& items = open->items;
    const bool held =
        numbered && std::any_of(items.rbegin(), items.rend(), [&](const auto& item) { return item.seq() == seq; });
    if (!held) {
      transcript.item_notice.reset();
      return;
    }
  }
  if (transcript.item_notice->countdown <= 1) {
    transcript.item_notice.reset();
  } else {
    --transcript.item_notice->countdown;
  }
}

void flush_frame_log(WindowSlice& window, const toolkit::ViewTimes* views, const AppServices& services) {
  if (!window.view_flags.frame_log_enabled || !window.view_flags.frame_stats) return;
  frame_log_report(*window.view_flags.frame_stats, views, services.clock->now(), *services.frame_log);
}

toolkit::Task release_spent_records(model::SessionModel& session_model) {
  if (session_model.released_records.empty() && session_model.released_prepared.empty()) return toolkit::Task::none();
  auto spent = std::make_shared<std::vector<protocol::SessionWireEvent>>(std::move(session_model.released_records));
  session_model.released_records.clear();
  auto prepared = std::make_shared<std::vector<std::shared_ptr<protocol::PreparedSnapshot>>>(
      std::move(session_model.released_prepared));
  session_model.released_prepared.clear();
  // A long transcript let go leaves its pages with the C library, which keeps them for the
  // allocations to come: the window would stay at the size it had with the session open.
  constexpr std::size_t kLongRelease = 10'000;
  std::size_t released = spent->size();
  for (const auto& p : *prepared)
    if (const auto* t = dynamic_cast<const model::PreparedTranscript*>(p.get())) released += t->records;
  const bool long_release = released >= kLongRelease;
  return toolkit::Task::blocking([spent, prepared, long_release] {
    spent->clear();
    spent->shrink_to_fit();
    prepared->clear();
    if (long_release) base::return_free_memory();
    return toolkit::Msg();
  });
}

}  // namespace veknative::app
