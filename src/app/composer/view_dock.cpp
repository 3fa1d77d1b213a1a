// The composer dock at the foot of the chat: the goal strip, the to-dos card, the composer, the
// notice banner and the cast offer bar, stacked in one centred 884 px column.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/apps/messages.hpp"
#include "app/cast/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/core/view_queries.hpp"
#include "model/session_model.hpp"
#include "app/composer/views.hpp"
#include "app/transcript/messages.hpp"
#include "base/utf8.hpp"
#include "model/text_estimate.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

float estimate(std::string_view text, float size) {
  float sum = 0;
  std::size_t pos = 0;
  while (pos < text.size()) sum += model::glyph_width_factor(base::utf8_next(text, pos), size);
  return sum;
}

std::string auto_chip_text(ui::UiLanguage language) {
  return tx(language, text_key::AutoContinuation) + " \xC2\xB7 " + tx(language, text_key::OffInline);
}

// The small text button of the cast offer bar.
tk::Element small_text_button(const ui::Palette& p, std::string label, tk::Msg message) {
  const tk::Color hover = p.hover, fill = p.sunken, border = p.border, text = p.muted;
  return tk::button(label_text(std::move(label), 11.5f, p.muted))
      .padding(tk::Padding(5, 10))
      .style([=](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        st.background = s == tk::ButtonStatus::Hovered ? hover : fill;
        st.text_color = text;
        st.border = tk::Border::rounded(ui::kControlRadius).with(border, 1);
        return st;
      })
      .on_press(std::move(message));
}

tk::Element zero_width() { return tk::space(Length::fixed(0), Length::fixed(0)); }

// The notices under the composer, each once: the window's error line, the Host's refusal of what
// the user last asked, and the composer's own delivery notice.
// The composer's notice (sending, kept for later) is no error; the other two are.
// The window's status line stands first: the last action's notice, while it belongs to the session
// on screen (or to the window).
// A failure in red, a warning in amber, a confirmation (a branch switched, say) in green, as the
// git panel says it.
enum class DockTone : std::uint8_t { failure, warning, success };
struct DockNotice {
  std::string text;
  DockTone tone = DockTone::failure;
  std::string details;
};
std::vector<DockNotice> dock_notices(const ComposerView& app) {
  std::vector<DockNotice> out;
  auto add = [&](const std::optional<std::string>& n, DockTone tone, const std::string& details) {
    if (!n || n->empty()) return;
    if (std::none_of(out.begin(), out.end(), [&](const DockNotice& d) { return d.text == *n; }))
      out.push_back({*n, tone, details});
  };
  const auto& selected = app.session_model.selected_session_id;
  if (const auto& status = status_notice(app.root); status && notice_shown(*status, selected))
    add(status->text.render(app.ui_language), status->error ? DockTone::failure : DockTone::success, status->details);
  if (const auto& line = notice_line(app.root)) add(line->render(app.ui_language), DockTone::failure, {});
  const auto& refusal_session = app.composer.prompt_notice_session;
  if (const auto& refusal = app.composer.prompt_notice; refusal && (!refusal_session || refusal_session == selected))
    add(refusal->render(app.ui_language), DockTone::failure, app.composer.prompt_notice_details);
  const auto& notice_session = app.composer.composer_notice_session;
  if (app.composer.composer_notice && (!notice_session || notice_session == selected))
    add(app.composer.composer_notice->render(app.ui_language), DockTone::warning, {});
  return out;
}

}  // namespace

DockPlan dock_plan(const ComposerView& app) {
  DockPlan plan;
  const auto& open = app.session_model.open_session;
  const bool session = app.session_model.selected_session_id.has_value() && open.has_value();
  plan.goal = session && open->goal.has_value();
  plan.todos = session && !open->todos.empty();
  plan.notice = !dock_notices(app).empty();
  plan.cast_offer = cast_offer_view(app.root).has_value();
  return plan;
}

GoalStripPlan goal_strip_plan(const ComposerView& app) {
  GoalStripPlan plan;
  const auto& open = app.session_model.open_session;
  if (!open || !open->goal) return plan;
  const auto& goal = *open->goal;
  const ui::UiLanguage language = app.ui_language;
  if (goal.phase == "active") {
    const bool armed = !goal.activation || *goal.activation == "armed";
    plan.pause_resume = armed ? 0 : 1;
    plan.auto_chip = !armed;
  } else if (goal.phase == "paused" || goal.phase == "blocked") {
    plan.pause_resume = 1;
  }
  float a = 33 + estimate(tx(language, text_key::ActiveGoal), 11);
  a += plan.pause_resume ? 78 : 52;
  if (plan.auto_chip) a += estimate(auto_chip_text(language), 10.5f) + 16;
  float b = 40;
  if (plan.auto_chip) b += 8;
  if (plan.pause_resume) b += 8;
  plan.objective_width = std::max(884 - a - b - 6, 120.0f);
  plan.objective = model::ellipsize_to_width(goal.objective, plan.objective_width, 12);
  return plan;
}

