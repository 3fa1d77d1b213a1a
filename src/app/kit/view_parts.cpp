// The view kit's building blocks: layers, card frames and the side panes' markdown.
#include "app/kit/view_parts.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "app/core/ui_prefs.hpp"
#include "app/core/window_messages.hpp"
#include "app/core/window_payloads.hpp"
#include "app/kit/popover.hpp"
#include "app/kit/selection.hpp"
#include "model/tool_text.hpp"
#include "toolkit/widgets/focus.hpp"
#include "ui/icons.hpp"
#include "ui/markdown.hpp"
#include "ui/messages.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/terminal.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/text_keys/update.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;

namespace root {

tk::Msg M(Message message) { return tk::Msg(std::move(message)); }

std::string T(ui::UiLanguage language, ui::UiTextKey key) { return std::string(ui::ui_text(language, key)); }

tk::Element nothing() { return tk::space(Length::fixed(0), Length::fixed(0)); }

float clamp_offset(float preferred, float limit, float floor) { return std::max(std::min(preferred, limit), floor); }

tk::Element backdrop(tk::Color color, Message on_press) {
  tk::BoxStyle s;
  s.background = color;
  tk::Element fill =
      tk::container(tk::space(Length::fill(), Length::fill())).width(Length::fill()).height(Length::fill()).style(s);
  return tk::mouse_area(fill).on_press(M(std::move(on_press)));
}

tk::Element modal_layer(tk::Element base, float alpha, Message backdrop_press, tk::Element card, float padding,
                        bool swallow) {
  tk::Element content =
      swallow ? tk::Element(tk::mouse_area(std::move(card)).on_press(M(msg::BackdropPressed()))) : std::move(card);
  // Tab moves between the dialog's own fields, never to the window's under it.
  tk::Element frame = tk::container(tk::focus_scope(std::move(content)))
                          .width(Length::fill())
                          .height(Length::fill())
                          .padding(padding)
                          .center();
  return tk::stack({std::move(base), backdrop(tk::Color::black().with_alpha(alpha), std::move(backdrop_press)), frame})
      .width(Length::fill())
      .height(Length::fill());
}

tk::Element anchored_popover_layer(tk::Element base, Message close, tk::Element popover, float left, float top) {
  tk::Element placed = tk::column({tk::space(Length::fixed(0), Length::fixed(top)),
                                   tk::row({tk::space(Length::fixed(left), Length::fixed(0)), std::move(popover)})});
  return tk::stack({std::move(base), backdrop(tk::Color::transparent(), std::move(close)), placed})
      .width(Length::fill())
      .height(Length::fill());
}

tk::Element framed_card(const ui::Palette& p, tk::Element content, float width, std::optional<float> height,
                        bool swallow, float radius) {
  tk::Element card = tk::container(std::move(content))
                         .width(Length::fixed(width))
                         .height(height ? Length::fixed(*height) : Length::shrink())
                         .clip()
                         .style(views::popover_card_style(p, radius));
  if (!swallow) return card;
  return tk::mouse_area(card).on_press(M(msg::BackdropPressed()));
}

tk::BoxStyle dialog_card_style(const ui::Palette& p, bool shadow) {
  tk::BoxStyle s;
  s.background = p.surface;
  s.border = tk::Border::rounded(ui::kDialogRadius);
  s.border.color = p.border;
  s.border.width = 1;
  if (shadow) s.shadow = ui::drop_shadow(ui::kCardShadow);
  return s;
}

tk::Element dialog_card(const ui::Palette& p, tk::Element column, float width, bool shadow) {
  return tk::container(std::move(column))
      .width(Length::fixed(width))
      .padding(tk::Padding(18, 20))
      .style(dialog_card_style(p, shadow));
}

tk::Element vspace(float h) { return tk::space(Length::fixed(0), Length::fixed(h)); }

tk::Element wrapped_text(std::string text, float size, tk::Color c) {
  return tk::text(std::move(text)).size(size).color(c).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph);
}

// The markdown widgets publish their own messages; the main window answers them as its own.
tk::Msg markdown_message(tk::Msg m) {
  if (auto* link = m.get<ui::OpenLinkMsg>()) return tk::Msg(msg::LinkOpen(link->url));
  if (auto* code = m.get<ui::OpenCodeReaderMsg>()) return tk::Msg(msg::CodeReaderOpen(CodeDoc{code->lang, code->code}));
  if (auto* copy = m.get<ui::CopyCodeMsg>()) return tk::Msg(msg::CodeCopy(copy->code));
  if (auto* select = m.get<ui::SelectTextMsg>()) return selection_message(select->event);
  return m;
}

