// The "Join collaboration" page: the invite form (and the restoring state of a saved room), then
// the joined room with its Chat, Files, Changes and Terminal tabs, and under the scrolled Chat tab
// the guest composer.
#include <map>
#include <memory>

#include "app/core/view_queries.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/state.hpp"
#include "app/guest_room/texts.hpp"
#include "app/guest_room/views.hpp"
#include "app/guest_room/payloads.hpp"
#include "app/kit/composer_parts.hpp"
#include "app/kit/collab_parts.hpp"
#include "app/kit/form.hpp"
#include "app/kit/view_parts.hpp"
#include "base/text.hpp"
#include "collab/guest_client/invite.hpp"
#include "toolkit/text/text_editor.hpp"
#include "toolkit/widgets/focus.hpp"
#include "ui/icons.hpp"
#include "ui/markdown.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/guest_room.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/texts.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;

namespace {

namespace K = ui::text_key;

std::string say(ui::UiLanguage language, ui::UiTextKey key) { return std::string(ui::ui_text(language, key)); }

tk::Element label(std::string text, float size, tk::Color colour) {
  return tk::text(std::move(text)).size(size).color(colour).wrapping(tk::Wrapping::Word);
}

tk::Element input(const ui::Palette& p, std::string id, std::string placeholder, std::string value,
                  std::function<tk::Msg(std::string)> on_input, std::optional<Message> on_submit = std::nullopt,
                  std::function<tk::Msg(std::string)> on_paste = nullptr) {
  const tk::Color deep = p.sunken, border = p.border, accent = p.accent, text = p.text, faint = p.faint;
  tk::TextInput field = tk::text_input(std::move(placeholder), std::move(value));
  field.id(std::move(id)).padding(7).width(Length::fill()).on_input(std::move(on_input));
  if (on_submit) field.on_submit(tk::Msg(*on_submit));
  if (on_paste) field.on_paste(std::move(on_paste));
  field.style([=](const tk::Theme&, tk::InputStatus s) {
    tk::InputStyle st;
    st.background = deep;
    st.border = tk::Border::rounded(ui::kControlRadius).with(tk::is_focused(s) ? accent : border, 1);
    st.value = text;
    st.placeholder = faint;
    return st;
  });
  return field;
}

tk::Element error_line(const ui::Palette& p, const std::optional<NoticeText>& text, ui::UiLanguage language) {
  if (!text) return tk::space(Length::fixed(0), Length::fixed(0));
  return label(text->render(language), 11, p.red);
}

// What the pasted invite was read as: the room and the masked passcode, or what is missing.
tk::Element recognition_line(const std::string& invite_text, const ui::Palette& p, ui::UiLanguage language) {
  const auto invite = collab::parse_invite_text(invite_text);
  const bool room = !invite.link.empty() && collab::is_collab_invite(invite);
  if (room && !invite.passcode.empty()) {
    std::string host = collab::invite_room_base(invite).value_or(std::string());
    return label(ui::ui_text_fill(language, K::FoundHostPasscodePasscode,
                                  {{"host", std::move(host)}, {"passcode", collab::masked_passcode(invite.passcode)}}),
                 10, p.green);
  }
  if (room) return label(say(language, K::InviteLinkFoundPasscode), 10, p.amber);
  if (!invite.link.empty()) return label(say(language, K::LinkNotCollaborationInvite), 10, p.red);
  if (!invite.passcode.empty()) return label(say(language, K::PasscodeFoundInviteLink), 10, p.amber);
  return label(say(language, K::NoInviteLinkFoundCheck), 10, p.red);
}

// Whether the pasted text holds a room's link but no passcode: the form then asks for it.
bool passcode_missing(const std::string& invite_text) {
  const auto invite = collab::parse_invite_text(invite_text);
  return invite.passcode.empty() && !invite.link.empty() && collab::is_collab_invite(invite);
}

tk::Element join_form(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage language,
                      const std::optional<std::string>& account) {
  tk::Flex page = tk::column().spacing(12).width(Length::fill());
  page.push(tk::column({label(say(language, K::GuestCollaboration), 18, p.text),
                        label(say(language, K::NoLocalHostRequired), 11, p.muted)})
                .spacing(3));
  if (s.joining && s.current_room_key) {
    page.push(tk::container(tk::column({label(say(language, K::RestoringRemoteProject), 12, p.muted),
                                        label(say(language, K::ReconnectingOwnersRoomWith), 10.5f, p.faint)})
                                .spacing(5))
                  .padding(18)
                  .width(Length::fixed(560))
                  .style(ui::panel_box(p.surface, p.border, ui::kCardRadius)));
    page.push(error_line(p, s.room_error, language));
    page.push(error_line(p, s.save_error, language));
    return page;
  }
  page.push(label(say(language, K::PasteWholeInviteOwner), 11, p.faint));
  page.push(input(
      p, "guest-room-invite", say(language, K::InviteHttpsCT), s.invite_text,
      [](std::string v) { return tk::Msg(msg::RoomInviteEdited(InviteEdit(std::move(v), true))); }, msg::RoomJoin(),
      [](std::string v) { return tk::Msg(msg::RoomInviteEdited(InviteEdit(std::move(v)))); }));
  if (!base::trim_unicode(s.invite_text).empty()) page.push(recognition_line(s.invite_text, p, language));
  if (passcode_missing(s.invite_text))
    page.push(input(
        p, "guest-room-passcode", say(language, K::Passcode), s.passcode_text,
        [](std::string v) {
          InviteEdit edit(std::move(v), true);
          edit.passcode = true;
          return tk::Msg(msg::RoomInviteEdited(std::move(edit)));
        },
        msg::RoomJoin()));
  if (account) {
    page.push(tk::row({label(say(language, K::GuestDisplayName), 10.5f, p.faint), label(*account, 11, p.text),
                       label(say(language, K::SignedInAccount), 10, p.faint)})
                  .spacing(6)
                  .align_items(tk::Align::Centre));
  } else {
    page.push(input(
        p, "guest-room-name", say(language, K::NameNotSignedIn), s.guest_name,
        [](std::string v) { return tk::Msg(msg::RoomNameEdited(std::move(v))); }, msg::RoomJoin()));
  }
  page.push(error_line(p, s.room_error, language));
  page.push(error_line(p, s.save_error, language));
  const std::string join = say(language, s.joining ? K::Joining : K::GuestRoomJoinCollaboration);
  page.push(tk::row({tk::horizontal_space(), form::primary_button(p, join, msg::RoomJoin())}).width(Length::fill()));
  page.push(label(say(language, K::ChatFilesDiffAnd), 9.5f, p.faint));
  return page;
}

// The text box the Chat tab draws each entry in.
tk::Element text_box(const ui::Palette& p, tk::Element content) {
  tk::BoxStyle box;
  box.background = p.surface;
  box.border = tk::Border::rounded(7);
  return tk::container(std::move(content)).padding(8).width(Length::fill()).style(box);
}

// The room's replies drawn as markdown, each with its own cache so that a long room is parsed once.
struct RoomMarkdownCaches {
  std::uint64_t serial = 0;
  std::map<std::uint64_t, std::unique_ptr<ui::MarkdownBlockCache>> by_seq;
  std::unique_ptr<ui::MarkdownBlockCache> live;
};

ui::MarkdownBlockCache& cache_for(RoomMarkdownCaches& caches, std::uint64_t seq) {
  auto& slot = caches.by_seq[seq];
  if (!slot) slot = std::make_unique<ui::MarkdownBlockCache>();
  return *slot;
}

// The owner's room names a tool step with a fixed Chinese label; a window in another language
// shows the label in its own words, and a label it does not know by the tool's own name.
std::string tool_step_label(const collab::GuestRoomTool& tool, ui::UiLanguage language) {
  static constexpr std::pair<std::string_view, ui::UiTextKey> labels[] = {
      {"读取文件", K::ToolReadsFile},  {"搜索代码", K::SearchCode},   {"运行命令", K::RunCommand},
      {"修改文件", K::ChangeFiles},    {"查询资料", K::LookThingsUp}, {"展示文件", K::ShowFile},
      {"更新任务", K::UpdateTaskList}, {"加载技能", K::LoadSkill},    {"向你确认", K::AskYouConfirm},
      {"调用工具", K::CallTool},
  };
  if (language == ui::UiLanguage::Chinese && !tool.label.empty()) return tool.label;
  for (const auto& [sent, key] : labels)
    if (tool.label == sent) return say(language, key);
  return tool.name.empty() ? tool.label : tool_display_label(language, tool.name);
}

// A tool call of the owner's AI: its state as an icon, its label and what it was called with.
tk::Element tool_line(const collab::GuestRoomTool& tool, const ui::Palette& p, ui::UiLanguage language) {
  const bool running = tool.state == "running";
  const bool failed = tool.error || tool.state == "error";
  const ui::IconKind icon = running ? ui::IconKind::Clock : failed ? ui::IconKind::Close : ui::IconKind::Check;
  const tk::Color tone = running ? p.amber : failed ? p.red : p.green;
  const std::string name = tool_step_label(tool, language);
  tk::Flex row =
      tk::row({ui::icon(icon, 12, tone), label_text(name, 11.5f, p.text)}).spacing(6).align_items(tk::Align::Centre);
  if (!tool.detail.empty())
    row.push(tk::text(tool.detail)
                 .size(10.5f)
                 .font(tk::Font::mono())
                 .color(p.muted)
                 .wrapping(tk::Wrapping::WordOrGlyph)
                 .width(Length::fill()));
  return row.width(Length::fill());
}

// Who wrote a room item: the guest who sent a prompt through the room ("You" for this guest), the
// owner for a prompt without a guest, the owner's AI for a reply, the system for the rest.
std::string item_author(const collab::GuestRoomItem& item, const std::string& me, ui::UiLanguage language) {
  if (item.role == "assistant") return std::string(say(language, K::OwnerAI));
  if (item.role != "user") return std::string(say(language, K::GuestRoleSystem));
  if (!item.guest) return std::string(say(language, K::RoomOwnerAuthor));
  if (*item.guest == me) return std::string(say(language, K::You));
  return *item.guest;
}

// The Chat tab's children, in order: the waiting line, the transcript, the reply being written,
// the notice, the open questions, the room's error and the activity line.
void chat_tab(const GuestRoomView& app, tk::Flex& col, const ui::Palette& p, ui::UiLanguage language) {
  const auto& s = app.collab_rooms;
  auto& caches = s.view_cache.get<RoomMarkdownCaches>();
  if (caches.serial != s.connection_serial) caches = RoomMarkdownCaches{s.connection_serial, {}, {}};
  if (s.room.items.empty() && s.room.live_text.empty())
    col.push(label(say(language, K::WaitingRoomMessages), 11, p.faint));
  const std::string me = s.joined_room ? s.joined_room->bootstrap.me.name : std::string();
  for (const auto& item : s.room.items) {
    const bool tool = item.kind == "tool";
    tk::Flex head =
        tk::row({label_text(item_author(item, me, language), 9.5f, p.faint)}).spacing(6).align_items(tk::Align::Centre);
    if (tool) head.push(label_text(say(language, K::Tool), 9, p.faint));
    tk::Flex body = tk::column({head}).spacing(3).width(Length::fill());
    if (item.tool) body.push(tool_line(*item.tool, p, language));
    if (!base::trim_unicode(item.text).empty())
      body.push(pane_markdown(app, item.text, language, p, &cache_for(caches, item.seq), item.seq));
    col.push(text_box(p, body));
  }
  if (!base::trim_unicode(s.room.live_text).empty()) {
    if (!caches.live) caches.live = std::make_unique<ui::MarkdownBlockCache>();
    col.push(text_box(p, pane_markdown(app, s.room.live_text, language, p, caches.live.get(), 0)));
  }
  if (s.closed_notice)
    col.push(label(s.closed_notice->render(language), 10.5f, p.amber));
  else if (s.room.notice)
    col.push(label(*s.room.notice, 10.5f, p.amber));
  for (const auto& q : s.room.questions) {
    tk::Flex options = tk::row().spacing(5);
    for (const auto& o : q.options)
      options.push(form::small_text_button(p, o, msg::RoomQuestionAnswer(RoomAnswer{q.id, {o}})));
    tk::BoxStyle sunken;
    sunken.background = p.sunken;
    sunken.border = tk::Border::rounded(7);
    col.push(tk::container(tk::column({label(q.title, 11.5f, p.text), options}).spacing(5))
                 .padding(8)
                 .width(Length::fill())
                 .style(sunken));
  }
  if (s.room_error) col.push(label(s.room_error->render(language), 10.5f, p.red));
  if (s.room.busy || s.room.queue > 0) {
    std::string activity = s.room.busy ? say(language, K::AIWorking) : std::string();
    if (s.room.queue > 0)
      activity += " \u00b7 " + ui::ui_text_fill(language, K::CountQueued, {{"count", std::to_string(s.room.queue)}});
    col.push(label(std::move(activity), 10, p.faint));
  }
}

// The decoded pictures of the staged attachments, by their serial.
struct GuestThumbnails {
  std::map<std::uint64_t, tk::ImageHandle> by_serial;
};

// The guest composer under the transcript: the staged images, the editor, and the attach button
// with the send button, which turns into stop while the owner's AI answers and nothing is typed.
tk::Element guest_composer(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage language) {
  std::vector<tk::Element> rows;
  if (!s.guest_attachments.empty()) {
    // Each picture is decoded once, for as long as it stays staged.
    auto& kept = s.view_cache.get<GuestThumbnails>().by_serial;
    std::map<std::uint64_t, tk::ImageHandle> still;
    std::vector<std::optional<tk::ImageHandle>> pictures;
    for (const auto& a : s.guest_attachments) {
      auto it = kept.find(a.serial);
      tk::ImageHandle picture =
          it != kept.end() ? it->second
                           : tk::ImageHandle::from_bytes(std::vector<std::uint8_t>(a.bytes.begin(), a.bytes.end()));
      still.emplace(a.serial, picture);
      pictures.push_back(picture.valid() ? std::optional<tk::ImageHandle>(picture) : std::nullopt);
    }
    kept = std::move(still);
    rows.push_back(view_attachment_thumbnails(p, pictures, std::nullopt,
                                              [](std::uint64_t i) { return tk::Msg(msg::RoomAttachmentRemove(i)); }));
  }
  if (s.composer_notice) rows.push_back(label(s.composer_notice->render(language), 10, p.faint));
  rows.push_back(view_composer_editor(p, s.guest_composer, "collab-guest-composer", say(language, K::MessageOwnersAI),
                                      [](tk::EditorAction a) { return tk::Msg(msg::RoomComposerEdit(std::move(a))); }));
  tk::Flex controls = tk::row().spacing(6).align_items(tk::Align::Centre).width(Length::fill());
  const auto& policy = s.joined_room->bootstrap.policy;
  if (policy.images) controls.push(view_composer_icon_button(p, ui::IconKind::Plus, tk::Msg(msg::RoomImagesPick())));
  controls.push(tk::horizontal_space());
  std::optional<tk::Msg> stop;
  if (guest_stop_offered(s)) stop = tk::Msg(msg::RoomTurnCancel());
  controls.push(view_composer_send_button(p, !s.sending, std::move(stop), tk::Msg(msg::RoomPromptSend())));
  rows.push_back(controls);
  return view_composer_frame(p, false, std::move(rows));
}

// A column of the page's width, centred in the area.
tk::Element page_column(tk::Element content, tk::Padding padding) {
  return tk::container(tk::container(std::move(content)).max_width(920).width(Length::fill()).padding(padding))
      .width(Length::fill())
      .align_x(tk::Align::Centre);
}

// A room path's parent: the text before its last "/", the project root (empty) without one.
std::string parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

tk::Element hint(std::string text, const ui::Palette& p) { return label(std::move(text), 10.5f, p.faint); }

tk::Element mono_box(const ui::Palette& p, std::string text, float size) {
  return text_box(p, tk::text(std::move(text))
                         .size(size)
                         .line_height(1.3f)
                         .font(tk::Font::mono())
                         .color(p.text_soft)
                         .width(Length::fill()));
}

// A line of a tab's head: the text on the left, the chip (if any) on the right.
tk::Element head_row(tk::Element text, std::optional<tk::Element> chip) {
  tk::Flex row =
      tk::row({std::move(text), tk::horizontal_space()}).align_items(tk::Align::Centre).width(Length::fill());
  if (chip) row.push(std::move(*chip));
  return row;
}

// One folder listing or one file preview at a time; the preview stands in the listing's place and
// its "Back" chip returns to the folder it lies in.
tk::Element files_tab(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage language) {
  if (s.files_loading) return hint(say(language, K::GuestLoading), p);
  if (s.room_file_preview) {
    const auto& f = *s.room_file_preview;
    return tk::column({head_row(label(f.path, 10.5f, p.muted),
                                root::collab_view_chip(p, ui::IconKind::ChevronLeft, say(language, K::BackQuestion),
                                                       msg::RoomFolderOpen(Path(parent_of(f.path))))),
                       mono_box(p, f.binary ? say(language, K::BinaryFileNoPreview) : f.text, 10)})
        .spacing(6)
        .width(Length::fill());
  }
  if (!s.room_files_listing) return hint(say(language, K::OpenRoomFiles), p);
  const auto& l = *s.room_files_listing;
  tk::Flex col = tk::column().spacing(3).width(Length::fill());
  std::optional<tk::Element> up;
  if (!l.path.empty())
    up = root::collab_view_chip(p, ui::IconKind::ChevronLeft, say(language, K::Up),
                                msg::RoomFolderOpen(Path(parent_of(l.path))));
  col.push(head_row(label(l.path.empty() ? say(language, K::ProjectRoot) : l.path, 10, p.faint), std::move(up)));
  for (const auto& e : l.entries) {
    const std::string path = l.path.empty() ? e.name : l.path + "/" + e.name;
    const bool dir = e.type == "directory";
    col.push(root::collab_view_chip(p, dir ? ui::IconKind::Folder : ui::IconKind::File, e.name,
                                    dir ? msg::RoomFolderOpen(Path(path)) : msg::RoomFileOpen(Path(path))));
  }
  if (l.truncated) col.push(label(say(language, K::ListCutShort), 10, p.faint));
  return col;
}

// The branch, the base, the diffstat and the changed files; the chip fetches them again (the
// owner's AI keeps changing files while the guest looks).
tk::Element changes_tab(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage language) {
  if (s.diff_loading) return hint(say(language, K::GuestLoading), p);
  if (!s.room_diff) return hint(say(language, K::OpenChanges), p);
  const auto& d = *s.room_diff;
  tk::Flex col = tk::column().spacing(5).width(Length::fill());
  const std::string branch =
      d.branch.empty() ? say(language, K::BranchUnknown) : say(language, K::Branch) + ": " + d.branch;
  col.push(head_row(
      label(branch, 10.5f, p.muted),
      root::collab_view_chip(p, ui::IconKind::Refresh, say(language, K::RefreshShared), msg::RoomDiffRefresh())));
  if (d.base) col.push(label(say(language, K::Base) + ": " + *d.base, 9.5f, p.faint));
  col.push(mono_box(p, base::trim_unicode(d.stat).empty() ? say(language, K::NoUncommittedChanges) : d.stat, 10));
  for (const auto& f : d.files)
    col.push(tk::text(f).size(9.5f).line_height(1.3f).font(tk::Font::mono()).color(p.faint));
  return col;
}

tk::Element terminal_tab(const CollabRoomsState& s, const ui::Palette& p, ui::UiLanguage language) {
  if (s.terminal_loading) return hint(say(language, K::AttachingTerminal), p);
  if (!s.room_terminal) return hint(say(language, K::OwnerHasNotOpened), p);
  const auto& t = *s.room_terminal;
  const std::string status = t.status + " \u00b7 " + std::to_string(t.cols) + "\u00d7" + std::to_string(t.rows) +
                             " \u00b7 " + say(language, K::ReadOnlyGuestRoom);
  std::string screen;
  for (std::size_t i = 0; i < t.lines.size(); ++i) screen += (i ? "\n" : "") + t.lines[i];
  return tk::column({head_row(label(status, 9.5f, p.faint),
                              root::collab_view_chip(p, ui::IconKind::Refresh, say(language, K::RefreshShared),
                                                     msg::RoomTerminalRefresh())),
                     mono_box(p, std::move(screen), 9.5f)})
      .spacing(5)
      .width(Length::fill());
}

std::string room_title(const collab::JoinedRoom& room) {
  const std::string title(base::trim_unicode(room.bootstrap.space.title));
  return title.empty() ? room.link.slug : title;
}

}  // namespace

