// The popover slot at the tail of the body's overlay list: panels, menus and pickers that open at
// the pointer and close on a press outside them, drawn one at a time in a fixed order, with the
// placement rules and size estimates they need.
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/core/ui_prefs.hpp"
#include "app/composer/view_input.hpp"
#include "app/core/view_queries.hpp"
#include "app/files/messages.hpp"
#include "app/git/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/kit/popover.hpp"
#include "app/pickers/messages.hpp"
#include "app/relay/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "model/session_model.hpp"
#include "app/terminal/messages.hpp"
#include "app/transcript/views.hpp"
#include "app/window/messages.hpp"
#include "app/window/views.hpp"
#include "base/utf8.hpp"
#include "model/text_estimate.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::clamp_offset;
using root::M;
using tk::Length;

namespace {

constexpr float kBar = 37;  // title bar and its divider above the body

tk::Element popover_bar_scroll(tk::Element content) {
  return tk::scrollable(std::move(content)).bar_width(0).scroller_width(0).width(Length::fill()).height(Length::fill());
}

std::size_t subagent_count(const RootViewInput& app) {
  std::size_t c = 0;
  for (const auto& s : app.session_model.sessions)
    if (s.parent_session_id) ++c;
  return c;
}

}  // namespace

std::optional<tk::Point> agent_team_enabled(const RootViewInput& app) {
  const auto* menu = overlay_as<overlay::TasksMenu>(app.overlay);
  if (!menu || !agent_team_shown(agent_team_of(app.session_model))) return std::nullopt;
  return menu->anchor;
}

std::pair<float, float> place_popover_at_point(float W, float H, float x, float y, float w, float h) {
  const float py = std::max(y - kBar, 0.0f);
  const float lh = std::max(H - kBar, 16.0f);
  float top;
  if (py + 4 + h + 16 > lh)
    top = std::max(py - h - 4, 16.0f);
  else
    top = std::min(py + 4, std::max(lh - h - 16, 16.0f));
  const float left = std::max(std::min(x + 2, std::max(W - w - 16, 16.0f)), 16.0f);
  return {left, top};
}

float model_picker_height(const RootViewInput& app) {
  const auto& cat = app.session_model.model_catalog;
  if (!cat) return 64;
  float s = 26.0f * static_cast<float>(cat->failures.size());
  if (cat->groups.empty()) {
    s += 104;
  } else {
    s += 24.0f * static_cast<float>(cat->groups.size());
    for (const auto& g : cat->groups)
      for (const auto& m : g.models) s += m.description ? 61 : 48;
    s += 4;
  }
  return std::min(std::max(s, 64.0f), 320.0f);
}

float agent_mode_picker_height(const RootViewInput& app) {
  float s = 35;
  for (const auto& mode : app.session_model.agent_presets) {
    if (mode.id.empty() || mode.broken) continue;
    s += 35.5f + 4;
    if (mode.description && !mode.description->empty()) {
      float w = 0;
      std::size_t pos = 0;
      const std::string& d = *mode.description;
      while (pos < d.size()) w += model::glyph_width_factor(base::utf8_next(d, pos), 12);
      const float lines = std::max(1.0f, std::ceil(w / 287.0f));
      s += lines * 15.96f + 2;
    }
  }
  return std::max(s, 35.5f);
}

float jobs_panel_height(const RootViewInput& app) {
  const auto& open = app.session_model.open_session;
  if (!app.session_model.selected_session_id) return 150;
  const int n = open ? static_cast<int>(std::min<std::size_t>(open->jobs.size(), 6)) : 0;
  int h = 88 + 31 * n;
  if (open && open->followed_job_id) h += 148;
  return static_cast<float>(std::clamp(h, 150, 440));
}

float subagents_popover_height(const RootViewInput& app) {
  const float n = static_cast<float>(std::min<std::size_t>(subagent_count(app), 8));
  return std::clamp(85 + 36 * n, 140.0f, 440.0f);
}

int popover_slot_member(const RootViewInput& app) {
  using namespace overlay;
  if (overlay_is<FileMenu>(app.overlay)) return 1;
  if (overlay_is<RelayPanel>(app.overlay)) return 2;
  if (agent_team_enabled(app)) return 3;
  if (overlay_is<JobsPanel>(app.overlay)) return 4;
  if (overlay_is<SubagentsPanel>(app.overlay)) return 5;
  if (overlay_is<UsagePopover>(app.overlay)) return 6;
  if (overlay_is<SessionMenu>(app.overlay)) return 7;
  if (overlay_is<SessionActionsMenu>(app.overlay)) return 8;
  if (overlay_is<WorkspaceDeleteConfirm>(app.overlay)) return 9;
  if (overlay_is<LinkPrompt>(app.overlay)) return 10;
  if (overlay_is<SharePanel>(app.overlay)) return 11;
  if (overlay_is<WorkspaceMenu>(app.overlay)) return 12;
  if (overlay_is<BranchPanel>(app.overlay)) return 13;
  if (overlay_is<ReasoningPicker>(app.overlay)) return 14;
  if (new_session_form_open(app.root) && overlay_is<FormWorkspaceMenu>(app.overlay)) return 15;
  if (new_session_form_open(app.root) && overlay_is<FormAgentMenu>(app.overlay)) return 16;
  if (overlay_is<PermissionPicker>(app.overlay)) return 17;
  if (overlay_is<ModelPicker>(app.overlay)) return 18;
  if (overlay_is<PlusMenu>(app.overlay)) return 19;
  if (turn_selection(app.root)) return 20;
  return 0;
}