TodosPlan todos_plan(const ComposerView& app) {
  TodosPlan plan;
  const auto& open = app.session_model.open_session;
  if (!open) return plan;
  const auto& todos = open->todos;
  std::vector<std::size_t> running;
  for (std::size_t i = 0; i < todos.size(); ++i) {
    if (todos[i].status == "completed")
      ++plan.completed;
    else if (todos[i].status == "in_progress") {
      ++plan.in_progress;
      running.push_back(i);
    }
  }
  plan.pending = todos.size() - plan.completed - plan.in_progress;
  if (running.size() == 1) plan.current = running[0];
  if (running.size() > 1) {
    const std::size_t k = (app.tick_count / 121) % running.size();
    plan.current = running[k];
    plan.position = std::make_pair(k + 1, running.size());
  }
  plan.scrolls = todos.size() >= 7;
  return plan;
}

tk::Element view_goal_action_button(const ui::Palette& p, ui::IconKind kind, std::string label, tk::Msg message) {
  tk::Element button = ui::icon_button(p, ui::icon(kind, 14, p.muted), std::move(message));
  tk::BoxStyle bubble;
  bubble.background = p.hover;
  bubble.border = tk::Border::rounded(8).with(p.border, 1);
  tk::Element tip =
      tk::container(label_text(std::move(label), 10.5f, p.muted)).padding(tk::Padding(4, 8)).style(bubble);
  return tk::tooltip(button, tip, tk::TooltipPosition::Bottom).gap(6).padding(0).style([](const tk::Theme&) {
    return tk::BoxStyle{};
  });
}