bool guest_stop_offered(const CollabRoomsState& s) {
  return s.joined_room && s.joined_room->bootstrap.policy.allow_stop && s.room.busy && s.guest_attachments.empty() &&
         base::trim_unicode(s.guest_composer.text()).empty();
}

// The page's bar names the page until a room is joined, then the room.
tk::Element view_guest_room_header(const GuestRoomView& app, const ui::Palette& p) {
  const auto& s = app.collab_rooms;
  std::string title = say(app.ui_language, K::GuestRoomJoinCollaboration);
  if (s.joined_room) title = room_title(*s.joined_room);
  return header_bar(p, {ui::icon(ui::IconKind::People, 15, p.teal), label_text(std::move(title), 13.5f, p.text),
                        tk::horizontal_space()});
}

tk::Element view_guest_room_page(const GuestRoomView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const auto& s = app.collab_rooms;
  // Tab moves down the join form: the invite, the passcode it lacks, the name, Join.
  if (!s.joined_room)
    return tk::scrollable(page_column(tk::focus_scope(join_form(s, p, language, signed_in_account_name(app.root))),
                                      tk::Padding(16, 22, 16, 22)))
        .height(Length::fill());
  const auto& b = s.joined_room->bootstrap;
  // The room's bar (its name, Leave and the tabs) stays above the scrolled tab, whose end is kept
  // in view.
  tk::Flex bar = tk::column().spacing(14).width(Length::fill());
  const std::string access = say(language, b.me.tier == "write" ? K::ReadWrite : K::ReadOnlyCollab);
  bar.push(
      tk::row({tk::column({label(room_title(*s.joined_room), 16, p.text),
                           label(access + " \u00b7 " + b.me.name, 10, p.faint),
                           label((b.space.id.empty() ? std::string() : b.space.id + " \u00b7 ") +
                                     say(language, b.space.capabilities.files ? K::GuestCapabilityFiles : K::ChatOnly),
                                 10.5f, p.faint)})
                   .spacing(2),
               tk::horizontal_space(), form::small_text_button(p, say(language, K::Leave), msg::RoomLeave())})
          .align_items(tk::Align::Centre)
          .width(Length::fill()));
  if (s.save_error) bar.push(label(s.save_error->render(language), 10.5f, p.red));
  tk::Flex tabs = tk::row().spacing(6);
  const std::string names[] = {say(language, K::GuestChatTab), say(language, K::Files), say(language, K::Changes),
                               say(language, K::Terminal)};
  // Files and Changes go with the files capability; the Terminal with its own.
  const bool shown[] = {true, b.space.capabilities.files, b.space.capabilities.files, b.space.capabilities.terminal};
  for (std::uint8_t i = 0; i < 4; ++i) {
    if (!shown[i]) continue;
    tabs.push(i == s.room_tab ? form::primary_button(p, names[i], msg::RoomTabSelect(i))
                              : form::small_text_button(p, names[i], msg::RoomTabSelect(i)));
  }
  bar.push(tabs);
  tk::Flex page = tk::column().spacing(14).width(Length::fill());
  const bool chat = s.room_tab != 1 && s.room_tab != 2 && s.room_tab != 3;
  if (!chat) page.push(error_line(p, s.tab_error, language));
  switch (s.room_tab) {
    case 1: page.push(files_tab(s, p, language)); break;
    case 2: page.push(changes_tab(s, p, language)); break;
    case 3: page.push(terminal_tab(s, p, language)); break;
    default: chat_tab(app, page, p, language); break;
  }
  // The transcript scrolls (its end stays in view as the reply grows); the composer stays below it.
  tk::Element scrolled = tk::scrollable(page_column(std::move(page), tk::Padding(0, 22, 16, 22)))
                             .id("collab-guest-transcript")
                             .bar_width(10)
                             .anchor_end(chat)
                             .height(Length::fill());
  tk::Flex whole = tk::column({page_column(std::move(bar), tk::Padding(22, 22, 14, 22)), scrolled})
                       .width(Length::fill())
                       .height(Length::fill());
  // A room whose socket closed (it ended, or this guest was let go) takes nothing more: its notice
  // says why, and joining again opens the composer anew.
  if (chat && !s.closed_notice) whole.push(page_column(guest_composer(s, p, language), tk::Padding(0, 22, 18, 22)));
  return whole;
}

}  // namespace veknative::app::views
