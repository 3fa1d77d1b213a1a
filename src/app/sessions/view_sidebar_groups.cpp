// The sidebar's groups: a header per workspace (or "Ungrouped" / "Archived") and a row per session.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/core/shared_helpers.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/sessions/state.hpp"
#include "model/session_model.hpp"
#include "app/files/messages.hpp"
#include "app/kit/popover.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "base/utf8.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/texts.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;
using vek::wire::SessionSummary;
using vek::wire::SidebarGroupRefs;

std::vector<SidebarGroupRefs> sidebar_groups(const SessionsView& app) {
  const auto& sm = app.session_model;
  return vek::wire::group_session_refs_for_sidebar(sm.sessions, sm.archived_session_ids, sm.pinned_session_ids,
                                                   sm.workspaces, app.sessions.sidebar_flag);
}

std::string sidebar_group_key(const SidebarGroupRefs& group) { return group.workspace_id.value_or("other"); }

bool sidebar_session_busy(const SessionsView& app, const SessionSummary& s) {
  if (s.running) return true;
  const auto& sm = app.session_model;
  return sm.selected_session_id == s.session_id && sm.open_session && sm.open_session->session_id == s.session_id &&
         sm.open_session->active_attempt.has_value();
}

std::vector<const SessionSummary*> sidebar_group_rows(const SessionsView& app, const SidebarGroupRefs& group) {
  std::vector<const SessionSummary*> rows = group.sessions;
  if (app.sessions.sidebar_sort_by_title) {
    std::vector<std::pair<std::string, const SessionSummary*>> titled;
    for (const auto* s : rows) titled.emplace_back(vek::wire::title_from_values(*s), s);
    std::stable_sort(titled.begin(), titled.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = titled[i].second;
  }
  const auto& pins = app.session_model.pinned_session_ids;
  if (pins.empty()) return rows;
  auto pin_rank = [&pins](const SessionSummary* s) {
    auto it = std::find(pins.begin(), pins.end(), s->session_id);
    return static_cast<std::size_t>(it - pins.begin());  // unpinned: pins.size(), after every pinned one
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const auto* a, const auto* b) { return pin_rank(a) < pin_rank(b); });
  return rows;
}

SidebarCounts sidebar_counts(const SessionsView& app, const std::vector<SidebarGroupRefs>& groups) {
  SidebarCounts c;
  for (const auto& g : groups) {
    if (g.workspace_id) ++c.projects;
    c.sessions += g.sessions.size();
    for (const auto* s : g.sessions)
      if (sidebar_session_busy(app, *s)) ++c.running;
  }
  return c;
}

std::string sidebar_row_title(const SessionSummary& s, bool hovered, ui::UiLanguage language) {
  std::string title = localized_session_title(language, s.session_id, vek::wire::title_from_values(s));
  if (s.parent_session_id) title = "↳ " + title;
  return ui::truncate_chars(title, hovered ? 20 : 22);
}

SidebarBadgeState collab_workspace_badges(const SessionsView& app, const std::string& session_id) {
  for (const auto& room : app.shared_rooms) {
    bool ours = room.room_session_id == session_id;
    for (const auto& w : app.session_model.workspaces)
      if (!ours && w.workspace_id == room.workspace_id)
        ours = std::find(w.session_ids.begin(), w.session_ids.end(), session_id) != w.session_ids.end();
    if (!ours) continue;
    using State = CollabRoomInfo::State;
    SidebarBadgeState b;
    b.kind = room.state == State::Starting ? SidebarBadgeState::Kind::Starting
             : room.state == State::Live   ? SidebarBadgeState::Kind::Live
                                           : SidebarBadgeState::Kind::Other;
    b.guests = room.guests;
    return b;
  }
  return {};
}
bool collab_workspace_shared(const SessionsView& app, const std::string& workspace_id) {
  return std::any_of(app.shared_rooms.begin(), app.shared_rooms.end(),
                     [&](const auto& room) { return room.workspace_id == workspace_id; });
}