namespace {

tk::Element goal_strip(const ComposerView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const GoalStripPlan plan = goal_strip_plan(app);
  tk::Flex row =
      tk::row().spacing(8).padding(tk::Padding(0, 8, 0, 12)).align_items(tk::Align::Centre).width(Length::fill());
  row.push(ui::icon(ui::IconKind::Gauge, 13, p.accent));
  row.push(label_text(tx(language, text_key::ActiveGoal), 11, p.accent));
  row.push(label_text(plan.objective, 12, p.text));
  row.push(tk::horizontal_space());
  if (plan.auto_chip) {
    tk::BoxStyle chip;
    chip.background = p.amber.with_alpha(ui::kTintFillAlpha);
    chip.border = tk::Border::rounded(8).with(p.amber.with_alpha(ui::kSignalBorderAlpha), 1);
    row.push(
        tk::container(label_text(auto_chip_text(language), 10.5f, p.amber)).padding(tk::Padding(3, 7)).style(chip));
  }
  if (plan.pause_resume) {
    const bool pause = *plan.pause_resume == 0;
    row.push(view_goal_action_button(p, pause ? ui::IconKind::Pause : ui::IconKind::Play,
                                     tx(language, pause ? text_key::PauseGoal : text_key::ResumeGoal),
                                     tk::Msg(msg::GoalControl(*plan.pause_resume))));
  }
  // The goal's details live on the overview page of the apps surface.
  row.push(view_goal_action_button(p, ui::IconKind::CornerBrackets, tx(language, text_key::OpenGoalDetails),
                                   tk::Msg(msg::AppsOpenOverview())));
  row.push(
      view_goal_action_button(p, ui::IconKind::Trash, tx(language, text_key::ClearGoal), tk::Msg(msg::GoalControl(2))));

  tk::BoxStyle style;
  style.border = tk::Border::rounded(10).with(p.border, 1);
  if (ui::no_gradients()) {
    style.background = p.surface.with_alpha(0.75f);
  } else {
    tk::Gradient g;
    g.angle = 0;
    g.add_stop(0, p.accent.with_alpha(0.10f))
        .add_stop(0.55f, p.surface.with_alpha(0.75f))
        .add_stop(1, p.surface.with_alpha(0.60f));
    style.background = g;
  }
  return tk::container(row).width(Length::fill()).height(Length::fixed(34)).align_y(tk::Align::Centre).style(style);
}

tk::Element todos_card(const ComposerView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const auto& todos = app.session_model.open_session->todos;
  const TodosPlan plan = todos_plan(app);
  // The to-do in progress turns only while the session runs: a finished or stopped session's
  // list stays still.
  const bool running = open_session_busy(app.session_model);

  tk::Flex header = tk::row().spacing(10).align_items(tk::Align::Centre).width(Length::fill());
  header.push(ui::icon(ui::IconKind::Checklist, 15, p.faint));
  header.push(label_text(tx(language, text_key::Dos), 13, p.text));
  if (plan.current) {
    if (running) header.push(ui::live_spinner(p.teal, 12));
    header.push(label_text(ui::truncate_chars(todos[*plan.current].content, 36), 12.5f, p.muted));
    if (plan.position) {
      header.push(tk::text(fmt::format("{}/{}", plan.position->first, plan.position->second))
                      .font(tk::Font::mono())
                      .size(10.5f)
                      .line_height(1.3f)
                      .color(p.faint));
    }
  }
  header.push(tk::horizontal_space());
  header.push(label_text(ui::text_todo_counts(language, plan.completed, plan.in_progress, plan.pending), 12, p.faint));
  header.push(ui::icon(todos_expanded(app.root) ? ui::IconKind::ChevronDown : ui::IconKind::ChevronUp, 14, p.faint));

  const tk::Color wash = p.text.with_alpha(0.05f);
  tk::Element head = tk::button(tk::container(header).height(Length::fill()).align_y(tk::Align::Centre))
                         .width(Length::fill())
                         .height(Length::fixed(36))
                         .padding(tk::Padding(0, 12))
                         .style([wash](const tk::Theme&, tk::ButtonStatus s) {
                           tk::ButtonStyle st;
                           if (s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed) st.background = wash;
                           st.text_color = tk::Color::transparent();
                           st.border = tk::Border::rounded(12);
                           return st;
                         })
                         .on_press(tk::Msg(msg::TodosToggle()));

  tk::Flex card = tk::column({head}).width(Length::fill());
  if (todos_expanded(app.root)) {
    tk::Flex list = tk::column().spacing(8).width(Length::fill());
    for (const auto& item : todos) {
      tk::Element mark = item.status == "completed" ? ui::icon(ui::IconKind::Check, 12, p.green)
                         : item.status == "in_progress"
                             ? (running ? ui::live_spinner(p.faint, 12) : ui::icon(ui::IconKind::Dot, 12, p.teal))
                             : ui::icon(ui::IconKind::Dot, 12, p.faint);
      list.push(tk::row({tk::container(mark)
                             .width(Length::fixed(16))
                             .height(Length::fixed(16))
                             .align_x(tk::Align::Centre)
                             .align_y(tk::Align::Centre),
                         label_text(ui::truncate_chars(item.content, 64), 13, p.muted)})
                    .spacing(10)
                    .align_items(tk::Align::Centre));
    }
    tk::Element body = list;
    if (plan.scrolls) body = tk::scrollable(list).id("todos-list").width(Length::fill()).height(Length::fixed(172));
    card.push(tk::container(body).padding(tk::Padding(2, 12, 8, 12)).width(Length::fill()));
  }
  tk::BoxStyle style;
  style.background = p.background;
  style.border = tk::Border::rounded(ui::kCardRadius).with(p.border, 1);
  style.shadow = tk::Shadow{tk::Color::black().with_alpha(0.35f), {0, 6}, 18};
  return tk::container(card).width(Length::fill()).style(style);
}

tk::Element notice_banner(const ui::Palette& p, const std::string& notice, DockTone tone_of,
                          const std::string& details) {
  const tk::Color hover = p.hover;
  tk::Element dismiss = tk::button(tk::container(ui::icon(ui::IconKind::Close, 10, p.faint))
                                       .center()
                                       .width(Length::fill())
                                       .height(Length::fill()))
                            .width(Length::fixed(18))
                            .height(Length::fixed(18))
                            .padding(0)
                            .style([hover](const tk::Theme&, tk::ButtonStatus s) {
                              tk::ButtonStyle st;
                              if (s == tk::ButtonStatus::Hovered) st.background = hover;
                              st.border = tk::Border::rounded(6);
                              return st;
                            })
                            .on_press(tk::Msg(msg::LinkErrorDismiss()));
  tk::Element text = tk::text(ui::truncate_chars(notice, 220))
                         .size(11.5f)
                         .line_height(1.3f)
                         .color(p.text)
                         .width(Length::fill())
                         .wrapping(tk::Wrapping::WordOrGlyph);
  if (!details.empty()) {
    // The codes and names stay apart from the user's words, small and faint, on a line of their own.
    text = tk::column({std::move(text),
                       tk::text(ui::truncate_chars(details, 160)).size(9.5f).color(p.faint).font(tk::Font::mono())})
               .spacing(2)
               .width(Length::fill());
  }
  tk::BoxStyle style;
  const tk::Color tone = tone_of == DockTone::failure ? p.red : tone_of == DockTone::warning ? p.amber : p.green;
  style.border = tk::Border::rounded(10).with(tone.with_alpha(ui::kStrongBorderAlpha), 1);
  // It may stand over the transcript's last lines: an opaque card under the border.
  tk::BoxStyle base;
  base.background = p.background;
  base.border = tk::Border::rounded(10);
  return tk::container(tk::container(tk::row({ui::icon(ui::IconKind::Info, 14, tone), text, dismiss})
                                         .spacing(8)
                                         .align_items(tk::Align::Centre))
                           .width(Length::fill())
                           .padding(tk::Padding(7, 10))
                           .style(style))
      .width(Length::fill())
      .style(base);
}

}  // namespace

