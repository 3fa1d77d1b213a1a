// The branch panel and the git failure dialog. Every control sends its message only while no git
// operation runs; the handlers check the same again.
#include "app/git/views.hpp"
#include "app/core/view_facts.hpp"
#include "app/kit/view_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "app/core/message.hpp"
#include "app/git/state.hpp"
#include "app/git/failure_help.hpp"
#include "app/git/messages.hpp"
#include "app/core/window_messages.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/git.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app::git {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

constexpr float kLine = 1.3f;

std::string view_text(ui::UiLanguage language, UiTextKey key) { return std::string(ui::ui_text(language, key)); }
tk::Msg M(Message m) { return tk::Msg(std::move(m)); }

tk::Text label(std::string text, float size, tk::Color color) {
  tk::Text t = tk::text(std::move(text));
  t.size(size).line_height(kLine).color(color).wrapping(tk::Wrapping::None);
  return t;
}
Element wrapped(std::string text, float size, tk::Color color) {
  return tk::text(std::move(text))
      .size(size)
      .line_height(kLine)
      .color(color)
      .width(Length::fill())
      .wrapping(tk::Wrapping::WordOrGlyph);
}
Element mono(std::string text, float size, tk::Color color) {
  return tk::text(std::move(text))
      .size(size)
      .line_height(kLine)
      .font(tk::Font::mono())
      .color(color)
      .wrapping(tk::Wrapping::None);
}
Element mono_wrapped(std::string text, float size, tk::Color color) {
  return tk::text(std::move(text))
      .size(size)
      .line_height(kLine)
      .font(tk::Font::mono())
      .color(color)
      .width(Length::fill())
      .wrapping(tk::Wrapping::WordOrGlyph);
}

tk::BoxStyle box(tk::Color background, float radius) {
  tk::BoxStyle s;
  s.background = background;
  s.border = tk::Border::rounded(radius);
  return s;
}

float spinner_angle(float phase) { return phase * 6.2831853f * 2.4f; }

// A compact text button of a branch row: muted, red for a danger one, faint when disabled.
Element branch_action_button(const ui::Palette& p, std::string text, bool danger, bool enabled, Message m) {
  const tk::Color color = !enabled ? p.faint : danger ? p.red : p.muted;
  tk::Button b = tk::button(label(std::move(text), 9.5f, color));
  // A fill only under the pointer (a red tint for a danger action), none while disabled.
  b.padding(tk::Padding(3, 6)).style([p, danger, enabled](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle st;
    if (enabled && s == tk::ButtonStatus::Hovered)
      st.background = danger ? p.red.with_alpha(ui::kSoftFillAlpha) : p.sunken;
    st.border = tk::Border::rounded(5);
    return st;
  });
  if (enabled) b.on_press(M(std::move(m)));
  return b;
}

tk::ButtonStyleFn plain_button_style(const ui::Palette& p, tk::Color hover, tk::Color idle, float radius,
                                     std::optional<tk::Color> border = std::nullopt) {
  return [=](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle st;
    st.background = s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed ? hover : idle;
    st.border = tk::Border::rounded(radius);
    if (border) st.border.with(*border, 1);
    st.text_color = p.text;
    return st;
  };
}

tk::InputStyleFn input_style(const ui::Palette& p, tk::Color selection) {
  return [p, selection](const tk::Theme&, tk::InputStatus s) {
    tk::InputStyle st;
    st.background = p.sunken;
    st.border = tk::Border::rounded(ui::kControlRadius).with(tk::is_focused(s) ? p.accent : p.border, 1);
    st.placeholder = p.faint;
    st.value = p.text;
    st.selection = selection;
    st.icon = p.faint;
    return st;
  };
}

std::string busy_label(ui::UiLanguage language, GitOpKind op) {
  switch (op) {
    case GitOpKind::Pull: return view_text(language, text_key::Pulling);
    case GitOpKind::Push: return view_text(language, text_key::Pushing);
    case GitOpKind::Delete: return view_text(language, text_key::Deleting);
    case GitOpKind::Create: return view_text(language, text_key::Creating);
    case GitOpKind::Refresh: return view_text(language, text_key::RefreshingRemoteBranches);
    case GitOpKind::Summary: return view_text(language, text_key::Summarizing);
    case GitOpKind::Switch: return view_text(language, text_key::Switching);
    case GitOpKind::List: return view_text(language, text_key::LoadingBranches);
  }
  return {};
}