namespace {

// The text with a highlight sweeping across it once per animation phase cycle (only the text's
// own rectangle is drawn again as it sweeps).
tk::Element shimmer_row(const std::vector<std::string>& chars, float phase, float size, tk::Color base,
                        tk::Color highlight) {
  const float n = static_cast<float>(chars.size());
  const float centre = phase * 1.52f - 0.26f;
  tk::Flex row = tk::row();
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const float v = std::abs((static_cast<float>(i) + 0.5f) / n - centre) / 0.26f;
    float w = 0;
    if (v < 1) {
      const float s = 1 - v;
      w = 3 * s * s - 2 * s * s * s;
    }
    const tk::Color c{base.r + (highlight.r - base.r) * w, base.g + (highlight.g - base.g) * w,
                      base.b + (highlight.b - base.b) * w, base.a + (highlight.a - base.a) * w};
    row.push(tk::text(chars[i])
                 .size(size)
                 .line_height(1.3f)
                 .font(tk::Font::named("Inter"))
                 .color(c)
                 .wrapping(tk::Wrapping::None));
  }
  return row;
}

tk::Element shimmer_label(const std::string& text, float size, tk::Color base, tk::Color highlight) {
  std::vector<std::string> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    base::utf8_next(text, pos);
    chars.push_back(text.substr(start, pos - start));
  }
  return tk::animation([chars = std::move(chars), size, base,
                        highlight](float phase) { return shimmer_row(chars, phase, size, base, highlight); },
                       ui::shimmer_looks);
}

tk::Element hover_box(tk::Element content, std::optional<tk::Color> fill, float radius) {
  tk::BoxStyle s;
  if (fill) s.background = *fill;
  s.border = tk::Border::rounded(radius);
  return tk::container(std::move(content)).width(Length::fill()).style(s);
}

tk::Element group_header(const SessionsView& app, const ui::Palette& p, const SidebarGroupRefs& g,
                         const std::string& key) {
  const ui::UiLanguage language = app.ui_language;
  const bool ungrouped = !g.workspace_id && g.title == vek::wire::kOtherSessionsTitle;
  const bool workspace = g.workspace_id.has_value();
  const bool hovered = ungrouped ? app.sessions.ungrouped_header_hovered
                                 : workspace && app.sessions.hovered_workspace == *g.workspace_id;
  bool active = false;
  for (const auto* s : g.sessions) active = active || sidebar_session_busy(app, *s);
  std::string name = ungrouped ? std::string(ui::ui_text(language, K::Ungrouped)) : g.title;
  name = ui::truncate_chars(name, hovered ? 18 : 24);
  const bool light = app.appearance == 1;
  tk::Element label =
      active ? shimmer_label(name, 11.5f, light ? p.muted : p.faint, light ? p.text : tk::Color{1, 1, 1, 1})
             : tk::Element(tk::text(name)
                               .size(11.5f)
                               .line_height(1.3f)
                               .font(tk::Font::named("Inter"))
                               .color(p.muted)
                               .wrapping(tk::Wrapping::None));
  tk::Element left_row = tk::row({ui::icon(ui::IconKind::Folder, 14, p.faint), label, tk::horizontal_space()})
                             .spacing(6)
                             .align_items(tk::Align::Centre)
                             .width(Length::fill());
  const ui::Palette pal = p;
  tk::Element left =
      tk::button(left_row)
          .width(Length::fill())
          .padding(tk::Padding(5, 7, 4, 7))
          .on_press(tk::Msg(msg::SidebarWorkspaceFoldToggled(key)))
          .style([pal](const tk::Theme&, tk::ButtonStatus) { return still_button(tk::Background{}, pal.muted, 6); });
  tk::Element right;
  if (ungrouped && hovered) {
    right = tk::container(sidebar_icon_button(p, ui::IconKind::Archive, p.amber, msg::UngroupedClearSessions()))
                .padding(tk::Padding(0, 0, 0, 4));
  } else if (workspace && hovered) {
    right =
        tk::container(
            tk::row({sidebar_icon_button(p, ui::IconKind::More, p.faint, msg::WorkspaceMenuOpen(*g.workspace_id)),
                     sidebar_icon_button(p, ui::IconKind::Plus, p.faint, msg::SessionNewInWorkspace(*g.workspace_id))}))
            .padding(tk::Padding(0, 0, 0, 4));
  } else {
    tk::Flex r = tk::row().spacing(5).align_items(tk::Align::Centre);
    if (workspace && collab_workspace_shared(app, *g.workspace_id)) r.push(dot(p.green, 6, 6));
    r.push(tk::text(std::to_string(g.sessions.size())).size(10).line_height(1.3f).color(p.faint));
    right = tk::container(r).padding(tk::Padding(0, 2, 0, 0));
  }
  tk::Element header = hover_box(tk::row({left, right}).spacing(2).align_items(tk::Align::Centre).width(Length::fill()),
                                 hovered ? std::optional<tk::Color>(p.hover) : std::nullopt, 6);
  if (ungrouped) {
    return tk::mouse_area(header)
        .on_enter(tk::Msg(msg::SidebarPressSet(true)))
        .on_exit(tk::Msg(msg::SidebarPressSet(false)));
  }
  if (workspace) {
    return tk::mouse_area(header)
        .on_enter(tk::Msg(msg::SidebarHoverSet(*g.workspace_id)))
        .on_exit(tk::Msg(msg::RowHoverEnd(*g.workspace_id)));
  }
  return header;
}

