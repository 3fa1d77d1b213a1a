// Resets of the state that belongs to the selected session, and the two overlay closers.
#include <set>

#include "app/app.hpp"
#include "app/git/update.hpp"

namespace veknative::app {

void App::reset_session_view() {
  const auto& selected = session_model.selected_session_id;
  if (selected == view_session) return;
  view_session = selected;
  transcript_selection.reset();
  item_notice.reset();
  queue_editor.reset();
  queue_drag = 2;
  queue_update_in_flight.reset();
  files.markdown_reader.reset();
  view_scroll_hint = 0;
  transcript_offset = 0.0f;
  transcript_jump_pending = false;
  transcript_follow = selected.has_value();
  scroll_pending = selected.has_value();
}

void App::reset_session_caches() {
  const auto& selected = session_model.selected_session_id;
  if (selected == caches_session) return;
  caches_session = selected;
  ++cache_generation;
  close_picture_viewer();
  files.markdown_reader.reset();
  todos_expanded = false;
  transcript_item_limit = 200;
  expanded_tool_steps.clear();
  tool_group_expanded.clear();
  // Media is asked for once per selected session.
  requested_attachments.clear();
  requested_images.clear();
  image_requested_at.clear();
  media_scan_at.reset();
}

void App::close_picture_viewer() {
  picture_viewer_open = false;
  viewer_composer_image.reset();
  viewer_linked.reset();
  viewer_loading = false;
  picture_action_status.reset();
}

void App::prune_question_state() {
  std::set<std::string> pending;
  for (const auto& request : session_model.questions) {
    pending.insert(request.event_id);
    // A request the Host sent again may ask a different number of questions.
    auto& answers = question_answers[request.event_id];
    if (answers.size() != request.questions.size()) answers.resize(request.questions.size());
    question_index.try_emplace(request.event_id, 0);
  }
  std::erase_if(question_answers, [&](const auto& kv) { return !pending.count(kv.first); });
  std::erase_if(question_index, [&](const auto& kv) { return !pending.count(kv.first); });
  std::erase_if(question_custom_answers, [&](const auto& kv) { return !pending.count(kv.first.first); });
}

void App::tick_notice() {
  if (!item_notice) return;
  if (item_notice->countdown <= 1) {
    item_notice.reset();
  } else {
    --item_notice->countdown;
  }
}

void App::close_branch_panel() { git::close_branch_panel(git); }

void App::flush_frame_log() {
  if (!view_flags.frame_log_enabled || !view_flags.frame_stats) return;
  frame_log_report(*view_flags.frame_stats, services.clock->now(), *services.frame_log);
}

}  // namespace veknative::app
