// The guest room's handlers: each changes the feature's record and starts the room's requests as
// tasks that come back as this feature's messages.
#include "app/guest_room/update.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/apps/messages.hpp"
#include "app/core/image_types.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/payloads.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "collab/guest_client/invite.hpp"
#include "ui/text_keys/guest_room.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"

namespace veknative::app::guest_room {

namespace {

namespace K = ui::text_key;

constexpr std::uint64_t kMaxImageBytes = 20u << 20;

std::string say(ui::UiLanguage language, ui::UiTextKey key) { return std::string(ui::ui_text(language, key)); }

// A failure of a room request as the user reads it: the room's own words as the room wrote them,
// the client's own texts worded when drawn.
NoticeText error_notice(const collab::GuestError& e) {
  using Kind = collab::GuestError::Kind;
  if (e.kind == Kind::NotInvite) return K::NotCollaborationInvite;
  if (e.kind == Kind::Room && !e.room_worded) return K::RoomRejectedJoin;
  return e.text();
}

// A room's answer as a message carries it: the record, or the failure as the user reads it.
template <class T>
Result<T, NoticeText> as_result(collab::GuestResult<T> r) {
  if (!r) return err(error_notice(r.error()));
  return std::move(*r);
}

std::uint64_t wall_ms() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return now.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Drops the room: the socket's handle goes, which ends its thread.
void drop_room(CollabRoomsState& s) {
  s.joined_room.reset();
  s.guest_connection.reset();
}

void reset_composer(CollabRoomsState& s) {
  s.guest_composer = toolkit::EditorContent{};
  s.guest_attachments.clear();
  s.prompt_in_flight.reset();
}

void clear_room_events(CollabRoomsState& s) {
  s.room.questions.clear();
  s.room.live_text.clear();
  s.room.items.clear();
  s.room.notice.reset();
  s.closed_notice.reset();
  s.composer_notice.reset();
}

void clear_tabs(CollabRoomsState& s) {
  s.room_files_listing.reset();
  s.room_file_preview.reset();
  s.room_diff.reset();
  s.room_terminal.reset();
}

Task resume_task(std::string room_base, std::string slug, std::string cookie) {
  return Task::blocking([room_base = std::move(room_base), slug = std::move(slug), cookie = std::move(cookie)] {
    return msg::RoomJoined(as_result(collab::resume_room(room_base, slug, cookie)));
  });
}

Task load_room_files(CollabRoomsState& s, std::string path) {
  if (!s.joined_room) return Task::none();
  s.files_loading = true;
  s.tab_error.reset();
  return Task::blocking([room = *s.joined_room, path = std::move(path)] {
    return msg::RoomFilesLoaded(as_result(collab::load_files(room, path)));
  });
}

Task load_room_file(CollabRoomsState& s, std::string path) {
  if (!s.joined_room) return Task::none();
  s.files_loading = true;
  s.tab_error.reset();
  return Task::blocking([room = *s.joined_room, path = std::move(path)] {
    return msg::RoomFileLoaded(as_result(collab::load_file(room, path)));
  });
}

Task load_room_diff(CollabRoomsState& s) {
  if (!s.joined_room) return Task::none();
  s.diff_loading = true;
  s.tab_error.reset();
  return Task::blocking([room = *s.joined_room] { return msg::RoomDiffLoaded(as_result(collab::load_diff(room))); });
}

Task load_room_terminal(CollabRoomsState& s) {
  if (!s.joined_room) return Task::none();
  s.terminal_loading = true;
  s.tab_error.reset();
  return Task::blocking(
      [room = *s.joined_room] { return msg::RoomTerminalLoaded(as_result(collab::load_terminal(room))); });
}

// Every control character becomes a space, runs of white space one space, none at the ends.
std::string normalise_invite(std::string_view text) {
  std::string spaced;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    char32_t c = base::utf8_next(text, i);
    if (c < 32 || (c >= 127 && c <= 159) || base::is_unicode_white_space(c)) {
      spaced.push_back(' ');
    } else {
      spaced.append(text.substr(at, i - at));
    }
  }
  std::string out;
  for (char c : spaced) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// An owner's invite is a line or two; a text past this is something else pasted by mistake.
constexpr std::size_t kMaxInviteBytes = 16 * 1024;

std::optional<NoticeText> invite_too_long(const std::string& text) {
  if (text.size() <= kMaxInviteBytes) return std::nullopt;
  return NoticeText(K::PastedTextSizeKB, {{"size", std::to_string((text.size() + 1023) / 1024)}});
}

// A tab's result: its loading flag goes; an error is shown over the data kept, a record replaces it.
template <class T>
bool store_tab_result(CollabRoomsState& s, bool& loading, Result<T, NoticeText>& result, std::optional<T>& slot) {
  loading = false;
  if (!result) {
    s.tab_error = result.error();
    return false;
  }
  slot = std::move(*result);
  s.tab_error.reset();
  return true;
}

// The guest composer's prompt goes to the room (its Send, or Enter in the composer): the composer
// empties while it is on its way.
Task send_room_prompt(CollabRoomsState& s) {
  if (s.sending || s.closed_notice) return Task::none();
  std::string text(base::trim_unicode(s.guest_composer.text()));
  if ((text.empty() && s.guest_attachments.empty()) || !s.joined_room) return Task::none();
  std::vector<collab::GuestImage> images;
  for (const auto& a : s.guest_attachments) images.push_back({a.media_type, a.bytes});
  GuestPromptInFlight kept{text, s.guest_attachments};
  reset_composer(s);
  s.prompt_in_flight = std::move(kept);
  s.sending = true;
  s.room_error.reset();
  return Task::blocking([room = *s.joined_room, text = std::move(text), images = std::move(images)] {
    auto sent = collab::send_prompt(room, text, images, collab::new_request_id());
    return msg::RoomPromptSent(sent ? std::nullopt : std::optional<NoticeText>(error_notice(sent.error())));
  });
}

}  // namespace

void save_saved_rooms(CollabRoomsState& s, EffectSink& effects) {
  if (s.file.empty()) return;
  nlohmann::json rooms = nlohmann::json::array();
  for (const auto& r : s.rooms) {
    rooms.push_back({{"roomBase", r.room_base},
                     {"slug", r.slug},
                     {"cookie", r.cookie},
                     {"title", r.title.value_or(std::string())},
                     {"tier", r.tier},
                     {"role", r.role},
                     {"lastSeenMs", r.last_seen_ms}});
  }
  for (const auto& kept : s.unread_rooms) {
    auto entry = nlohmann::json::parse(kept, nullptr, false);
    if (!entry.is_discarded()) rooms.push_back(std::move(entry));
  }
  std::string text = nlohmann::json{{"version", 1}, {"rooms", std::move(rooms)}}.dump(2) + "\n";
  // A file that could not be read at all is set aside by the first write, never overwritten; the
  // writes asked for after it find it gone (its answer brings the flag back when it failed).
  const bool set_aside = std::exchange(s.file_unreadable, false);
  effects.write_file(s.file.string(), std::move(text),
                     set_aside ? effect::FileWriteKind::PrivateSetAside : effect::FileWriteKind::Private,
                     [set_aside](std::optional<std::string> error) {
                       return msg::RoomsSaved(SavedRoomsWritten{std::move(error), set_aside});
                     });
}

Task rooms_saved(CollabRoomsState& s, Context&, Message& m) {
  auto& written = m.get<kind::RoomsSaved>();
  if (!written.error) {
    s.save_error.reset();
    return Task::none();
  }
  if (written.set_aside) s.file_unreadable = true;
  s.save_error = NoticeText(K::ListJoinedRoomsCould, {{"reason", std::move(*written.error)}});
  return Task::none();
}

void remember_joined_room(CollabRoomsState& s, const collab::JoinedRoom& room, std::uint64_t now_ms,
                          EffectSink& effects) {
  GuestRoom saved;
  saved.room_base = room.link.room_base;
  saved.slug = room.link.slug;
  saved.cookie = room.cookie;
  saved.title = room.bootstrap.space.title;
  saved.tier = room.bootstrap.me.tier.empty() ? room.bootstrap.space.tier : room.bootstrap.me.tier;
  saved.role = room.bootstrap.me.role;
  saved.last_seen_ms = now_ms;
  const std::string key = saved.key();
  auto same = std::find_if(s.rooms.begin(), s.rooms.end(), [&](const GuestRoom& r) { return r.key() == key; });
  if (same != s.rooms.end())
    *same = std::move(saved);
  else
    s.rooms.push_back(std::move(saved));
  std::stable_sort(s.rooms.begin(), s.rooms.end(), [](const GuestRoom& a, const GuestRoom& b) {
    if (a.last_seen_ms != b.last_seen_ms) return a.last_seen_ms > b.last_seen_ms;
    return a.title.value_or(std::string()) < b.title.value_or(std::string());
  });
  s.current_room_key = key;
  save_saved_rooms(s, effects);
}

namespace {

// An image the guest composer refuses is told in the window's language: the user put it there.
void refuse_image(CollabRoomsState& s, NoticeText text) { s.composer_notice = std::move(text); }
// The line that an image was staged reads in English in either language.
void tell_staged(CollabRoomsState& s, const NoticeText& text) { s.composer_notice = kept_in(ui::kEnglish, text); }

}  // namespace

void stage_guest_image(CollabRoomsState& s, std::string name, std::string bytes) {
  const bool accepts = s.joined_room && s.joined_room->bootstrap.policy.images;
  if (!accepts) {
    refuse_image(s, NoticeText(K::RoomDoesNotAccept));
    return;
  }
  const std::uint64_t limit =
      s.joined_room->bootstrap.policy.max_images > 0 ? s.joined_room->bootstrap.policy.max_images : 4;
  if (s.guest_attachments.size() >= limit) {
    refuse_image(s, NoticeText(K::AtMostCountImages, {{"count", std::to_string(limit)}}));
    return;
  }
  if (bytes.empty()) {
    refuse_image(s, NoticeText(K::GuestImageEmpty, {{"name", name}}));
    return;
  }
  if (bytes.size() > kMaxImageBytes) {
    refuse_image(s, NoticeText(K::NamedFileOverSizeLimit, {{"name", name}}));
    return;
  }
  auto type = image_mime_for_path(std::filesystem::path(name));
  if (!type) {
    refuse_image(s, NoticeText(K::UnsupportedFileTypeName, {{"name", name}}));
    return;
  }
  tell_staged(s, NoticeText(K::GuestImageStaged, {{"name", name}, {"size", std::to_string(bytes.size() / 1024)}}));
  s.guest_attachments.push_back(
      GuestAttachment{std::move(name), std::move(*type), std::move(bytes), ++s.attachments_staged});
}

Task room_page_open(CollabRoomsState& s, Context& c, Message&) {
  c.effects.post(msg::AppsOpenGuestRoom());
  s.room_error.reset();
  if (s.joined_room || s.joining || !base::trim_unicode(s.invite_text).empty()) return Task::none();
  // A room saved in the older single-room form is entered again with its session.
  auto legacy = s.file.empty() ? std::nullopt : load_legacy_guest_room(s.file);
  if (!legacy) return Task::none();
  s.invite_text = legacy->room_base;
  s.joining = true;
  return resume_task(legacy->room_base, legacy->slug, legacy->cookie);
}

// Typing keeps the text as typed (a space stays while the next word is typed); a text that arrives
// at once, as a paste, is made one tidy line. A text far longer than any invite is kept but
// refused with the reason.
Task room_invite_edited(CollabRoomsState& s, Context&, Message& m) {
  const InviteEdit& edit = m.get<kind::RoomInviteEdited>();
  if (edit.passcode) {
    s.passcode_text = edit.text;
    return Task::none();
  }
  s.invite_text = edit.typed ? edit.text : normalise_invite(edit.text);
  s.room_error = invite_too_long(s.invite_text);
  return Task::none();
}

Task room_name_edited(CollabRoomsState& s, Context&, Message& m) {
  s.guest_name = m.get<kind::RoomNameEdited>();
  return Task::none();
}

Task room_join(CollabRoomsState& s, Context& c, Message&) {
  if (s.joining) return Task::none();
  s.invite_text = normalise_invite(s.invite_text);
  if (auto too_long = invite_too_long(s.invite_text)) {
    s.room_error = std::move(too_long);
    return Task::none();
  }
  auto invite = collab::parse_invite_text(s.invite_text);
  if (invite.link.empty()) {
    s.room_error = NoticeText(K::NoInviteLinkFoundPaste);
    return Task::none();
  }
  // An invite pasted without its passcode takes the one typed into the field beside it.
  if (invite.passcode.empty())
    invite.passcode = collab::passcode_of(base::trim_unicode(s.passcode_text)).value_or(std::string());
  if (invite.passcode.empty()) {
    s.room_error = NoticeText(K::NoPasscodeFoundPaste);
    return Task::none();
  }
  // The signed-in account's name, else the name typed into the form.
  std::string name = c.ask.account_display_name().value_or(std::string(base::trim_unicode(s.guest_name)));
  if (name.empty()) {
    s.room_error = NoticeText(K::NotSignedInEnter);
    return Task::none();
  }
  // An invite that is no room link is refused here: no request goes out.
  if (!collab::is_collab_invite(invite)) {
    s.room_error = NoticeText(K::NotCollaborationInvite);
    return Task::none();
  }
  s.joining = true;
  s.room_error.reset();
  return Task::blocking([invite, name = std::move(name)] {
    return msg::RoomJoined(as_result(collab::join_room(invite.link, invite.passcode, name)));
  });
}

Task room_joined(CollabRoomsState& s, Context& c, Message& m) {
  s.joining = false;
  auto& result = m.get<kind::RoomJoined>();
  if (!result) {
    s.room_error = result.error();
    return Task::none();
  }
  collab::JoinedRoom room = std::move(*result);
  remember_joined_room(s, room, wall_ms(), c.effects);
  s.guest_connection.reset();
  if (auto handle = collab::GuestRoomHandle::start(room)) {
    s.guest_connection = std::move(*handle);
    ++s.connection_serial;
  }
  s.joined_room = std::move(room);
  reset_composer(s);
  clear_room_events(s);
  s.room_tab = 0;
  clear_tabs(s);
  s.tab_error.reset();
  s.room_error.reset();
  return Task::none();
}

Task room_leave(CollabRoomsState& s, Context& c, Message&) {
  if (!s.joined_room) return Task::none();
  collab::JoinedRoom room = std::move(*s.joined_room);
  s.joined_room.reset();
  if (auto key = std::exchange(s.current_room_key, std::nullopt)) {
    std::erase_if(s.rooms, [&](const GuestRoom& r) { return r.key() == *key; });
    save_saved_rooms(s, c.effects);
  }
  s.guest_connection.reset();
  reset_composer(s);
  s.room.questions.clear();
  s.room.live_text.clear();
  s.room.items.clear();
  clear_tabs(s);
  return Task::blocking([room = std::move(room)] {
    collab::leave_room(room);
    return msg::RoomLeft();
  });
}

Task room_left(CollabRoomsState&, Context&, Message&) { return Task::none(); }

Task room_composer_edit(CollabRoomsState& s, Context&, Message& m) {
  s.guest_composer.perform(m.get<kind::RoomComposerEdit>());
  return Task::none();
}

Task room_composer_submit(CollabRoomsState& s, Context&, Message& m) {
  if (!m.get<kind::RoomComposerSubmit>()) return Task::none();
  return send_room_prompt(s);
}

Task room_images_pick(CollabRoomsState& s, Context& c, Message&) {
  if (!s.joined_room || !s.joined_room->bootstrap.policy.images) return Task::none();
  // The system's own dialog as it comes: no title, no starting folder, pictures only.
  toolkit::FileDialogOptions options;
  options.filters = {say(c.facts.language, K::RoomImageFilter)};
  return Task::file_dialog(Task::DialogKind::OpenFiles, std::move(options),
                           [](std::vector<std::string> picked) { return msg::RoomImagesPicked(std::move(picked)); });
}

Task room_images_picked(CollabRoomsState& s, Context& c, Message& m) {
  for (const auto& file : m.get<kind::RoomImagesPicked>()) {
    if (file.empty()) break;
    const std::filesystem::path path(file);
    std::string name = path.filename().string();
    if (!base::utf8_valid(name)) name = "image";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf())) {
      refuse_image(s, NoticeText(K::GuestImageReadFailed, {{"error", std::strerror(errno)}}));
      continue;
    }
    stage_guest_image(s, std::move(name), bytes.str());
  }
  return Task::none();
}