tk::Element badge_pill(const SessionsView& app, const ui::Palette& p, const SidebarBadgeState& b) {
  const ui::UiLanguage language = app.ui_language;
  std::string text;
  tk::Color c = p.faint;
  switch (b.kind) {
    case SidebarBadgeState::Kind::Starting: text = ui::ui_text(language, ui::text_key::StartingCollaboration); break;
    case SidebarBadgeState::Kind::Live:
      c = p.accent;
      text = b.guests > 0 ? ui::ui_text_fill(language, K::CountGuestS, {{"count", std::to_string(b.guests)}})
                          : std::string(ui::ui_text(language, ui::text_key::SharingSessions));
      break;
    default: text = ui::ui_text(language, ui::text_key::SharingSessions); break;
  }
  tk::BoxStyle s;
  s.background = c.with_alpha(ui::kTintFillAlpha);
  s.border = tk::Border::rounded(4);
  return tk::container(
             tk::row({dot(c, 5, 3), tk::text(std::move(text)).size(9.5f).color(c).wrapping(tk::Wrapping::None)})
                 .spacing(3)
                 .align_items(tk::Align::Centre))
      .padding(tk::Padding(1, 5, 1, 5))
      .style(s);
}

// The row of the session the window shows; none while the new-session draft or a joined room (the
// guest room's page) is on screen.
bool sidebar_row_selected(const SessionsView& app, const std::string& id) {
  return !app.sessions.new_session && !guest_room_page_open(app.root) && app.session_model.selected_session_id == id;
}

bool session_waiting(const SessionsView& app, const std::string& id) {
  for (const auto& a : app.session_model.approvals)
    if (a.agent_id == id) return true;
  for (const auto& q : app.session_model.questions)
    if (q.agent_id == id) return true;
  return false;
}