std::string kind_label(ui::UiLanguage language, ::veknative::git::GitFailureKind kind) {
  using K = ::veknative::git::GitFailureKind;
  switch (kind) {
    case K::HttpsCredentials: return view_text(language, text_key::Credentials);
    case K::SshAuth: return view_text(language, text_key::SSH);
    case K::NoUpstream: return view_text(language, text_key::Upstream);
    case K::Diverged: return view_text(language, text_key::Diverged);
    case K::Conflict: return view_text(language, text_key::ConflictGit);
    case K::RemoteUnreachable: return view_text(language, text_key::RemoteGit);
    case K::RemoteRejected: return view_text(language, text_key::Protected);
    case K::NotMerged: return view_text(language, text_key::Unmerged);
    case K::Other: return view_text(language, text_key::Other);
  }
  return {};
}

bool pull_or_push(const GitFailureDialog& d) {
  return d.operation == GitOpKind::Pull || d.operation == GitOpKind::Push;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// ---- the branch panel ----

Element branch_row(const GitSlice& g, const ui::Palette& p, ui::UiLanguage language, const std::string& name,
                   bool idle) {
  const bool current = name == g.current_branch_text;
  Element marker =
      current ? ui::icon(ui::IconKind::Check, 11, p.accent) : tk::space(Length::fixed(11), Length::fixed(11));
  Element content = tk::row({marker, mono(ui::truncate_chars(name, 22), 11, current ? p.text : p.muted)})
                        .spacing(6)
                        .align_items(Align::Centre);
  tk::Button row_button = tk::button(content);
  row_button.width(Length::fill())
      .padding(tk::Padding(5, 6, 5, 7))
      .style(plain_button_style(p, current ? p.accent.scale_alpha(ui::kSoftFillAlpha) : p.sunken,
                                current ? p.accent.scale_alpha(ui::kSoftFillAlpha) : tk::Color::transparent(), 6));
  if (!current && idle) row_button.on_press(M(msg::BranchSwitch(name)));
  tk::Flex row = tk::row({Element(row_button)}).spacing(2).align_items(Align::Centre).width(Length::fill());
  row.push(branch_action_button(p, view_text(language, text_key::Pull), false, idle, msg::BranchPull(name)));
  row.push(branch_action_button(p, view_text(language, text_key::Push), false, idle, msg::BranchPush(name)));
  if (!current)
    row.push(branch_action_button(p, view_text(language, text_key::Delete), true, idle, msg::BranchDeleteAsk(name)));
  return tk::container(row).width(Length::fill()).height(Length::fixed(31)).align_y(Align::Centre);
}

// Everything the branch rows read: the names, the rows built, the current branch, the language,
// the palette and whether the panel is idle.
std::uint64_t branch_rows_key(const GitSlice& g, BranchRowSpan span, const ui::Palette& p, ui::UiLanguage language,
                              bool idle) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto add = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL + (h >> 29); };
  auto add_text = [&add](std::string_view t) { add(std::hash<std::string_view>{}(t)); };
  add(g.branch_list.size());
  add(span.first);
  add(span.last);
  for (const auto& name : g.branch_list) add_text(name);
  add_text(g.current_branch_text);
  add((language == ui::UiLanguage::Chinese ? 1u : 0u) | (idle ? 2u : 0u));
  static_assert(std::is_trivially_copyable_v<ui::Palette>);
  add_text(std::string_view(reinterpret_cast<const char*>(&p), sizeof p));
  return h;
}

Element header_icon_button(const ui::Palette& p, ui::IconKind kind, bool idle, Message m) {
  tk::Button b = tk::button(ui::icon(kind, 12, p.muted));
  b.padding(tk::Padding(3)).style(plain_button_style(p, p.hover, tk::Color::transparent(), 6));
  if (idle) b.on_press(M(std::move(m)));
  return b;
}

}  // namespace

