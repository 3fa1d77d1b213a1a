// App operations behind the window's handlers: clipboard copies with their confirmations, the
// rewind of a conversation to one of its messages, the keep-awake check, the transcript's
// markdown cache and the folder a folder-bound feature works in.
#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/core/diagram_fit.hpp"
#include "app/preview/keep_awake.hpp"
#include "model/autolink.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace {

std::string clipboard_failure(bool zh, const std::string& error) {
  return fmt::format("{}: {}", ui::ui_text(zh, ui::text_key::ClipboardUnavailable), error);
}

}  // namespace

void App::copy_text(const std::string& text, const std::string& confirmation) {
  if (auto error = window.clipboard->write_text(text)) {
    session_model.status_line = clipboard_failure(is_chinese(ui_language), *error);
    return;
  }
  window.notice_text = confirmation;
  session_model.status_line = confirmation;
}

bool App::copy_code_to_clipboard(const std::string& text) {
  if (text.empty()) {
    session_model.status_line = is_chinese(ui_language) ? "没有可复制的代码" : "nothing to copy";
    return false;
  }
  if (auto error = window.clipboard->write_text(text)) {
    session_model.status_line = clipboard_failure(is_chinese(ui_language), *error);
    return false;
  }
  session_model.status_line = is_chinese(ui_language) ? "代码已复制" : "code copied";
  return true;
}

void App::rewind_to_message(std::uint64_t seq, bool edit) {
  auto& status = session_model.status_line;
  const auto& selected = session_model.selected_session_id;
  const auto& open = session_model.open_session;
  if (!selected || !open || open->session_id != *selected) {
    status = is_chinese(ui_language) ? "请先打开会话" : "open a session first";
    return;
  }
  const vek::wire::TranscriptEntry::User* message = nullptr;
  for (const auto& item : open->items) {
    if (item.seq() != seq) continue;
    message = std::get_if<vek::wire::TranscriptEntry::User>(&item.value);
    break;
  }
  if (!message) {
    status = is_chinese(ui_language) ? "该消息已不在对话中" : "that message is no longer in the transcript";
    return;
  }
  if (seq == 0) {
    status = is_chinese(ui_language) ? "这是对话的起点，之前没有可回退的内容"
                         : "the transcript starts here, so there is nothing to rewind before it";
    return;
  }
  std::optional<ComposerDraft> restore;
  if (edit) restore = ComposerDraft{message->text, {}, {}};
  if (!request_fork(*selected, seq - 1, std::move(restore))) return;
  if (edit) {
    for (const auto& image : message->images) {
      composer.pending_fork->images.push_back(protocol::AttachmentRef{image.attachment_id, image.media_type, image.bytes,
                                                             image.width, image.height, image.name, image.caption});
    }
  }
  if (edit) {
    status = is_chinese(ui_language) ? "正在回退并载入这条消息…" : "rewinding to edit this message…";
  } else {
    status = is_chinese(ui_language) ? "正在回退到这条消息之前…" : "rewinding to before this message…";
  }
}

void App::update_keep_awake(bool force) {
  if (!preferences_ready) return;
  const auto now = services.clock->now();
  if (!keep_awake_due(preview, now, force)) return;  // before the sessions are looked through
  const auto& sessions = session_model.sessions;
  bool busy = std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.running; });
  if (!busy) busy = session_model.selected_session_id && transcript.reply_text && !transcript.reply_text->empty();
  keep_awake_tick(preview, prefs.keep_awake_mode, busy, now);
}