tk::Element session_row(const SessionsView& app, const ui::Palette& p, const SessionSummary& s) {
  const std::string& id = s.session_id;
  const bool selected = sidebar_row_selected(app, id);
  const bool hovered = app.sessions.hovered_session == id;
  const bool busy = sidebar_session_busy(app, s);
  const auto badge = collab_workspace_badges(app, id);

  // A long title is cut at the row's end, never run under the room's pill or the badges after it.
  tk::Flex left = tk::row().spacing(6).align_items(tk::Align::Centre).width(Length::fill()).clip();
  tk::BoxStyle bar;
  bar.background = selected ? p.accent : tk::Color::transparent();
  bar.border = tk::Border::rounded(1);
  left.push(tk::container(tk::space(Length::fixed(2), Length::fixed(16)))
                .width(Length::fixed(2))
                .height(Length::fixed(16))
                .style(bar));
  left.push(busy ? ui::live_spinner(p.green, 12) : tk::space(Length::fixed(12), Length::fixed(12)));
  left.push(tk::text(sidebar_row_title(s, hovered, app.ui_language))
                .size(12.5f)
                .color(selected ? p.text : p.muted)
                .wrapping(tk::Wrapping::None));
  left.push(tk::horizontal_space());
  const ui::Palette pal = p;
  tk::Element row_button = tk::button(left)
                               .width(Length::fill())
                               .padding(tk::Padding(4, 4, 4, 6))
                               .on_press(tk::Msg(msg::SessionOpen(id)))
                               .style([pal, selected](const tk::Theme&, tk::ButtonStatus) {
                                 return still_button(tk::Background{}, selected ? pal.accent : pal.muted, 6);
                               });
  tk::Element right;
  if (hovered) {
    const bool files_here = files_pane_shows(app.root, id);
    right = tk::container(tk::row({small_icon_button(p, ui::IconKind::FolderTree, files_here ? p.accent : p.faint,
                                                     msg::FilesPaneOpen(id)),
                                   small_icon_button(p, ui::IconKind::More, p.faint, msg::SessionMenuOpen(id))}))
                .padding(tk::Padding(0, 0, 0, 4));
  } else if (session_waiting(app, id)) {
    tk::BoxStyle q;
    q.background = p.amber.with_alpha(0.16f);
    q.border = tk::Border::rounded(8);
    right = tk::container(tk::text("?").size(10).color(p.amber))
                .width(Length::fixed(16))
                .height(Length::fixed(16))
                .align_x(tk::Align::Centre)
                .align_y(tk::Align::Centre)
                .style(q);
  } else {
    right = tk::container(tk::text(ui::known_relative_time(s.updated_at, app.ui_language))
                              .size(10.5f)
                              .color(p.faint)
                              .wrapping(tk::Wrapping::None))
                .padding(tk::Padding(0, 2, 0, 0));
  }
  std::optional<tk::Color> fill;
  if (selected)
    fill = p.accent.with_alpha(0.13f);
  else if (hovered)
    fill = p.hover;
  // The room's pill stands on its own between the title and the row's end, a gap from each.
  tk::Flex parts = tk::row({row_button}).spacing(6).align_items(tk::Align::Centre).width(Length::fill());
  if (badge.kind != SidebarBadgeState::Kind::None)
    parts.push(
        tk::button(badge_pill(app, p, badge))
            .padding(0)
            .on_press(tk::Msg(msg::SessionOpen(id)))
            .style([pal](const tk::Theme&, tk::ButtonStatus) { return still_button(tk::Background{}, pal.muted, 6); }));
  parts.push(right);
  tk::Element line = hover_box(std::move(parts), fill, 6);
  return tk::mouse_area(line)
      .on_enter(tk::Msg(msg::SessionHover(id)))
      .on_exit(tk::Msg(msg::SessionHoverEnd(id)))
      .on_right_press(tk::Msg(msg::SessionMenuOpen(id)));
}

// Everything a session row shows, so that an unchanged row is not built or laid out again.
std::uint64_t session_row_key(const SessionsView& app, std::uint64_t colours, const SessionSummary& s) {
  const std::string& id = s.session_id;
  const bool selected = sidebar_row_selected(app, id);
  const bool hovered = app.sessions.hovered_session == id;
  const bool busy = sidebar_session_busy(app, s);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto add = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL + (h >> 29); };
  auto add_text = [&add](std::string_view t) { add(std::hash<std::string_view>{}(t)); };
  add_text(id);
  add_text(sidebar_row_title(s, hovered, app.ui_language));
  add_text(ui::known_relative_time(s.updated_at, app.ui_language));
  add(std::uint64_t(app.appearance) << 8 | std::uint64_t(app.ui_language) << 4 | (selected ? 1 : 0) |
      (hovered ? 2 : 0));
  add(busy ? 1 : 0);
  add(hovered && files_pane_shows(app.root, id) ? 1 : 0);
  add(session_waiting(app, id) ? 1 : 0);
  const auto badge = collab_workspace_badges(app, id);
  add(std::uint64_t(badge.kind) << 32 | badge.guests);
  add(colours);
  return h;
}