std::string op_label(ui::UiLanguage language, GitOpKind op) {
  switch (op) {
    case GitOpKind::Pull: return view_text(language, text_key::Pull);
    case GitOpKind::Push: return view_text(language, text_key::Push);
    case GitOpKind::Delete: return view_text(language, text_key::Delete);
    case GitOpKind::Create: return view_text(language, text_key::CreateOperation);
    case GitOpKind::Refresh: return view_text(language, text_key::RefreshShared);
    case GitOpKind::Summary: return view_text(language, text_key::Summary);
    case GitOpKind::Switch: return view_text(language, text_key::Switch);
    case GitOpKind::List: return view_text(language, text_key::List);
  }
  return {};
}

bool offers_credentials(const GitFailureDialog& d) {
  if (d.busy || !pull_or_push(d) || !d.url || d.url->size() < 4 || d.url->compare(0, 4, "http") != 0) return false;
  using K = ::veknative::git::GitFailureKind;
  return d.kind == K::HttpsCredentials || d.kind == K::RemoteUnreachable || (d.ai_help && d.ai_help->needs_credentials);
}

bool offers_ssh(const GitFailureDialog& d) { return !d.busy && pull_or_push(d) && d.ssh_url.has_value(); }

// Only a repository with a remote can take an upstream branch on it.
bool offers_upstream(const GitFailureDialog& d) {
  return !d.busy && pull_or_push(d) && d.url.has_value() &&
         (d.kind == ::veknative::git::GitFailureKind::NoUpstream || (d.ai_help && d.ai_help->needs_upstream));
}

BranchRowSpan branch_rows_in_view(std::size_t count, float offset) {
  constexpr std::size_t kBlock = 16;
  const float full = kBranchRowPitch * static_cast<float>(count);
  // An offset past the end (the list got shorter) shows the end, as the list itself does.
  const float top = std::clamp(offset, 0.0f, std::max(0.0f, full - kBranchListHeight));
  const auto top_row = static_cast<std::size_t>(top / kBranchRowPitch);
  const auto bottom_row = static_cast<std::size_t>((top + kBranchListHeight) / kBranchRowPitch);
  const std::size_t first = top_row / kBlock * kBlock;
  BranchRowSpan span;
  span.first = std::min(count, first >= kBlock ? first - kBlock : 0);
  span.last = std::min(count, (bottom_row / kBlock + 2) * kBlock);
  return span;
}

float failure_body_height(float window_height) { return std::clamp(window_height - 300.0f, 280.0f, 540.0f); }