tk::Element map_markdown_messages(tk::Element element) { return element.map(markdown_message); }

}  // namespace root

std::pair<std::size_t, std::size_t> selection_offsets(const TextSelection& selection) {
  auto at = [](double v) { return v > 0 && std::isfinite(v) ? static_cast<std::size_t>(v) : std::size_t{0}; };
  return {at(selection.start), at(selection.current)};
}

std::optional<ui::BlockSelection> selection_for(const ViewFacts& app, std::uint64_t id) {
  if (!app.text_selection || app.text_selection->id != id) return std::nullopt;
  const auto [anchor, cursor] = selection_offsets(*app.text_selection);
  return ui::BlockSelection{id, anchor, cursor};
}

tk::Msg selection_message(ui::SelectionEvent event) {
  if (auto* s = std::get_if<ui::SelectionEvent::Start>(&event.value))
    return tk::Msg(msg::PointerGrab({true, 0, 0, s->id, static_cast<double>(s->offset), s->text}));
  if (auto* x = std::get_if<ui::SelectionEvent::Extend>(&event.value))
    return tk::Msg(msg::PointerGrab({false, 0, 0, x->id, static_cast<double>(x->offset), {}}));
  return {};
}

void add_selection(const ViewFacts& app, ui::MarkdownContext& context) {
  if (!app.text_selection) return;
  const auto [anchor, cursor] = selection_offsets(*app.text_selection);
  context.selection = ui::TextSelection{app.text_selection->id, anchor, cursor};
}

namespace {

tk::Element side_markdown(const ViewFacts& app, std::string_view markdown, ui::UiLanguage language,
                          const ui::Palette& p, ui::MarkdownBlockCache* cache, std::uint64_t key,
                          ui::InlineLook inlines) {
  const float s = app.prefs.font_size;
  ui::MarkdownSettings settings;
  settings.text_size = s;
  settings.heading_sizes = {s + 7, s + 3, s + 1.5f, s, s, s};
  settings.code_size = s - 2;
  settings.spacing = 8;
  settings.inlines = inlines;
  ui::MarkdownContext context;
  add_selection(app, context);
  ui::MarkdownViewer viewer;
  viewer.palette = p;
  viewer.language = language;
  viewer.key = key;
  viewer.app = &context;
  return root::map_markdown_messages(ui::markdown_view(markdown, settings, viewer, cache));
}

}  // namespace

// A markdown text drawn in a side pane at the interface's font size.
tk::Element pane_markdown(const ViewFacts& app, std::string_view markdown, ui::UiLanguage language,
                          const ui::Palette& p, ui::MarkdownBlockCache* cache, std::uint64_t key) {
  return side_markdown(app, markdown, language, p, cache, key, ui::InlineLook::Transcript);
}

tk::Element pane_markdown(const ViewFacts& app, std::string_view markdown, ui::UiLanguage language,
                          const ui::Palette& p, ui::InlineLook inlines) {
  return side_markdown(app, markdown, language, p, nullptr, 0, inlines);
}

std::string tx(ui::UiLanguage language, ui::UiTextKey key) { return std::string(ui::ui_text(language, key)); }

tk::Element label_text(std::string content, float size, tk::Color colour) {
  return tk::text(std::move(content)).size(size).line_height(1.3f).color(colour).wrapping(tk::Wrapping::None);
}

tk::Element header_bar(const ui::Palette& p, tk::Elements content) {
  tk::Element row = tk::row(std::move(content))
                        .spacing(10)
                        .padding(tk::Padding(0, 18, 0, 20))
                        .width(Length::fill())
                        .height(Length::fixed(52))
                        .align_items(tk::Align::Centre);
  tk::BoxStyle rule;
  rule.background = p.divider;
  tk::Element divider = tk::container(tk::space(Length::fill(), Length::fixed(1)))
                            .width(Length::fill())
                            .height(Length::fixed(1))
                            .style(rule);
  return tk::column({row, divider}).width(Length::fill());
}

std::string pairing_countdown(std::chrono::milliseconds remaining) {
  const long long s = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(remaining).count());
  return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