tk::Element view_cast_offer_bar(ui::UiLanguage language, const ui::Palette& p, const CastOfferView& offer) {
  tk::Flex row = tk::row().spacing(8).align_items(tk::Align::Centre).width(Length::fill());
  row.push(ui::icon(ui::IconKind::Monitor, 14, p.accent));
  if (offer.thumbnail)
    row.push(tk::image(*offer.thumbnail).width(Length::fixed(64)).height(Length::fixed(36)));
  else
    row.push(zero_width());
  row.push(tk::text(offer.label).size(11.5f).line_height(1.3f).color(p.text).width(Length::fill()));
  if (offer.second_screen_target) {
    row.push(small_text_button(
        p, tx(language, offer.second_screen_on ? text_key::SecondScreenOn : text_key::AlsoCastSecondScreen),
        tk::Msg(msg::CastSecondScreenToggle())));
  } else {
    row.push(zero_width());
  }
  row.push(small_text_button(p, tx(language, text_key::CastDisplay), tk::Msg(msg::CastPendingConfirm())));
  row.push(small_text_button(p, tx(language, text_key::Cancel), tk::Msg(msg::CastPendingDismiss())));
  tk::BoxStyle style;
  style.border = tk::Border::rounded(10).with(p.accent.with_alpha(ui::kStrongBorderAlpha), 1);
  return tk::container(row).width(Length::fill()).padding(tk::Padding(7, 10)).style(style);
}

namespace {
// The notices' banners, one under the other; none without notices.
std::optional<tk::Flex> notice_banners(const ComposerView& app) {
  const auto notices = dock_notices(app);
  if (notices.empty()) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  tk::Flex column = tk::column().spacing(8).width(Length::fill()).align_items(tk::Align::Start);
  for (const auto& notice : notices) column.push(notice_banner(p, notice.text, notice.tone, notice.details));
  return column;
}
// The dock's centred column around `column`, as wide as the composer's (see view_goal_strip).
tk::Element dock_column(tk::Flex column, tk::Padding padding = tk::Padding(8, 24, 10, 24)) {
  return tk::column({tk::container(column.padding(padding)).width(Length::fill()).max_width(884)})
      .width(Length::fill())
      .align_items(tk::Align::Centre);
}
}  // namespace

tk::Element view_dock_notices(const ComposerView& app) {
  auto banners = notice_banners(app);
  if (!banners) return zero_width();
  return dock_column(std::move(*banners));
}

tk::Element view_dock_notices_over(const ComposerView& app) {
  auto banners = notice_banners(app);
  if (!banners) return zero_width();
  // The composer's column keeps its top padding below this layer: the banner stands just above it.
  return tk::container(dock_column(std::move(*banners), tk::Padding(0, 24, 4, 24)))
      .width(Length::fill())
      .height(Length::fill())
      .align_y(tk::Align::End);
}

tk::Element view_goal_strip(const ComposerView& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const DockPlan plan = dock_plan(app);
  tk::Flex column = tk::column().spacing(8).width(Length::fill()).align_items(tk::Align::Start);
  if (plan.goal) column.push(goal_strip(app, p));
  if (plan.todos) column.push(todos_card(app, p));
  column.push(view_composer(app, p));
  if (plan.cast_offer) {
    column.push(view_cast_offer_bar(app.ui_language, p, *cast_offer_view(app.root)));
  }
  // 884 px wide, narrower when the session area is (the send button must stay in view).
  return dock_column(std::move(column));
}

}  // namespace veknative::app