Task room_image_pasted(CollabRoomsState& s, Context& c, Message& m) {
  auto& image = m.get<kind::RoomImagePasted>();
  if (image) stage_guest_image(s, "pasted-image.png", *image);
  return Task::none();
}

Task room_attachment_remove(CollabRoomsState& s, Context&, Message& m) {
  const auto index = m.get<kind::RoomAttachmentRemove>();
  if (index < s.guest_attachments.size())
    s.guest_attachments.erase(s.guest_attachments.begin() + static_cast<std::ptrdiff_t>(index));
  return Task::none();
}

Task room_prompt_send(CollabRoomsState& s, Context&, Message&) { return send_room_prompt(s); }

Task room_prompt_sent(CollabRoomsState& s, Context&, Message& m) {
  s.sending = false;
  auto& error = m.get<kind::RoomPromptSent>();
  auto kept = std::exchange(s.prompt_in_flight, std::nullopt);
  if (!error) return Task::none();
  s.room_error = *error;
  // Nothing typed is lost: the text and the images go back into the composer.
  if (kept) {
    s.guest_composer = toolkit::EditorContent{kept->text};
    s.guest_composer.perform(
        toolkit::EditorAction{.kind = toolkit::EditorAction::Kind::Move, .motion = toolkit::Motion::DocumentStart});
    s.guest_attachments = std::move(kept->attachments);
  }
  return Task::none();
}

