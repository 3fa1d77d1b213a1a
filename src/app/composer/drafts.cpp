// The composer's drafts and forks: the draft that follows the selected session, a fork of a session
// the composer waits for, and a rewind from one of the user's messages, which forks before it.
#include <variant>

#include "app/composer/actions.hpp"
#include "app/composer/handlers.hpp"
#include "app/composer/texts.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/messages.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/ui.hpp"
#include "ui/text_keys/unplaced.hpp"

namespace veknative::app {

void swap_draft(ComposerSlice& composer, const std::optional<std::string>& session_id) {
  ComposerDraft current{composer.composer_editor.text(), std::move(composer.composer_files),
                        std::move(composer.composer_images)};
  composer.composer_files.clear();
  composer.composer_images.clear();
  if (current.text.empty() && current.files.empty() && current.images.empty()) {
    composer.composer_drafts.erase(composer.composer_owner);
  } else {
    composer.composer_drafts[composer.composer_owner] = std::move(current);
  }
  composer.composer_owner = session_id;
  auto it = composer.composer_drafts.find(session_id);
  if (it == composer.composer_drafts.end()) {
    composer.composer_editor.set_text({});
    return;
  }
  composer.composer_editor.set_text(it->second.text);
  composer.composer_files = it->second.files;
  composer.composer_images = it->second.images;
  composer.composer_drafts.erase(it);
}

bool request_fork(ComposerRoom& room, const std::string& session_id, std::optional<std::uint64_t> at_seq,
                  std::optional<ComposerDraft> restore) {
  if (room.composer.pending_fork) {
    room.status(ui::text_key::BranchAlreadyOpening);
    return false;
  }
  // A fork that cannot reach the Host would never complete and would block every later fork.
  if (!room.facts.host_takes_commands) return false;
  room.composer.pending_fork = PendingFork{std::move(restore), at_seq.has_value(), {}};
  room.host(protocol::cmd::ForkSession{session_id, at_seq});
  return true;
}

void rewind_to_message(ComposerRoom& room, std::uint64_t seq, bool edit) {
  const auto& selected = room.session_model.selected_session_id;
  const auto& open = room.session_model.open_session;
  if (!selected || !open || open->session_id != *selected) {
    room.status(ui::text_key::OpenSessionFirst);
    return;
  }
  const vek::wire::TranscriptEntry::User* message = nullptr;
  for (const auto& item : open->items) {
    if (item.seq() != seq) continue;
    message = std::get_if<vek::wire::TranscriptEntry::User>(&item.value);
    break;
  }
  if (!message) {
    room.status(ui::text_key::MessageNoLongerIn);
    return;
  }
  if (seq == 0) {
    room.status(ui::text_key::TranscriptStartsHereSo);
    return;
  }
  std::optional<ComposerDraft> restore;
  if (edit) restore = ComposerDraft{message->text.str(), {}, {}};
  if (!request_fork(room, *selected, seq - 1, std::move(restore))) return;
  if (edit) {
    for (const auto& image : message->images) {
      room.composer.pending_fork->images.push_back(protocol::AttachmentRef{
          image.attachment_id, image.media_type, image.bytes, image.width, image.height, image.name, image.caption});
    }
    room.status(ui::text_key::RewindingEditMessage);
  } else {
    room.status(ui::text_key::RewindingBeforeMessage);
  }
}

}  // namespace veknative::app

namespace veknative::app::composer {

// The composer's draft becomes the selected session's.
Task composer_draft_follow(ComposerRoom& room, Message&) {
  swap_draft(room.composer, room.session_model.selected_session_id);
  // The prompts an earlier run left, or the user put away, follow the session in view.
  load_prompt_queue(room);
  return Task::unchanged();
}

// The new-session form opens: its own draft shows.
Task composer_form_draft(ComposerRoom& room, Message&) {
  swap_draft(room.composer, std::nullopt);
  load_prompt_queue(room);
  return Task::unchanged();
}

// The session is forked, unless a fork is opening or no Host is linked.
Task session_fork_request(ComposerRoom& room, Message& m) {
  if (request_fork(room, m.get<kind::SessionForkRequest>(), std::nullopt, std::nullopt))
    room.status(ui::text_key::ForkingSession);
  return Task::unchanged();
}

// The new-session form closed or gave up creating: the first prompt it held goes.
Task first_prompt_drop(ComposerRoom& room, Message&) {
  room.composer.pending_first_prompt.reset();
  return Task::unchanged();
}

// Question cards the Host no longer holds went: the notice under the composer says so.
Task questions_no_longer_open(ComposerRoom& room, Message&) {
  room.composer.prompt_notice = NoticeText(ui::text_key::QuestionNoLongerOpen);
  room.composer.prompt_notice_details.clear();
  room.composer.prompt_notice_session = room.session_model.selected_session_id;
  return Task::none();
}

Task rewind_before_message(ComposerRoom& room, Message& m) {
  rewind_to_message(room, m.get<kind::RewindBeforeMessage>(), false);
  return Task::none();
}

Task rewind_and_edit_message(ComposerRoom& room, Message& m) {
  rewind_to_message(room, m.get<kind::RewindAndEditMessage>(), true);
  return Task::none();
}

}  // namespace veknative::app::composer