void App::refresh_transcript_markdown() {
  const auto& open = session_model.open_session;
  auto& cache = transcript.markdown_cache;
  auto& follow = transcript.markdown_follow;
  if (!session_model.selected_session_id || !open || open->session_id != *session_model.selected_session_id) {
    cache.clear();
    follow.reset();
    if (transcript.diagram_cache) transcript.diagram_cache->clear();
    return;
  }
  // This runs on every revision of the session, each streamed frame among them, so its cost must
  // follow what was added, not the transcript's length. Items folded from the Host's events follow
  // those events, which never change once sent: a pushed event adds items at the end (or fills in a
  // call's output), an older page or a new snapshot folds them again. So while the events start
  // where they did and have only grown, the items read last time are as they were, and only the
  // items after them can bring a new reply. Otherwise (items put in front, another snapshot, a
  // cache cleared, items set without events) every reply is checked: its text is compared with the
  // one it was parsed from (a byte comparison, cheaper than hashing it again).
  const auto& items = open->items;
  const auto& events = open->events;
  std::size_t from = 0;
  if (const auto& f = follow; !events.empty() && f && f->session == open->session_id && f->entries == cache.size() &&
      f->first_seq == events.front().seq && f->first_time == events.front().time && events.size() >= f->events &&
      items.size() >= f->items && (f->items == 0 || items[f->items - 1].seq() == f->last_item))
    from = f->items;
  std::size_t reply_count = 0;
  for (std::size_t i = from; i < items.size(); ++i) {
    const auto* reply = std::get_if<vek::wire::TranscriptEntry::Assistant>(&items[i].value);
    if (!reply) continue;
    ++reply_count;
    auto it = cache.find(reply->seq);
    if (it != cache.end() && it->second.length == reply->text.size() && it->second.source == reply->text) continue;
    cache[reply->seq] = CachedMarkdown{toolkit::markdown::parse(model::autolink_bare_urls(reply->text)),
                                       reply->text.size(), fnv1a64(reply->text), reply->text};
    ++transcript.derived_builds;
  }
  // After a whole pass every listed reply has its entry; entries of replies that are gone are
  // dropped. When the counts agree there are none (unless two replies share a seq, when the pass
  // below runs anyway).
  if (from == 0 && cache.size() != reply_count) {
    std::set<std::uint64_t> replies;
    for (const auto& item : items)
      if (const auto* reply = std::get_if<vek::wire::TranscriptEntry::Assistant>(&item.value)) replies.insert(reply->seq);
    std::erase_if(cache, [&](const auto& kv) { return !replies.count(kv.first); });
  }
  follow = TranscriptSlice::MarkdownFollow{open->session_id,
                                            events.size(),
                                            events.empty() ? 0 : events.front().seq,
                                            events.empty() ? 0 : events.front().time,
                                            items.size(),
                                            items.empty() ? 0 : items.back().seq(),
                                            cache.size()};
}

std::optional<std::string> App::current_working_folder() const {
  const auto& m = session_model;
  if (m.selected_session_id) {
    if (m.open_session && m.open_session->session_id == *m.selected_session_id && m.open_session->cwd)
      return m.open_session->cwd;
    for (const auto& s : m.sessions)
      if (s.session_id == *m.selected_session_id && s.cwd) return s.cwd;
  }
  if (!sessions.new_session) return std::nullopt;
  if (sessions.new_session->pending_path) return sessions.new_session->pending_path;
  if (sessions.new_session->workspace) {
    for (const auto& w : m.workspaces)
      if (w.workspace_id == *sessions.new_session->workspace && !w.path.empty()) return w.path;
  }
  return std::nullopt;
}

std::optional<Picture> App::viewer_picture() const {
  if (!pictures.picture_viewer_open) return std::nullopt;
  if (pictures.viewer_linked) {
    auto it = pictures.loaded_images.find(pictures.viewer_linked->first);
    if (it == pictures.loaded_images.end()) return std::nullopt;
    return Picture{pictures.viewer_linked->second, it->second.bytes};
  }
  if (pictures.viewer_composer_image) {
    for (const auto& image : composer.composer_images) {
      if (image.name == *pictures.viewer_composer_image && image.bytes)
        return Picture{image.name, std::make_shared<const std::vector<std::uint8_t>>(image.bytes->begin(), image.bytes->end())};
    }
    for (const auto& file : composer.composer_files) {
      if (file.name == *pictures.viewer_composer_image && file.bytes)
        return Picture{file.name, std::make_shared<const std::vector<std::uint8_t>>(file.bytes->begin(), file.bytes->end())};
    }
    return std::nullopt;
  }
  if (!files.pane.image) return std::nullopt;
  if (files.pane.image_key) {
    if (auto it = pictures.loaded_attachments.find(*files.pane.image_key); it != pictures.loaded_attachments.end())
      return Picture{files.pane.image->name, it->second.bytes};
  }
  return files.pane.image;
}

}  // namespace veknative::app