std::uint64_t palette_key(const ui::Palette& p) {
  static_assert(std::is_trivially_copyable_v<ui::Palette>);
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&p), sizeof p));
}

}  // namespace

// The step a scroll moves the built stretch by, and how far the stretch reaches past what shows.
constexpr float kSidebarScrollStep = 512;

int sidebar_scroll_step(float offset) {
  return static_cast<int>(std::floor(std::max(offset, 0.0f) / kSidebarScrollStep));
}

SidebarSpan sidebar_built_span(const SessionsSlice& sessions, float window_height) {
  const float seen = std::max(sessions.sidebar_scroll_viewport, window_height);
  const float at = static_cast<float>(sidebar_scroll_step(sessions.sidebar_scroll_offset)) * kSidebarScrollStep;
  return {at - seen, at + kSidebarScrollStep + 2 * seen};
}

// The headers and rows of every group, for the sidebar's scroll area. A header and a row stand as
// tall as the first of each measures (a row's parts are of fixed heights and its text of one line);
// where the rows of a group begin follows from them, and the rows far from the built stretch are a
// space of their height.
void push_sidebar_groups(const SessionsView& app, const ui::Palette& p, const std::vector<SidebarGroupRefs>& groups,
                         tk::Flex& column, float top) {
  if (groups.empty()) return;
  const std::uint64_t colours = palette_key(p);
  // One copy of what the rows read, shared by their builders: a copy each would cost more than
  // the rows of a long sidebar that are kept as they were.
  const auto shared = std::make_shared<const std::pair<SessionsView, ui::Palette>>(app, p);
  const SidebarSpan span = sidebar_built_span(app.sessions, app.window_size.height);
  const tk::Limits limits{{0, 0}, {std::max(app.prefs.sidebar_width, 1.0f), tk::kInfinity}};
  const float header_height =
      tk::measure(group_header(app, p, groups.front(), sidebar_group_key(groups.front())), limits).height;
  std::optional<float> row_height;
  constexpr float kRowGap = 1, kRowsTop = 1, kRowsBottom = 7;
  const auto rows_space = [](float row, std::size_t n) {
    return n == 0 ? 0.0f : static_cast<float>(n) * row + static_cast<float>(n - 1) * kRowGap;
  };
  float y = top;
  for (const auto& g : groups) {
    const std::string key = sidebar_group_key(g);
    column.push(group_header(app, p, g, key));
    y += header_height + kSidebarGap;
    if (app.sessions.collapsed_sidebar_groups.count(key)) continue;
    const std::vector<const SessionSummary*> order = sidebar_group_rows(app, g);
    const std::size_t n = order.size();
    if (n > 0 && !row_height) row_height = tk::measure(session_row(app, p, *order.front()), limits).height;
    const float row = row_height.value_or(0);
    const float rows_top = y + kRowsTop, stride = row + kRowGap;
    std::size_t first = 0, last = n;
    if (stride > 0) {
      const auto index_at = [&](float at) {
        return static_cast<std::size_t>(std::clamp(std::floor((at - rows_top) / stride), 0.0f, static_cast<float>(n)));
      };
      first = index_at(span.top);
      last = std::max(first, std::min(n, index_at(span.bottom) + 1));
    }
    tk::Flex rows = tk::column().spacing(kRowGap).width(Length::fill());
    if (first > 0) rows.push(tk::space(Length::fill(), Length::fixed(rows_space(row, first))));
    for (std::size_t i = first; i < last; ++i) {
      const SessionSummary* s = order[i];
      // Built (while the tree is matched, after this view returns) only when the key changed.
      // The summary is the session model's own, which stands unchanged until the next view.
      rows.push(tk::lazy(session_row_key(app, colours, *s),
                         [shared, s] { return session_row(shared->first, shared->second, *s); }));
    }
    if (last < n) rows.push(tk::space(Length::fill(), Length::fixed(rows_space(row, n - last))));
    column.push(tk::container(rows).width(Length::fill()).padding(tk::Padding(kRowsTop, 0, kRowsBottom, 12)));
    y = rows_top + rows_space(row, n) + kRowsBottom + kSidebarGap;
  }
}

}  // namespace veknative::app::views
