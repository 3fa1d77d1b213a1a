// The "Join collaboration" page: the invite form (and the restoring state of a saved room), then
// the joined room with its Chat, Files, Changes and Terminal tabs.
#include "app/core/message_payloads.hpp"
#include "app/core/view_queries.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/state.hpp"
#include "app/guest_room/views.hpp"
#include "app/kit/form.hpp"
#include "base/text.hpp"
#include "collab/invite.hpp"
#include "toolkit/text_editor.hpp"
#include "toolkit/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/guest_room.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/texts.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;

namespace {

namespace K = ui::text_key;

std::string say(ui::UiLanguage zh, ui::UiTextKey key) { return std::string(ui::ui_text(zh, key)); }

tk::Element label(std::string text, float size, tk::Color colour) {
  return tk::text(std::move(text)).size(size).color(colour).wrapping(tk::Wrapping::Word);
}

tk::Element input(const ui::Palette& p, std::string id, std::string placeholder, std::string value,
                  std::function<tk::Msg(std::string)> on_input, std::optional<Message> on_submit = std::nullopt) {
  const tk::Color deep = p.sunken, border = p.border, accent = p.accent, text = p.text, faint = p.faint;
  tk::TextInput field = tk::text_input(std::move(placeholder), std::move(value));
  field.id(std::move(id)).padding(7).width(Length::fill()).on_input(std::move(on_input));
  if (on_submit) field.on_submit(tk::Msg(*on_submit));
  field.style([=](const tk::Theme&, tk::InputStatus s) {
    tk::InputStyle st;
    st.background = deep;
    st.border = tk::Border::rounded(8).with(s == tk::InputStatus::Focused ? accent : border, 1);
    st.value = text;
    st.placeholder = faint;
    return st;
  });
  return field;
}

tk::Element error_line(const ui::Palette& p, const std::optional<NoticeText>& text, ui::UiLanguage zh) {
  if (!text) return tk::space(Length::fixed(0), Length::fixed(0));
  return label(text->render(zh), 11, p.red);
}

// What the pasted invite was read as: the room and the masked passcode, or what is missing.
tk::Element recognition_line(const std::string& invite_text, const ui::Palette& p, ui::UiLanguage zh) {
  const auto invite = collab::parse_invite_text(invite_text);
  const bool room = !invite.link.empty() && collab::is_collab_invite(invite.link);
  if (room && !invite.passcode.empty()) {
    std::string host = collab::invite_room_base(invite.link).value_or(std::string());
    return label(ui::ui_text_fill(zh, K::FoundHostPasscodePasscode, {{"host", std::move(host)}, {"passcode", collab::masked_passcode(invite.passcode)}}),
                 10, p.green);
  }
  if (room) return label(say(zh, K::InviteLinkFoundPasscode), 10, p.amber);
  if (!invite.link.empty()) return label(say(zh, K::LinkNotCollaborationInvite), 10, p.red);
  return label(say(zh, K::NoInviteLinkFoundCheck), 10, p.red);
}

tk::Element join_form(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage zh, const std::optional<std::string>& account) {
  tk::Flex page = tk::column().spacing(12).width(Length::fill());
  page.push(tk::column({label(say(zh, K::GuestCollaboration), 18, p.text), label(say(zh, K::NoLocalHostRequired), 11, p.muted)})
                .spacing(3));
  if (s.joining && s.current_room_key) {
    page.push(tk::container(tk::column({label(say(zh, K::RestoringRemoteProject), 12, p.muted),
                                        label(say(zh, K::ReconnectingOwnersRoomWith), 10.5f, p.faint)})
                                .spacing(5))
                  .padding(18)
                  .width(Length::fixed(560))
                  .style(ui::panel_box(p.surface, p.border, 12)));
    page.push(error_line(p, s.room_error, zh));
    return page;
  }
  page.push(label(say(zh, K::PasteWholeInviteOwner), 11, p.faint));
  page.push(input(p, "guest-room-invite", say(zh, K::InviteHttpsCT), s.invite_text,
                  [](std::string v) { return tk::Msg(msg::RoomInviteEdited(std::move(v))); }, msg::RoomJoin()));
  if (!base::trim_unicode(s.invite_text).empty()) page.push(recognition_line(s.invite_text, p, zh));
  if (account) {
    page.push(tk::row({label(say(zh, K::GuestDisplayName), 10.5f, p.faint), label(*account, 11, p.text),
                       label(say(zh, K::SignedInAccount), 10, p.faint)})
                  .spacing(6)
                  .align_items(tk::Align::Centre));
  } else {
    page.push(input(p, "guest-room-name", say(zh, K::NameNotSignedIn), s.guest_name,
                    [](std::string v) { return tk::Msg(msg::RoomNameEdited(std::move(v))); }));
  }
  page.push(error_line(p, s.room_error, zh));
  const std::string join = say(zh, s.joining ? K::Joining : K::GuestRoomJoinCollaboration);
  page.push(tk::row({tk::horizontal_space(), form::primary_button(p, join, msg::RoomJoin())}).width(Length::fill()));
  page.push(label(say(zh, K::ChatFilesDiffAnd), 9.5f, p.faint));
  return page;
}

tk::Element chat_tab(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage zh) {
  tk::Flex col = tk::column().spacing(8).width(Length::fill());
  for (const auto& item : s.room.items) {
    const bool mine = item.role == "user";
    const tk::Color colour = item.role == "system" || item.kind == "notice" ? p.faint : p.text;
    const std::string who = say(zh, item.role == "user" ? K::Prompt : item.role == "assistant" ? K::Agent : K::Room);
    col.push(tk::column({label(who, 9, p.faint), label(item.text, 12, colour)})
                 .spacing(2)
                 .padding(tk::Padding(6, mine ? 0 : 24, 6, mine ? 24 : 0)));
  }
  if (!s.room.live_text.empty()) col.push(label(s.room.live_text, 12, p.muted));
  if (s.room.busy || s.room.queue > 0) {
    std::string state = say(zh, s.room.busy ? K::AgentWorking : K::Idle);
    if (s.room.queue > 0)
      state = ui::ui_text_fill(zh, K::StateWaitingCount, {{"state", std::move(state)}, {"count", std::to_string(s.room.queue)}});
    col.push(label(std::move(state), 10, p.faint));
  }
  if (s.closed_notice) col.push(label(s.closed_notice->render(zh), 11, p.amber));
  else if (s.room.notice) col.push(label(*s.room.notice, 11, p.amber));
  for (const auto& q : s.room.questions) {
    tk::Flex options = tk::row().spacing(6);
    for (const auto& o : q.options)
      options.push(form::small_text_button(p, o, msg::RoomQuestionAnswer(RoomAnswer{q.id, {o}})));
    col.push(tk::container(tk::column({label(q.title, 12, p.text), options}).spacing(6))
                 .padding(10)
                 .width(Length::fill())
                 .style(ui::panel_box(p.surface, p.border, 8)));
  }
  // The guest composer: its text, the staged images and the send and stop buttons.
  tk::Flex chips = tk::row().spacing(6);
  for (std::size_t i = 0; i < s.guest_attachments.size(); ++i)
    chips.push(form::small_text_button(p, s.guest_attachments[i].name + " ×", msg::RoomAttachmentRemove(i)));
  col.push(chips);
  if (s.composer_notice) col.push(label(s.composer_notice->render(zh), 10, p.faint));
  const tk::Color text = p.text, faint = p.faint;
  col.push(tk::container(tk::text_editor(s.guest_composer)
               .id("collab-guest-composer")
               .placeholder(say(zh, K::MessageOwnersAI))
               .on_action([](tk::EditorAction a) { return tk::Msg(msg::RoomComposerEdit(std::move(a))); })
               .size(13)
               .padding(8)
               .width(Length::fill())
               .height(Length::fixed(56))
               .wrapping(tk::Wrapping::Word)
               .style([text, faint](const tk::Theme&, tk::InputStatus) {
                 tk::InputStyle st;
                 st.value = text;
                 st.placeholder = faint;
                 return st;
               }))
               .width(Length::fill())
               .style(ui::panel_box(p.sunken, p.border, 8)));
  tk::Flex actions = tk::row().spacing(8).width(Length::fill());
  const bool images = s.joined_room && s.joined_room->bootstrap.policy.images;
  if (images) actions.push(form::small_text_button(p, say(zh, K::Images), msg::RoomImagesPick()));
  actions.push(tk::horizontal_space());
  if (s.joined_room && s.joined_room->bootstrap.policy.allow_stop && s.room.busy)
    actions.push(form::small_text_button(p, say(zh, K::GuestStop), msg::RoomTurnCancel()));
  actions.push(form::primary_button(p, say(zh, s.sending ? K::Sending : K::GuestSend),
                                    msg::RoomPromptSend()));
  col.push(actions);
  return col;
}

tk::Element files_tab(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage zh) {
  tk::Flex col = tk::column().spacing(4).width(Length::fill());
  if (!s.room_files_listing) {
    col.push(label(say(zh, s.files_loading ? K::GuestLoading : K::NoFilesYet), 11, p.faint));
    return col;
  }
  const auto& l = *s.room_files_listing;
  col.push(label("/" + l.path, 10, p.faint));
  if (!l.path.empty()) {
    const Path parent = Path(l.path).parent_path();
    col.push(form::small_text_button(p, "..", msg::RoomFolderOpen(parent)));
  }
  for (const auto& e : l.entries) {
    const Path path = l.path.empty() ? Path(e.name) : Path(l.path) / e.name;
    const bool dir = e.type == "directory";
    col.push(form::small_text_button(p, dir ? e.name + "/" : e.name,
                                     dir ? msg::RoomFolderOpen(path) : msg::RoomFileOpen(path)));
  }
  if (l.truncated) col.push(label(say(zh, K::ListCutShort), 10, p.faint));
  if (s.room_file_preview) {
    const auto& f = *s.room_file_preview;
    col.push(label(f.path, 11, p.text));
    col.push(f.binary ? label(say(zh, K::BinaryFile), 11, p.faint)
                      : tk::container(tk::text(f.text).size(11).font(tk::Font::mono()).color(p.text))
                            .padding(8)
                            .width(Length::fill())
                            .style(ui::panel_box(p.sunken, p.border, 6)));
  }
  return col;
}

tk::Element changes_tab(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage zh) {
  tk::Flex col = tk::column().spacing(6).width(Length::fill());
  col.push(tk::row({tk::horizontal_space(), form::small_text_button(p, say(zh, K::Refresh141), msg::RoomDiffRefresh())}));
  if (!s.room_diff) {
    col.push(label(say(zh, s.diff_loading ? K::GuestLoading : K::NoChangesLoaded), 11, p.faint));
    return col;
  }
  const auto& d = *s.room_diff;
  col.push(label(d.branch + (d.base ? " ← " + *d.base : std::string()), 12, p.text));
  col.push(tk::text(d.stat).size(11).font(tk::Font::mono()).color(p.muted));
  for (const auto& f : d.files) col.push(label(f, 11, p.text));
  return col;
}

tk::Element terminal_tab(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage zh) {
  tk::Flex col = tk::column().spacing(6).width(Length::fill());
  col.push(tk::row({tk::horizontal_space(), form::small_text_button(p, say(zh, K::Refresh141), msg::RoomTerminalRefresh())}));
  if (!s.room_terminal) {
    col.push(label(say(zh, s.terminal_loading ? K::GuestLoading : K::NoTerminalLoaded), 11, p.faint));
    return col;
  }
  const auto& t = *s.room_terminal;
  col.push(label(t.title + " · " + t.status, 11, p.muted));
  std::string screen;
  for (const auto& line : t.lines) screen += line + "\n";
  col.push(tk::container(tk::text(std::move(screen)).size(11).font(tk::Font::mono()).color(p.text))
               .padding(8)
               .width(Length::fill())
               .style(ui::panel_box(p.sunken, p.border, 6)));
  return col;
}

}  // namespace