tk::Element popover_slot(const RootViewInput& app, const tk::Element& base) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const float W = app.window_size.width, H = app.window_size.height;
  const float Hb = H - kBar;
  // The point the slot's overlay opened at (the cases of the slot's overlays read it).
  const tk::Point anchor = overlay_anchor(app.overlay).value_or(tk::Point{});
  auto layer = [&](Message close, tk::Element pop, float left, float top) {
    return root::anchored_popover_layer(base, std::move(close), std::move(pop), left, top);
  };
  switch (popover_slot_member(app)) {
    case 1: {
      auto [menu, h] = popover_content(app, 1);
      auto [left, top] = place_popover_at_point(W, H, anchor.x, anchor.y, 216, h);
      return layer(msg::FileMenuClose(), root::framed_card(p, std::move(menu), 216, h, true), left, top);
    }
    case 2: {
      auto [panel, h] = popover_content(app, 2);
      auto [left, top] = place_popover_at_point(W, H, anchor.x, anchor.y, 344, h);
      tk::Element scroll = tk::scrollable(tk::container(std::move(panel)).padding(16).width(Length::fill()))
                               .bar_width(4)
                               .margin(3)
                               .scroller_width(4)
                               .width(Length::fill())
                               .height(Length::fill());
      return layer(msg::RelayPanelClose(), root::framed_card(p, scroll, 344, h, true), left, top);
    }
    case 3: {
      const tk::Point a = *agent_team_enabled(app);
      const float top = clamp_offset(a.y - kBar + 14, 59, 33);
      const float h = std::min(std::max(H - kBar - top - 20, 320.0f), 820.0f);
      const float left = clamp_offset(a.x - 40, W - 680, 16);
      tk::Element inner =
          popover_bar_scroll(tk::container(popover_content(app, 3).view).padding(16).width(Length::fill()));
      tk::Element card = tk::container(inner)
                             .width(Length::fixed(660))
                             .height(Length::fixed(h))
                             .clip()
                             .style(views::popover_card_style(p, 14, ui::DropShadow{0.5f, 12, 28}));
      return layer(msg::TasksMenuClose(), card, left, top);
    }
    case 4: {
      const float h = jobs_panel_height(app);
      const tk::Point a = anchor;
      const float top = clamp_offset(a.y - kBar + 16, Hb - h - 12, 56);
      const float left = clamp_offset(a.x - 220, W - 440 - 16, 16);
      return layer(msg::JobsPanelClose(),
                   root::framed_card(p, popover_bar_scroll(popover_content(app, 4).view), 440, h, true), left, top);
    }
    case 5: {
      const float h = subagents_popover_height(app);
      const tk::Point a = anchor;
      const float top = clamp_offset(a.y - kBar + 16, Hb - h - 12, 56);
      const float left = clamp_offset(a.x - 200, W - 400 - 16, 16);
      return layer(msg::SubagentsPanelClose(),
                   root::framed_card(p, popover_bar_scroll(popover_content(app, 5).view), 400, h, true), left, top);
    }
    case 6: {
      auto [content, c] = popover_content(app, 6);
      const float top = std::max(Hb - 28 - c - 24, 16.0f);
      const float left = clamp_offset(anchor.x - 132, std::max(W - 264 - 16, 16.0f), 16);
      return layer(msg::UsagePopoverClose(), root::framed_card(p, std::move(content), 264, c, true), left, top);
    }
    case 7: {
      const tk::Point a = anchor;
      const float top = clamp_offset(a.y - kBar + 14, std::max(Hb - 230, 8.0f), 8);
      const float left = clamp_offset(a.x + 10, std::max(W - 236, 8.0f), 8);
      return layer(msg::SessionMenuClose(), popover_content(app, 7).view, left, top);
    }
    case 8: {
      const tk::Point a = anchor;
      const float top = clamp_offset(a.y - kBar + 16, Hb - 208 - 12, 56);
      const float left = clamp_offset(a.x - 150, W - 300 - 16, 16);
      return layer(msg::SessionActionsMenuClose(),
                   root::framed_card(p, popover_content(app, 8).view, 300, std::nullopt, true), left, top);
    }
    case 9: {
      const tk::Point a = overlay_anchor(app.overlay).value_or(tk::Point{W * 0.5f - 150, H * 0.5f - 75});
      const float top = clamp_offset(a.y - kBar + 14, Hb - 150 - 8, 8);
      const float left = clamp_offset(a.x + 10, W - 300 - 8, 8);
      return layer(msg::WorkspaceDeleteCancel(),
                   tk::mouse_area(popover_content(app, 9).view).on_press(M(msg::BackdropPressed())), left, top);
    }
    case 10: {
      const tk::Point a = anchor;
      return layer(msg::LinkPromptDismiss(), view_link_menu(app), clamp_offset(a.x + 10, W - 234 - 8, 8),
                   clamp_offset(a.y - kBar + 14, Hb - 112 - 8, 8));
    }
    case 11: {
      const tk::Point a = anchor;
      return layer(msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::Close)), popover_content(app, 11).view,
                   clamp_offset(a.x + 10, W - 400 - 16, 8), clamp_offset(a.y - kBar + 14, Hb - 430 - 16, 8));
    }
    case 12: {
      const tk::Point a = anchor;
      return layer(msg::WorkspaceMenuClose(), popover_content(app, 12).view, clamp_offset(a.x + 10, W - 216, 8),
                   clamp_offset(a.y - kBar + 14, Hb - 160, 8));
    }
    case 13: {
      const tk::Point a = anchor;
      auto [panel, h] = popover_content(app, 13);
      return layer(msg::BranchPanelClose(), std::move(panel), clamp_offset(a.x + 40 - 340, W - 340 - 16, 16),
                   clamp_offset(a.y - kBar + 8, Hb - h - 16, 16));
    }
    case 14: {
      const tk::Point a = anchor;
      const float y = a.y - kBar;
      const float top = y - 152 - 12 > 16 ? y - 152 - 12 : std::min(y + 24, std::max(Hb - 152 - 16, 16.0f));
      const float left = clamp_offset(a.x - 170 + 28, std::max(W - 170 - 16, 16.0f), 16);
      return layer(msg::ReasoningPickerClose(), popover_content(app, 14).view, left, top);
    }
    case 15: {
      const tk::Point a = anchor;
      const float e = std::min(34.0f * static_cast<float>(app.session_model.workspaces.size()) + 96, 360.0f);
      return layer(msg::SessionFormWorkspaceMenuToggle(), popover_content(app, 15).view,
                   clamp_offset(a.x - 36, std::max(W - 340 - 16, 16.0f), 16),
                   clamp_offset(a.y - kBar + 24, std::max(Hb - e - 16, 16.0f), 16));
    }
    case 16: {
      const tk::Point a = anchor;
      const float e = std::min(agent_mode_picker_height(app), std::max(Hb - 32, 16.0f));
      return layer(msg::SessionFormAgentMenuToggle(), popover_content(app, 16).view,
                   clamp_offset(a.x - 20, std::max(W - 340 - 16, 16.0f), 16),
                   clamp_offset(a.y - kBar + 24, std::max(Hb - e - 16, 16.0f), 16));
    }
    case 17: {
      float ax = anchor.x - 12, ay = anchor.y;
      if (const auto at = presets_anchor(app.layout)) {
        ax = at->x;
        ay = at->y;
      }
      const float hc = clamp_offset(ay - kBar - 6, std::max(Hb - 8, 8.0f), 8);
      const float left = clamp_offset(ax, std::max(W - 250 - 16, 16.0f), 16);
      tk::Element holder = tk::container(popover_content(app, 17).view)
                               .width(Length::fill())
                               .height(Length::fixed(hc))
                               .padding(tk::Padding(0, 0, 0, left))
                               .align_x(tk::Align::Start)
                               .align_y(tk::Align::End);
      return tk::stack({base, root::backdrop(tk::Color::transparent(), msg::PermissionPickerToggle()), holder})
          .width(Length::fill())
          .height(Length::fill());
    }
    case 18: {
      const tk::Point a = anchor;
      const float e = model_picker_height(app) + 99;
      const float y = a.y - kBar;
      const float top = y - e - 10 > 16 ? y - e - 10 : clamp_offset(y + 24, std::max(Hb - e - 16, 16.0f), 16);
      const float pref = a.x > 0.55f * W ? a.x - 380 + 28 : a.x - 12;
      return layer(msg::ModelPickerClose(), popover_content(app, 18).view,
                   clamp_offset(pref, std::max(W - 380 - 16, 16.0f), 16), top);
    }
    case 19: {
      const tk::Point a = anchor;
      const float ph = new_session_form_open(app.root) ? 150 : 260;
      tk::Element menu = tk::container(view_plus_menu(app, p)).width(Length::fixed(300));
      return layer(msg::PlusMenuToggle(), menu, clamp_offset(a.x - 12, std::max(W - 300 - 16, 16.0f), 16),
                   clamp_offset(a.y - kBar - ph - 10, std::max(Hb - ph - 16, 16.0f), 16));
    }
    case 20: return tk::stack({base, popover_content(app, 20).view}).width(Length::fill()).height(Length::fill());
    default: return tk::stack({base, root::nothing()}).width(Length::fill()).height(Length::fill());
  }
}

}  // namespace veknative::app