Task room_turn_cancel(CollabRoomsState& s, Context& c, Message&) {
  if (!s.joined_room) return Task::none();
  return Task::blocking([room = *s.joined_room] {
    auto done = collab::cancel_turn(room);
    return msg::RoomTurnCancelled(done ? std::nullopt : std::optional<NoticeText>(error_notice(done.error())));
  });
}

Task room_turn_cancelled(CollabRoomsState& s, Context&, Message& m) {
  if (auto& error = m.get<kind::RoomTurnCancelled>()) s.room_error = *error;
  return Task::none();
}

Task room_question_answer(CollabRoomsState& s, Context&, Message& m) {
  const auto& a = m.get<kind::RoomQuestionAnswer>();
  if (s.guest_connection) s.guest_connection->answer(collab::RoomAnswer{a.question_id, a.answers});
  return Task::none();
}

Task room_tab_select(CollabRoomsState& s, Context& c, Message& m) {
  s.room_tab = m.get<kind::RoomTabSelect>();
  s.tab_error.reset();
  if (s.room_tab == 1 && !s.room_files_listing) return load_room_files(s, "");
  if (s.room_tab == 2 && !s.room_diff) return load_room_diff(s);
  if (s.room_tab == 3 && !s.room_terminal) return load_room_terminal(s);
  return Task::none();
}