tk::Element view_guest_room_page(const GuestRoomView& app, const ui::Palette& p) {
  const ui::UiLanguage zh = app.ui_language;
  const auto& s = app.collab_rooms;
  if (!s.joined_room)
    return tk::container(join_form(s, p, zh, signed_in_account_name(app.root))).padding(tk::Padding(16, 22, 16, 22)).width(Length::fill());
  const auto& b = s.joined_room->bootstrap;
  tk::Flex page = tk::column().spacing(12).width(Length::fill());
  const std::string access = say(zh, b.me.tier == "write" ? K::ReadWrite : K::ReadOnly272);
  const std::string title(base::trim_unicode(b.space.title));
  page.push(tk::row({tk::column({label(title.empty() ? s.joined_room->link.slug : title, 16, p.text),
                                 label(access + " \u00b7 " + b.me.name, 10, p.faint),
                                 label((b.space.id.empty() ? std::string() : b.space.id + " \u00b7 ") +
                                           say(zh, b.space.capabilities.files ? K::GuestCapabilityFiles : K::ChatOnly),
                                       10.5f, p.faint)})
                         .spacing(2),
                     tk::horizontal_space(), form::small_text_button(p, say(zh, K::Leave), msg::RoomLeave())})
                .align_items(tk::Align::Centre)
                .width(Length::fill()));
  tk::Flex tabs = tk::row().spacing(6);
  const std::string names[] = {say(zh, K::GuestChatTab), say(zh, K::Files), say(zh, K::Changes), say(zh, K::Terminal)};
  // Files and Changes go with the files capability; the Terminal with its own.
  const bool shown[] = {true, b.space.capabilities.files, b.space.capabilities.files, b.space.capabilities.terminal};
  for (std::uint8_t i = 0; i < 4; ++i) {
    if (!shown[i]) continue;
    tabs.push(i == s.room_tab ? form::primary_button(p, names[i], msg::RoomTabSelect(i))
                              : form::small_text_button(p, names[i], msg::RoomTabSelect(i)));
  }
  page.push(tabs);
  page.push(error_line(p, s.room_tab == 0 ? s.room_error : s.tab_error, zh));
  switch (s.room_tab) {
    case 1: page.push(files_tab(s, p, zh)); break;
    case 2: page.push(changes_tab(s, p, zh)); break;
    case 3: page.push(terminal_tab(s, p, zh)); break;
    default: page.push(chat_tab(s, p, zh)); break;
  }
  return tk::scrollable(tk::container(std::move(page)).padding(tk::Padding(16, 22, 16, 22)).width(Length::fill()))
      .height(Length::fill());
}

}  // namespace veknative::app::views