Element view_branches(const GitSlice& g, ui::UiLanguage language, const ui::Palette& p, float spinner_phase) {
  const bool idle = !g.branch_op && !g.branch_listing;
  const GitOpKind busy_op = g.branch_op.value_or(GitOpKind::List);
  tk::Flex col = tk::column().width(Length::fill());

  tk::Flex header =
      tk::row({ui::icon(ui::IconKind::Branch, 13, p.teal), label(view_text(language, text_key::Branches), 12, p.text),
               tk::horizontal_space(), mono(ui::truncate_chars(g.current_branch_text, 18), 9, p.faint)})
          .spacing(7)
          .align_items(Align::Centre)
          .padding(tk::Padding(6, 8, 5, 10))
          .width(Length::fill());
  if (!g.branch_error) {
    header.push(header_icon_button(p, ui::IconKind::Refresh, idle, msg::BranchRefreshRemotes()));
    header.push(header_icon_button(p, ui::IconKind::Plus, idle, msg::BranchCreateToggle()));
  }
  col.push(header);
  col.push(ui::divider_h(p));

  if (g.branch_error) {
    col.push(
        tk::scrollable(
            tk::container(wrapped(g.branch_error->render(language), 10, p.amber)).padding(12).width(Length::fill()))
            .height(Length::fixed(100))
            .bar_width(10)
            .scroller_width(10));
  } else if (g.branch_list.empty() && g.branch_listing) {
    col.push(tk::container(tk::row({ui::spinner(p.accent, spinner_angle(spinner_phase), 10),
                                    label(busy_label(language, GitOpKind::List), 10.5f, p.muted)})
                               .spacing(6)
                               .align_items(Align::Centre))
                 .padding(12)
                 .height(Length::fixed(64)));
  } else if (g.branch_list.empty()) {
    col.push(tk::container(label(view_text(language, text_key::NoLocalBranches), 10.5f, p.muted))
                 .padding(12)
                 .height(Length::fixed(64)));
  } else {
    // Built and laid out again only when what the rows show changes: a long list costs its build
    // once, not on every frame of the footer's spinner.
    const ui::Palette pal = p;
    const GitSlice* state = &g;
    const float n = static_cast<float>(g.branch_list.size());
    // A list longer than its area keeps its row buttons clear of the scrollbar.
    const float bar_gap = 32.0f * n + 2 > 300.0f ? 12.0f : 0.0f;
    // Only the rows near the part of the list in view are built, the rest is empty space of their
    // height.
    const BranchRowSpan span = branch_rows_in_view(g.branch_list.size(), g.branch_list_scroll);
    Element rows = tk::lazy(branch_rows_key(g, span, pal, language, idle), [state, span, pal, language, idle, bar_gap] {
      tk::Flex list = tk::column().spacing(1).width(Length::fill());
      for (std::size_t i = span.first; i < span.last; ++i)
        list.push(branch_row(*state, pal, language, state->branch_list[i], idle));
      tk::Flex all = tk::column().width(Length::fill());
      auto gap = [](std::size_t count) {
        return tk::space(Length::fill(), Length::fixed(kBranchRowPitch * static_cast<float>(count)));
      };
      if (span.first > 0) all.push(gap(span.first));
      all.push(list);
      if (span.last < state->branch_list.size()) all.push(gap(state->branch_list.size() - span.last));
      return Element(tk::container(Element(all)).padding(tk::Padding(0, bar_gap, 0, 0)).width(Length::fill()));
    });
    col.push(tk::scrollable(rows)
                 .height(Length::fixed(std::min(kBranchListHeight, std::max(kBranchRowPitch, kBranchRowPitch * n + 2))))
                 .bar_width(10)
                 .scroller_width(10)
                 .on_scroll([](tk::Viewport v) { return tk::Msg(msg::BranchPanelScrolled(v.absolute_offset.y)); }));
  }

  if (g.push_summary) {
    std::size_t pieces = 1;
    for (char c : *g.push_summary) pieces += c == '\n';
    const float h = std::min(160.0f, std::max(56.0f, 22.0f * static_cast<float>(pieces) + 16));
    Element heading =
        tk::row({ui::icon(ui::IconKind::Sparkle, 11, p.teal), tk::text(view_text(language, text_key::AIChangeSummary))
                                                                  .size(9.5f)
                                                                  .font(tk::Font::named("Inter", 700))
                                                                  .color(p.muted)})
            .spacing(6)
            .align_items(Align::Centre);
    Element body =
        tk::scrollable(
            tk::container(wrapped(*g.push_summary, 10, p.muted)).padding(tk::Padding(2, 4)).width(Length::fill()))
            .height(Length::fixed(h))
            .bar_width(10)
            .scroller_width(10);
    col.push(ui::divider_h(p));
    col.push(tk::container(tk::column({heading, body}).spacing(5).width(Length::fill()))
                 .padding(6)
                 .width(Length::fill())
                 .style(box(p.sunken, 7)));
  }

  if (g.new_branch_input_open) {
    tk::TextInput input = tk::text_input(view_text(language, text_key::NewBranchName), g.new_branch_name);
    input.id("branch-name-input")
        .on_input([](std::string t) { return tk::Msg(msg::BranchNameEdited(std::move(t))); })
        .size(10.5f)
        .padding(tk::Padding(5))
        .width(Length::fill())
        .style(input_style(p, p.accent.scale_alpha(ui::kSelectionAlpha)));
    if (idle) input.on_submit(M(msg::BranchCreate()));
    tk::Button create = tk::button(label(view_text(language, text_key::CreateGit), 9.5f, idle ? p.accent : p.faint));
    create.padding(tk::Padding(3, 8))
        .style(plain_button_style(p, p.accent.scale_alpha(ui::kSoftBorderAlpha),
                                  p.accent.scale_alpha(ui::kTintFillAlpha), ui::kSmallRadius,
                                  p.accent.scale_alpha(0.28f)));
    if (idle) create.on_press(M(msg::BranchCreate()));
    col.push(ui::divider_h(p));
    col.push(tk::row({Element(input), Element(create)})
                 .spacing(5)
                 .align_items(Align::Centre)
                 .padding(tk::Padding(6, 8))
                 .width(Length::fill()));
  }

  if (g.branch_delete_pending) {
    const std::string name = ui::truncate_chars(*g.branch_delete_pending, 22);
    std::string question = ui::ui_text_fill(language, ui::text_key::DeleteBranchName, {{"name", name}});
    tk::Button cancel = tk::button(label(view_text(language, text_key::Cancel), 9.5f, p.muted));
    cancel.padding(tk::Padding(3, 7)).style(plain_button_style(p, p.hover, tk::Color::transparent(), 6));
    tk::Button confirm = tk::button(label(view_text(language, text_key::Delete), 9.5f, p.red));
    confirm.padding(tk::Padding(3, 7))
        .style(plain_button_style(p, p.red.scale_alpha(ui::kHoverFillAlpha), tk::Color::transparent(), ui::kSmallRadius,
                                  p.red.scale_alpha(0.3f)));
    if (idle) {
      cancel.on_press(M(msg::BranchDeleteCancel()));
      confirm.on_press(M(msg::BranchDeleteConfirm()));
    }
    col.push(ui::divider_h(p));
    col.push(tk::container(tk::column({wrapped(std::move(question), 10.5f, p.muted),
                                       tk::row({tk::horizontal_space(), Element(cancel), Element(confirm)})
                                           .spacing(4)
                                           .align_items(Align::Centre)
                                           .width(Length::fill())})
                               .spacing(4)
                               .width(Length::fill()))
                 .padding(tk::Padding(6, 8))
                 .width(Length::fill())
                 .style(box(p.red.scale_alpha(0.06f), 7)));
  }

  // The outcome's line is one line (the panel keeps room for one): what git said at length is the
  // failure dialog's, which "Show why" opens again once it was closed.
  if (g.branch_notice || g.closed_failure) {
    const bool ok = g.branch_notice && g.branch_notice_ok;
    std::string line =
        g.branch_notice ? g.branch_notice->render(language) : view_text(language, text_key::GitActionFailed);
    tk::Flex row = tk::row({tk::row({tk::text(std::move(line))
                                         .size(9.5f)
                                         .color(ok ? p.green : p.red)
                                         .line_height(1.3f)
                                         .wrapping(tk::Wrapping::None)})
                                .width(Length::fill())
                                .clip()})
                       .spacing(6)
                       .align_items(Align::Centre)
                       .width(Length::fill());
    if (g.closed_failure && !ok) {
      tk::Button why = tk::button(label(view_text(language, text_key::ShowWhy), 9.5f, p.accent));
      why.padding(tk::Padding(1, 6))
          .style(plain_button_style(p, p.hover, tk::Color::transparent(), 6))
          .on_press(M(msg::GitErrorReopen()));
      row.push(Element(why));
    }
    col.push(tk::container(Element(row)).padding(tk::Padding(4, 8)).width(Length::fill()));
  }
  if (g.push_unsummarised && idle) {
    col.push(tk::container(ui::bordered_button(p, view_text(language, text_key::PushWithoutSummary),
                                               M(msg::BranchPushWithoutSummary())))
                 .padding(tk::Padding(0, 8, 4, 8))
                 .width(Length::fill()));
  }

  col.push(ui::divider_h(p));
  Element footer = idle ? Element(label(view_text(language, text_key::PullCurrentMergesOthers), 9, p.faint))
                        : Element(tk::row({ui::spinner(p.accent, spinner_angle(spinner_phase), 10),
                                           label(busy_label(language, busy_op), 9.5f, p.muted)})
                                      .spacing(6)
                                      .align_items(Align::Centre));
  col.push(tk::container(footer).padding(tk::Padding(6, 10)).width(Length::fill()));

  tk::BoxStyle card = box(p.hover, 10);
  card.border.with(p.border, 1);
  card.shadow = ui::drop_shadow(ui::kMenuShadow);
  return tk::container(col).width(Length::fixed(340)).padding(5).style(card);
}

