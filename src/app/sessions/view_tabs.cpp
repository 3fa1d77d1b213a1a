// The session tab row: the Chat and Trajectory tabs and, at the right end, the topic pill with the
// latest prompt of the session. The row records its own bounds; the next frame sizes the pill by
// them.
#include <algorithm>

#include "app/core/ui_prefs.hpp"
#include "app/sessions/state.hpp"
#include "model/session_model.hpp"
#include "app/sessions/views.hpp"
#include "app/transcript/messages.hpp"
#include "base/utf8.hpp"
#include "model/text_estimate.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

tk::Element session_view_helper(const ui::Palette& p, std::string label, std::uint64_t count, bool active,
                                tk::Msg message) {
  const std::string digits = std::to_string(count);
  const float width = std::max(
      static_cast<float>(base::utf8_count(label)) * 13.5f + static_cast<float>(digits.size()) * 7.0f + 14.0f, 32.0f);
  tk::Element content =
      tk::row(
          {tk::text(std::move(label))
               .size(13)
               .line_height(1.3f)
               .color(active ? p.text : p.muted)
               .wrapping(tk::Wrapping::None),
           tk::text(digits).size(10).line_height(1.3f).color(active ? p.accent : p.faint).wrapping(tk::Wrapping::None)})
          .spacing(6)
          .align_items(tk::Align::Centre);
  tk::Element tab = tk::button(tk::container(content).center().width(Length::fill()).height(Length::fill()))
                        .width(Length::fill())
                        .height(Length::fixed(38))
                        .padding(0)
                        .style([](const tk::Theme&, tk::ButtonStatus) {
                          tk::ButtonStyle st;
                          st.text_color = tk::Color::transparent();
                          return st;
                        })
                        .on_press(std::move(message));
  tk::BoxStyle bar;
  bar.background = active ? p.accent : tk::Color::transparent();
  bar.border = tk::Border::rounded(1);
  return tk::column({tab, tk::container(tk::space(Length::fill(), Length::fixed(2))).width(Length::fill()).style(bar)})
      .width(Length::fixed(width))
      .height(Length::fixed(40));
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::utf8_next(text, pos);
    if (base::is_unicode_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::optional<std::string> session_topic(const SessionsView& app) {
  const auto& open = app.session_model.open_session;
  if (!app.session_model.selected_session_id || !open) return std::nullopt;
  for (auto it = open->items.rbegin(); it != open->items.rend(); ++it) {
    const auto* user = std::get_if<vek::wire::TranscriptEntry::User>(&it->value);
    if (user == nullptr) continue;
    std::string collapsed = collapse_white_space(user->text);
    if (!collapsed.empty()) return collapsed;
  }
  return std::nullopt;
}

TabRowPlan tab_row_plan(const SessionsView& app) {
  TabRowPlan plan;
  const bool open = app.session_model.selected_session_id.has_value() && app.session_model.open_session.has_value();
  if (open) {
    plan.chat_count = app.session_model.open_session->items.size();
    plan.trajectory_count = app.session_model.open_session->trace_rows.size();
  }
  plan.trajectory_tab = app.prefs.code_workspace_view;
  plan.trajectory_active = app.trajectory_view;
  if (auto topic = session_topic(app)) {
    const auto row = app.layout.size_of(kSessionTabRowId);
    if (row && row->width >= 540.0f) {
      plan.topic = *topic;
      const float w = std::min(std::max(row->width * 0.3f, 180.0f), 340.0f);
      plan.pill_width = w;
      plan.pill_text = model::ellipsize_to_width(*plan.topic, std::max(w - 20.0f - 32.0f, 40.0f), 12.0f);
    }
  }
  return plan;
}

tk::Element session_tab_row(const SessionsView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const TabRowPlan plan = tab_row_plan(app);
  tk::Flex row = tk::row()
                     .spacing(20)
                     .padding(tk::Padding(0, 20))
                     .width(Length::fill())
                     .height(Length::fixed(40))
                     .align_items(tk::Align::Centre);
  row.push(session_view_helper(p, std::string(ui::ui_text(language, text_key::Chat)), plan.chat_count,
                               !plan.trajectory_active, tk::Msg(msg::ChatViewShow())));
  if (plan.trajectory_tab) {
    row.push(session_view_helper(p, std::string(ui::ui_text(language, text_key::Trajectory)), plan.trajectory_count,
                                 plan.trajectory_active, tk::Msg(msg::TrajectoryViewShow())));
  }
  if (plan.pill_width) {
    tk::BoxStyle pill_style;
    pill_style.background = p.hover;
    pill_style.border = tk::Border::rounded(8).with(p.divider, 1);
    tk::Element pill =
        tk::container(
            tk::row({tk::text(std::string(ui::ui_text(language, text_key::Topic)))
                         .size(10)
                         .line_height(1.3f)
                         .color(p.faint)
                         .wrapping(tk::Wrapping::None),
                     tk::text(plan.pill_text).size(12).line_height(1.3f).color(p.muted).wrapping(tk::Wrapping::None)})
                .spacing(8)
                .align_items(tk::Align::Centre))
            .width(Length::fixed(*plan.pill_width))
            .padding(tk::Padding(4, 10))
            .clip()
            .style(pill_style);
    tk::BoxStyle tip_style;
    tip_style.background = p.hover;
    tip_style.border = tk::Border::rounded(10).with(p.border, 1);
    tip_style.shadow = tk::Shadow{tk::Color::black().with_alpha(0.25f), {0, 10}, 24};
    tk::Element tip = tk::container(tk::text(*plan.topic).size(12).line_height(1.3f).color(p.text_soft))
                          .width(Length::fixed(440))
                          .padding(14)
                          .style(tip_style);
    row.push(tk::horizontal_space());
    row.push(tk::tooltip(pill, tip, tk::TooltipPosition::Bottom).gap(8).padding(0).style([](const tk::Theme&) {
      return tk::BoxStyle{};
    }));
  }
  tk::BoxStyle rule;
  rule.background = p.divider;
  return tk::column({tk::measured(kSessionTabRowId, row),
                     tk::container(tk::space(Length::fill(), Length::fixed(1))).width(Length::fill()).style(rule)})
      .width(Length::fill());
}

}  // namespace veknative::app