Task room_saved_open(CollabRoomsState& s, Context& c, Message& m) {
  const auto& key = m.get<kind::RoomSavedOpen>();
  auto saved = std::find_if(s.rooms.begin(), s.rooms.end(), [&](const GuestRoom& r) { return r.key() == key; });
  if (saved == s.rooms.end()) return Task::none();
  c.effects.post(msg::AppsOpenGuestRoom());
  s.current_room_key = key;
  s.room_error.reset();
  if (s.joined_room && s.joined_room->key() == key) return Task::none();
  drop_room(s);
  reset_composer(s);
  clear_room_events(s);
  s.room_tab = 0;
  s.joining = true;
  return resume_task(saved->room_base, saved->slug, saved->cookie);
}

Task room_new_join(CollabRoomsState& s, Context& c, Message&) {
  c.effects.post(msg::AppsOpenGuestRoom());
  drop_room(s);
  s.current_room_key.reset();
  s.joining = false;
  s.sending = false;
  s.invite_text.clear();
  s.passcode_text.clear();
  reset_composer(s);
  clear_room_events(s);
  s.room_error.reset();
  s.room_tab = 0;
  return Task::none();
}

Task room_saved_forget(CollabRoomsState& s, Context& c, Message& m) {
  const auto& key = m.get<kind::RoomSavedForget>();
  std::erase_if(s.rooms, [&](const GuestRoom& r) { return r.key() == key; });
  if (s.current_room_key == key) {
    s.current_room_key.reset();
    drop_room(s);
  }
  save_saved_rooms(s, c.effects);
  return Task::none();
}