Element view_failure_dialog(const GitSlice& g, ui::UiLanguage language, const ui::Palette& p, float window_height,
                            float spinner_phase) {
  if (!g.git_failure_dialog) return tk::space(Length::fixed(0), Length::fixed(0));
  const auto& d = *g.git_failure_dialog;
  const float angle = spinner_angle(spinner_phase);

  Element badge = tk::container(ui::icon(ui::IconKind::Shield, 16, p.amber))
                      .width(Length::fixed(32))
                      .height(Length::fixed(32))
                      .center()
                      .style(box(p.amber.scale_alpha(ui::kSoftFillAlpha), 10));
  Element titles = tk::column({tk::text(view_text(language, text_key::BranchOperationNeedsAttention))
                                   .size(15)
                                   .line_height(kLine)
                                   .font(tk::Font::named("Inter", 700))
                                   .color(p.text),
                               wrapped(view_text(language, text_key::AIAnalysesFailureCredentials), 10, p.faint)})
                       .spacing(2)
                       .width(Length::fill());
  Element title_row =
      tk::row({badge, titles, ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), M(msg::GitErrorClose()))})
          .spacing(10)
          .align_items(Align::Centre)
          .width(Length::fill());

  tk::Flex body = tk::column().spacing(10).width(Length::fill());
  Element chip = tk::container(label(kind_label(language, d.kind), 9, p.amber))
                     .padding(tk::Padding(2, 7))
                     .style(box(p.amber.scale_alpha(ui::kSoftFillAlpha), ui::kPillRadius));
  body.push(tk::row({ui::icon(ui::IconKind::Branch, 12, p.teal), label(op_label(language, d.operation), 11, p.text),
                     mono(ui::truncate_chars(d.branch, 34), 10.5f, p.muted), tk::horizontal_space(), chip,
                     tk::space(Length::fixed(8), Length::fixed(1))})
                .spacing(6)
                .align_items(Align::Centre)
                .width(Length::fill()));
  body.push(mono_wrapped(
      d.url ? ::veknative::git::redact_url_userinfo(*d.url) : view_text(language, text_key::NoRemote), 9, p.faint));
  body.push(label(view_text(language, text_key::GitError), 9.5f, p.faint));
  body.push(tk::container(mono_wrapped(::veknative::git::redact_url_userinfo(d.error), 9.5f, p.red))
                .padding(8)
                .width(Length::fill())
                .style(box(p.red.scale_alpha(0.06f), 7)));
  body.push(ui::divider_h(p));

  tk::Flex ai = tk::row({ui::icon(ui::IconKind::Sparkle, 12, p.teal),
                         label(view_text(language, text_key::AIDiagnosis), 11, p.text), tk::horizontal_space()})
                    .spacing(6)
                    .align_items(Align::Centre)
                    .width(Length::fill());
  if (d.diagnosis_pending) {
    ai.push(ui::spinner(p.text_soft, angle, 11));
    ai.push(label(view_text(language, text_key::Analyzing), 9, p.faint));
  }
  body.push(ai);
  if (d.diagnosis_error) body.push(wrapped(d.diagnosis_error->render(language), 9.5f, p.amber));

  // The built-in help follows the interface language of the moment; the AI's help is shown as
  // it came.
  const ::veknative::git::GitFailureHelp help = shown_help(d, language);
  if (!blank(help.title)) {
    body.push(tk::text(help.title)
                  .size(12)
                  .line_height(kLine)
                  .font(tk::Font::named("Inter", 700))
                  .color(p.text)
                  .width(Length::fill())
                  .wrapping(tk::Wrapping::WordOrGlyph));
  }
  if (!blank(help.explanation)) body.push(wrapped(help.explanation, 10.5f, p.muted));
  for (std::size_t i = 0; i < help.steps.size() && i < 6; ++i) {
    body.push(tk::row({label("•", 11, p.teal), wrapped(help.steps[i], 10, p.muted)})
                  .spacing(6)
                  .align_items(Align::Start)
                  .width(Length::fill()));
  }
  if (!help.commands.empty()) {
    body.push(tk::row({label(view_text(language, text_key::SuggestedCommands), 9.5f, p.faint), tk::horizontal_space(),
                       ui::bordered_button(p, view_text(language, text_key::Copy), M(msg::GitErrorCopyCommands()))})
                  .spacing(6)
                  .align_items(Align::Centre)
                  .width(Length::fill()));
    tk::Flex commands = tk::column().spacing(3).width(Length::fill());
    for (std::size_t i = 0; i < help.commands.size() && i < 8; ++i)
      commands.push(mono_wrapped(help.commands[i], 9, p.muted));
    body.push(tk::container(commands).padding(8).width(Length::fill()).style(box(p.sunken, 6)));
  }

  if (offers_credentials(d)) {
    auto field = [&](std::string placeholder, const std::string& value, bool secure, auto make) {
      tk::TextInput in = tk::text_input(std::move(placeholder), value);
      in.on_input([make](std::string t) { return tk::Msg(make(std::move(t))); })
          .size(10.5f)
          .padding(tk::Padding(6))
          .width(Length::fill())
          .style(input_style(p, p.text_soft.scale_alpha(ui::kSelectionAlpha)));
      if (secure) in.secure();
      return Element(in);
    };
    Element user = field(view_text(language, text_key::Username), d.username, false,
                         [](std::string t) { return msg::GitUsernameEdited(std::move(t)); });
    Element token = field(view_text(language, text_key::AccessTokenPassword), d.password, true,
                          [](std::string t) { return msg::GitTokenEdited(std::move(t)); });
    body.push(
        tk::container(tk::column({tk::row({label(view_text(language, text_key::HTTPSCredentials), 11, p.text),
                                           tk::horizontal_space(),
                                           label(view_text(language, text_key::UsedOnlyOperationNot), 9, p.faint)})
                                      .align_items(Align::Centre)
                                      .width(Length::fill()),
                                  tk::row({user, token}).spacing(6).width(Length::fill()),
                                  ui::text_button_wide(p, view_text(language, text_key::RetryWithCredentials), true,
                                                       M(msg::GitErrorRetryWithCredentials()))})
                          .spacing(6)
                          .width(Length::fill()))
            .padding(10)
            .width(Length::fill())
            .style(box(p.sunken, 8)));
  }
  auto repair = [&](UiTextKey title, std::string detail, UiTextKey action, Message m) {
    body.push(tk::container(tk::row({tk::column({label(view_text(language, title), 11, p.text),
                                                 mono(std::move(detail), 9, p.faint)})
                                         .spacing(2)
                                         .width(Length::fill()),
                                     ui::text_button_wide(p, view_text(language, action), true, M(std::move(m)))})
                                .spacing(8)
                                .align_items(Align::Centre)
                                .width(Length::fill()))
                  .padding(10)
                  .width(Length::fill())
                  .style(box(p.sunken, 8)));
  };
  if (offers_ssh(d))
    repair(text_key::SwitchSSH, ui::truncate_chars(*d.ssh_url, 46), text_key::SwitchAndRetry,
           msg::GitErrorSwitchToSsh());
  if (offers_upstream(d)) {
    repair(text_key::SetUpstream, fmt::format("{}/{}", d.remote.value_or("origin"), d.branch), text_key::SetAndRetry,
           msg::GitErrorSetUpstream());
  }
  if (d.status) body.push(wrapped(::veknative::git::redact_url_userinfo(d.status->render(language)), 9.5f, p.red));

  tk::Flex footer = tk::row().spacing(6).align_items(Align::Centre).width(Length::fill());
  footer.push(ui::bordered_button(p, view_text(language, text_key::OpenTerminal), M(msg::GitErrorOpenTerminal())));
  if (!help.commands.empty())
    footer.push(ui::bordered_button(p, view_text(language, text_key::CopyCommands), M(msg::GitErrorCopyCommands())));
  footer.push(tk::horizontal_space());
  if (d.busy) {
    footer.push(ui::spinner(p.text_soft, angle, 11));
    footer.push(label(view_text(language, text_key::RetryingGit), 10, p.faint));
  } else {
    footer.push(ui::bordered_button(p, view_text(language, text_key::Retry), M(msg::GitErrorRetry())));
    footer.push(ui::bordered_button(p, view_text(language, text_key::DiagnoseAgain), M(msg::GitErrorDiagnose())));
  }
  footer.push(ui::bordered_button(p, view_text(language, text_key::Close), M(msg::GitErrorClose())));

  // The body keeps clear of the scrollbar, which would otherwise lie over its right edge.
  Element scroll = tk::scrollable(tk::container(Element(body)).padding(tk::Padding(0, 14, 0, 0)).width(Length::fill()))
                       .height(Length::fixed(failure_body_height(window_height)))
                       .bar_width(10)
                       .scroller_width(10);
  tk::BoxStyle card = box(p.hover, 14);
  card.border.with(p.border, 1);
  card.shadow = tk::Shadow{tk::Color::black().scale_alpha(0.55f), {0, 14}, 36};
  // The parts touch the dividers between them unless each keeps a margin of its own.
  Element head = tk::container(title_row).padding(tk::Padding(0, 0, 12, 0)).width(Length::fill());
  Element middle = tk::container(scroll).padding(tk::Padding(12, 0)).width(Length::fill());
  Element foot = tk::container(Element(footer)).padding(tk::Padding(12, 0, 0, 0)).width(Length::fill());
  Element content =
      tk::container(tk::column({head, ui::divider_h(p), middle, ui::divider_h(p), foot}).width(Length::fill()))
          .width(Length::fixed(680))
          .padding(16)
          .style(card);
  return tk::mouse_area(content).on_press(M(msg::BackdropPressed()));
}