std::string labelled_text(ui::UiLanguage language, ui::UiTextKey label, std::string_view detail) {
  return ui::ui_text_fill(language, ui::text_key::LabelDetail,
                          {{"label", std::string(ui::ui_text(language, label))}, {"detail", std::string(detail)}});
}

std::string job_status_text(std::string_view status, ui::UiLanguage language) {
  namespace text_key = ui::text_key;
  static constexpr std::pair<std::string_view, ui::UiTextKey> kWords[] = {
      {"running", text_key::RunningKit},        {"exited", text_key::JobExited},
      {"finished", text_key::JobFinished},      {"succeeded", text_key::JobSucceeded},
      {"completed", text_key::CompletedInline}, {"failed", text_key::FailedKit},
      {"killed", text_key::JobKilled},          {"cancelled", text_key::Cancelled},
      {"stopped", text_key::Stopped},
  };
  for (const auto& [word, key] : kWords)
    if (word == status) return std::string(ui::ui_text(language, key));
  return std::string(status);
}

namespace {
constexpr std::string_view kMarkPrefix = "mark:";
}  // namespace

tk::Element marked(std::string name, tk::Element e) {
  std::string id(kMarkPrefix);
  id += name;
  return tk::measured(std::move(id), std::move(e));
}

std::optional<tk::Rect> mark_bounds(const tk::LayoutQuery& layout, std::string_view name) {
  std::string id(kMarkPrefix);
  id += name;
  return layout.find(id);
}

std::optional<std::string_view> mark_name(std::string_view laid_out_id) {
  if (!laid_out_id.starts_with(kMarkPrefix)) return std::nullopt;
  return laid_out_id.substr(kMarkPrefix.size());
}

tk::Element item_action_button(const ui::Palette& p, ui::IconKind icon, std::string tooltip,
                               std::optional<Message> message) {
  const bool enabled = message.has_value();
  tk::Color c = p.faint;
  if (!enabled) c = c.with_alpha(0.35f);
  const ui::Palette pal = p;
  tk::Button b = tk::button(tk::container(ui::icon(icon, 13, c)).center().width(Length::fill()).height(Length::fill()));
  b.width(Length::fixed(22)).height(Length::fixed(22)).padding(0).style([pal](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle st;
    if (s == tk::ButtonStatus::Hovered) st.background = pal.hover.with_alpha(0.95f);
    st.text_color = pal.muted;
    st.border = tk::Border::rounded(5);
    return st;
  });
  if (message) b.on_press(root::M(std::move(*message)));
  tk::BoxStyle tip;
  tip.background = p.hover;
  tip.border = tk::Border::rounded(ui::kPanelRadius).with(p.border, 1);
  tip.shadow = ui::drop_shadow(ui::kTooltipShadow);
  tk::Element content =
      tk::container(tk::text(std::move(tooltip)).size(10).line_height(1.3f).color(p.muted)).max_width(260).padding(5);
  return tk::tooltip(b, content, tk::TooltipPosition::Top).gap(6).padding(0).style([tip](const tk::Theme&) {
    return tip;
  });
}

std::string tool_display_label(ui::UiLanguage language, std::string_view name) {
  constexpr std::pair<std::string_view, ui::UiTextKey> kKeys[] = {
      {"Terminal command", ui::text_key::TerminalCommand},
      {"Read file", ui::text_key::ReadFile},
      {"Edit file", ui::text_key::EditFile},
      {"Write file", ui::text_key::WriteFile},
      {"Read image", ui::text_key::ReadImage},
      {"Update todos", ui::text_key::UpdateTodos},
      {"Search", ui::text_key::Search},
      {"Find files", ui::text_key::FindFiles},
      {"Fetch URL", ui::text_key::FetchURL},
      {"Web search", ui::text_key::WebSearch},
      {"Present files", ui::text_key::PresentFiles},
      {"Plan document", ui::text_key::PlanDocument},
      {"Background job output", ui::text_key::BackgroundJobOutput},
      {"Background jobs", ui::text_key::BackgroundJobsTool},
      {"Cancel background job", ui::text_key::CancelBackgroundJob}};
  const std::string_view display = model::tool_display_name(name);
  for (const auto& [d, k] : kKeys)
    if (d == display) return std::string(ui::ui_text(language, k));
  return std::string(ui::ui_text(language, ui::text_key::ToolCall));
}

}  // namespace veknative::app