Task room_folder_open(CollabRoomsState& s, Context& c, Message& m) {
  return load_room_files(s, m.get<kind::RoomFolderOpen>().generic_string());
}

Task room_files_loaded(CollabRoomsState& s, Context&, Message& m) {
  if (store_tab_result(s, s.files_loading, m.get<kind::RoomFilesLoaded>(), s.room_files_listing)) {
    s.files_path = s.room_files_listing->path;
    s.room_file_preview.reset();
  }
  return Task::none();
}

Task room_file_open(CollabRoomsState& s, Context& c, Message& m) {
  return load_room_file(s, m.get<kind::RoomFileOpen>().generic_string());
}

Task room_file_loaded(CollabRoomsState& s, Context&, Message& m) {
  store_tab_result(s, s.files_loading, m.get<kind::RoomFileLoaded>(), s.room_file_preview);
  return Task::none();
}

Task room_diff_refresh(CollabRoomsState& s, Context& c, Message&) { return load_room_diff(s); }

Task room_diff_loaded(CollabRoomsState& s, Context&, Message& m) {
  store_tab_result(s, s.diff_loading, m.get<kind::RoomDiffLoaded>(), s.room_diff);
  return Task::none();
}

Task room_terminal_refresh(CollabRoomsState& s, Context& c, Message&) { return load_room_terminal(s); }