float branches_header_height(const GitSlice& state) {
  float h = state.new_branch_input_open ? 109 : 70;
  if (state.branch_delete_pending) h += 56;
  if (state.branch_notice || state.closed_failure) h += 27;
  if (state.push_unsummarised && !state.branch_op) h += 32;
  if (state.push_summary) {
    const std::string& t = *state.push_summary;
    float lines = 0;
    std::size_t start = 0;
    while (start < t.size()) {
      ++lines;
      std::size_t nl = t.find('\n', start);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    lines = std::max(lines, 1.0f);
    h += std::min(160.0f, std::max(56.0f, 22 * lines + 16)) + 32 + 40;
  }
  return h;
}

float branch_list_height(const GitSlice& state) {
  const std::size_t count = state.branch_list.size();
  return state.branch_error ? 100
         : count == 0       ? 64
                            : std::min(300.0f, std::max(32.0f, 32.0f * static_cast<float>(count) + 2));
}

bool failure_dialog_open(const GitSlice& state) { return state.git_failure_dialog.has_value(); }

// The failure dialog over the window's body while one is open.
std::optional<tk::Element> failure_layer(const GitSlice& git, const ViewFacts& app, const tk::Element& base) {
  if (!failure_dialog_open(git)) return std::nullopt;
  tk::Element card = view_failure_dialog(git, app.ui_language, ui::palette_for(app.appearance == 1),
                                         app.window_size.height, app.anim_phase);
  return root::modal_layer(base, ui::kScrimAlpha, msg::BackdropPressed(), std::move(card), ui::kModalMargin, false);
}

std::optional<tk::Element> view_branches_popover(const GitSlice& state, const ViewFacts& facts) {
  return view_branches(state, facts.ui_language, ui::palette_for(facts.appearance == 1), facts.anim_phase);
}
float branches_popover_height(const GitSlice& state, const ViewFacts&) {
  return branches_header_height(state) + branch_list_height(state);
}

}  // namespace veknative::app::git
