// The "Join collaboration" page: the invite form (and the restoring state of a saved room), then
// the joined room with its Chat, Files, Changes and Terminal tabs.
#include "app/core/message_payloads.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/state.hpp"
#include "app/guest_room/views.hpp"
#include "app/kit/form.hpp"
#include "toolkit/text_editor.hpp"
#include "toolkit/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;

namespace {

std::string pick(bool zh, std::string_view en, std::string_view cn) { return std::string(zh ? cn : en); }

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

tk::Element error_line(const ui::Palette& p, const std::optional<std::string>& text) {
  if (!text) return tk::space(Length::fixed(0), Length::fixed(0));
  return label(*text, 11, p.red);
}

tk::Element join_form(const CollabRoomsState& s, const ui::Palette& p, bool zh) {
  tk::Flex page = tk::column().spacing(12).width(Length::fill());
  page.push(label(pick(zh, "Guest collaboration", "协作访客"), 18, p.text));
  if (s.joining && s.current_room_key) {
    page.push(label(pick(zh, "Restoring the saved room…", "正在恢复已保存的房间…"), 12, p.muted));
    page.push(error_line(p, s.room_error));
    return page;
  }
  page.push(label(pick(zh, "Paste the whole invite the owner copied (link + passcode); it is split automatically.",
                       "把发起者复制的整段邀请信息粘进来（链接 + 口令），程序自动拆分。"),
                  11, p.faint));
  page.push(input(p, "guest-room-invite",
                  pick(zh, "Invite: https://…/c/…/?t=…  passcode: XXXXXXXX", "协作邀请：https://…/c/…/?t=…  口令：XXXXXXXX"),
                  s.invite_text, [](std::string v) { return tk::Msg(msg::RoomInviteEdited(std::move(v))); }));
  page.push(input(p, "guest-room-name", pick(zh, "Name (not signed in, required)", "昵称（未登录，必填）"), s.guest_name,
                  [](std::string v) { return tk::Msg(msg::RoomNameEdited(std::move(v))); }, msg::RoomJoin()));
  page.push(error_line(p, s.room_error));
  const std::string join = s.joining ? pick(zh, "Joining…", "正在加入…") : pick(zh, "Join collaboration", "加入协作");
  page.push(tk::row({tk::horizontal_space(), form::primary_button(p, join, msg::RoomJoin())}).width(Length::fill()));
  page.push(label(pick(zh, "Chat, files, diff and terminal are authorized by the owner's room; no local Host is needed.",
                       "聊天、文件、Diff 与终端都由发起者的房间授权；不需要本地 Host。"),
                  9.5f, p.faint));
  return page;
}

tk::Element chat_tab(const CollabRoomsState& s, const ui::Palette& p, bool zh) {
  tk::Flex col = tk::column().spacing(8).width(Length::fill());
  for (const auto& item : s.room.items) {
    const bool mine = item.role == "user";
    const tk::Color colour = item.role == "system" || item.kind == "notice" ? p.faint : p.text;
    const std::string who = item.role == "user"        ? pick(zh, "Prompt", "提问")
                            : item.role == "assistant" ? pick(zh, "Agent", "智能体")
                                                       : pick(zh, "Room", "房间");
    col.push(tk::column({label(who, 9, p.faint), label(item.text, 12, colour)})
                 .spacing(2)
                 .padding(tk::Padding(6, mine ? 0 : 24, 6, mine ? 24 : 0)));
  }
  if (!s.room.live_text.empty()) col.push(label(s.room.live_text, 12, p.muted));
  if (s.room.busy || s.room.queue > 0) {
    std::string state = s.room.busy ? pick(zh, "The agent is working", "智能体正在处理") : pick(zh, "Idle", "空闲");
    if (s.room.queue > 0) state += pick(zh, " · waiting: ", " · 排队：") + std::to_string(s.room.queue);
    col.push(label(std::move(state), 10, p.faint));
  }
  if (s.room.notice) col.push(label(*s.room.notice, 11, p.amber));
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
  if (s.composer_notice) col.push(label(*s.composer_notice, 10, p.faint));
  const tk::Color text = p.text, faint = p.faint;
  col.push(tk::container(tk::text_editor(s.guest_composer)
               .id("guest-room-composer")
               .placeholder(pick(zh, "Message the room's agent", "给房间的智能体发消息"))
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
  if (images) actions.push(form::small_text_button(p, pick(zh, "Images…", "图片…"), msg::RoomImagesPick()));
  actions.push(tk::horizontal_space());
  if (s.joined_room && s.joined_room->bootstrap.policy.allow_stop && s.room.busy)
    actions.push(form::small_text_button(p, pick(zh, "Stop", "停止"), msg::RoomTurnCancel()));
  actions.push(form::primary_button(p, s.sending ? pick(zh, "Sending…", "发送中…") : pick(zh, "Send", "发送"),
                                    msg::RoomPromptSend()));
  col.push(actions);
  return col;
}

tk::Element files_tab(const CollabRoomsState& s, const ui::Palette& p, bool zh) {
  tk::Flex col = tk::column().spacing(4).width(Length::fill());
  if (!s.room_files_listing) {
    col.push(label(s.files_loading ? pick(zh, "Loading…", "加载中…") : pick(zh, "No files yet", "暂无文件"), 11, p.faint));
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
  if (l.truncated) col.push(label(pick(zh, "The list was cut short.", "列表已截断。"), 10, p.faint));
  if (s.room_file_preview) {
    const auto& f = *s.room_file_preview;
    col.push(label(f.path, 11, p.text));
    col.push(f.binary ? label(pick(zh, "Binary file", "二进制文件"), 11, p.faint)
                      : tk::container(tk::text(f.text).size(11).font(tk::Font::mono()).color(p.text))
                            .padding(8)
                            .width(Length::fill())
                            .style(ui::panel_box(p.sunken, p.border, 6)));
  }
  return col;
}

tk::Element changes_tab(const CollabRoomsState& s, const ui::Palette& p, bool zh) {
  tk::Flex col = tk::column().spacing(6).width(Length::fill());
  col.push(tk::row({tk::horizontal_space(), form::small_text_button(p, pick(zh, "Refresh", "刷新"), msg::RoomDiffRefresh())}));
  if (!s.room_diff) {
    col.push(label(s.diff_loading ? pick(zh, "Loading…", "加载中…") : pick(zh, "No changes loaded", "尚未载入改动"), 11, p.faint));
    return col;
  }
  const auto& d = *s.room_diff;
  col.push(label(d.branch + (d.base ? " ← " + *d.base : std::string()), 12, p.text));
  col.push(tk::text(d.stat).size(11).font(tk::Font::mono()).color(p.muted));
  for (const auto& f : d.files) col.push(label(f, 11, p.text));
  return col;
}

tk::Element terminal_tab(const CollabRoomsState& s, const ui::Palette& p, bool zh) {
  tk::Flex col = tk::column().spacing(6).width(Length::fill());
  col.push(tk::row({tk::horizontal_space(), form::small_text_button(p, pick(zh, "Refresh", "刷新"), msg::RoomTerminalRefresh())}));
  if (!s.room_terminal) {
    col.push(label(s.terminal_loading ? pick(zh, "Loading…", "加载中…") : pick(zh, "No terminal loaded", "尚未载入终端"), 11, p.faint));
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
  const bool zh = is_chinese(app.ui_language);
  const auto& s = app.collab_rooms;
  if (!s.joined_room) return tk::container(join_form(s, p, zh)).padding(tk::Padding(16, 22, 16, 22)).width(Length::fill());
  const auto& b = s.joined_room->bootstrap;
  tk::Flex page = tk::column().spacing(12).width(Length::fill());
  const std::string access = b.me.tier == "write" ? pick(zh, "read-write", "读写") : pick(zh, "read-only", "只读");
  page.push(tk::row({tk::column({label(b.space.title.empty() ? s.joined_room->link.slug : b.space.title, 16, p.text),
                                 label(access + " · " + b.me.name, 10, p.faint)})
                         .spacing(2),
                     tk::horizontal_space(), form::small_text_button(p, pick(zh, "Leave", "离开"), msg::RoomLeave())})
                .align_items(tk::Align::Centre)
                .width(Length::fill()));
  tk::Flex tabs = tk::row().spacing(6);
  const std::string names[] = {pick(zh, "Chat", "聊天"), pick(zh, "Files", "文件"), pick(zh, "Changes", "改动"),
                               pick(zh, "Terminal", "终端")};
  const bool shown[] = {true, b.space.capabilities.files, b.space.capabilities.diff, b.space.capabilities.terminal};
  for (std::uint8_t i = 0; i < 4; ++i) {
    if (!shown[i]) continue;
    tabs.push(i == s.room_tab ? form::primary_button(p, names[i], msg::RoomTabSelect(i))
                              : form::small_text_button(p, names[i], msg::RoomTabSelect(i)));
  }
  page.push(tabs);
  page.push(error_line(p, s.room_tab == 0 ? s.room_error : s.tab_error));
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