Task room_terminal_loaded(CollabRoomsState& s, Context&, Message& m) {
  // No terminal open is an answer, not a failure: the tab says the owner has not opened one.
  auto& result = m.get<kind::RoomTerminalLoaded>();
  s.terminal_loading = false;
  if (!result) {
    s.tab_error = result.error();
    return Task::none();
  }
  s.room_terminal = std::move(*result);
  s.tab_error.reset();
  return Task::none();
}

Task room_socket_reported(CollabRoomsState& s, Context& c, Message& m) {
  auto& e = m.get<kind::RoomSocketReported>();
  using K = collab::RoomSocketEvent::Kind;
  if (e.kind == K::Connected) {
    s.room.notice.reset();
    s.closed_notice.reset();
  } else if (e.kind == K::Text) {
    if (auto event = collab::read_room_event(e.text)) collab::apply_room_event(s.room, std::move(*event));
  } else {
    // The socket is gone: the room stays on screen with the reason; joining again opens a new one.
    s.room.busy = false;
    s.room.notice.reset();
    s.closed_notice = e.reason ? NoticeText(*e.reason) : NoticeText(ui::text_key::CollaborationRoomDisconnected);
    s.guest_connection.reset();
  }
  return Task::none();
}

}  // namespace veknative::app::guest_room
