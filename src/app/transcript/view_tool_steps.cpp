// A group of tool calls: its header (the calls' count and state) and, open, a line for each call
// (its error's first line beneath) or the call's own card where it was opened.
#include <string>

#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/tool_facts.hpp"
#include "app/transcript/views.hpp"
#include "model/tool_text.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/texts.hpp"

namespace veknative::app::transcript {

namespace {

using tk::Align;
using tk::Length;
using ui::IconKind;
namespace text_key = ui::text_key;

}  // namespace

tk::Element view_tool_steps(const TranscriptView& app, const model::ToolStepGroup& group, const Items& items,
                            bool expanded) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  const tk::ButtonStyleFn hover = tool_header_button(p);
  tk::Color state_colour = group.failed > 0 ? p.red : group.live ? p.amber : p.faint;
  std::string state = group.failed > 0
                          ? ui::ui_text_fill(language, text_key::CountFailed, {{"count", std::to_string(group.failed)}})
                      : group.live ? std::string(ui::ui_text(language, text_key::RunningGroup))
                                   : std::string(ui::ui_text(language, text_key::DoneInline));
  tk::Element head =
      tk::row(
          {ui::icon(expanded ? IconKind::ChevronDown : IconKind::ChevronRight, 12, p.faint),
           ui::icon(IconKind::Sparkle, 12, state_colour),
           tool_label(std::string(ui::ui_text(language, text_key::DeepAnalysis)), 11.5f, p.muted),
           tk::horizontal_space(),
           tool_label(ui::ui_text_fill(language, text_key::CountCalls, {{"count", std::to_string(group.items.size())}}),
                      10, p.faint),
           tool_label(" · ", 10, p.faint), tool_label(state, 10, state_colour)})
          .spacing(7)
          .align_items(Align::Centre)
          .width(Length::fill());
  tk::Element header = tk::button(tk::container(head)
                                      .width(Length::fill())
                                      .height(Length::fixed(30))
                                      .padding(tk::Padding(0, 8))
                                      .align_y(Align::Centre))
                           .padding(0)
                           .width(Length::fill())
                           .on_press(to_msg(msg::ToolGroupExpandSet({group.key, !expanded})))
                           .style(hover);
  tk::Flex block = tk::column({header}).spacing(0).width(Length::fill());
  if (expanded) {
    tk::Flex list = tk::column().spacing(4).width(Length::fill());
    const std::size_t n = group.items.size();
    std::size_t from = 0;
    if (group.live && n > 7) {
      from = n - 7;
      list.push(tk::container(tk::row({tool_label(ui::ui_text_fill(language, text_key::CountEarlierCalls,
                                                                   {{"count", std::to_string(n - 7)}}),
                                                  9, p.faint)})
                                  .align_items(Align::Centre))
                    .width(Length::fill())
                    .height(Length::fixed(16)));
    }
    for (std::size_t k = from; k < n; ++k) {
      const std::size_t r = group.items[k];
      if (r >= items.size()) continue;
      const auto* call = items[r].tool();
      if (!call) continue;
      if (!group.live && call->output && app.transcript.expanded_tool_steps.count(call->call_id)) {
        list.push(view_tool_card(app, call->name, call->arguments, call->output, call->call_id));
        continue;
      }
      tk::Color c = !call->output ? p.amber : call->output->is_error ? p.red : p.green;
      std::string st(ui::ui_text(language, !call->output            ? text_key::RunningTool
                                           : call->output->is_error ? text_key::FailedInline
                                                                    : text_key::CompletedInline));
      tk::Element line =
          tk::row({ui::icon(tool_icon_kind(call->name), 11, c),
                   tool_label(model::truncate_chars(tool_display_label(language, call->name), 24), 10.5f, p.muted),
                   tk::text(facts_cache(app).step_line(call->call_id, call->name, call->arguments))
                       .size(9.5f)
                       .line_height(1.3f)
                       .font(tk::Font::mono())
                       .color(p.faint)
                       .wrapping(tk::Wrapping::None),
                   tk::horizontal_space(), tool_label(st, 9, c)})
              .spacing(7)
              .align_items(Align::Centre)
              .width(Length::fill());
      tk::Flex cells =
          tk::column(
              {tk::container(line).width(Length::fill()).height(Length::fixed(22)).align_y(Align::Centre).clip()})
              .spacing(0)
              .width(Length::fill());
      bool error_line = false;
      if (call->output && call->output->is_error) {
        if (const std::string& piece = facts_cache(app).first_line(call->call_id, call->name, call->output->text);
            !piece.empty()) {
          cells.push(tk::container(tool_label(model::truncate_chars(piece, 150), 9, p.red))
                         .width(Length::fill())
                         .height(Length::fixed(14))
                         .padding(tk::Padding(0, 0, 0, 18))
                         .clip());
          error_line = true;
        }
      }
      tk::Element step = tk::container(cells)
                             .width(Length::fill())
                             .height(Length::fixed(error_line ? 36.f : 22.f))
                             .padding(tk::Padding(0, 6));
      if (call->output)
        step = tk::button(step)
                   .padding(0)
                   .width(Length::fill())
                   .on_press(to_msg(msg::ToolStepExpandToggle(call->call_id)))
                   .style(hover);
      list.push(step);
    }
    block.push(tk::container(list).width(Length::fill()).padding(8));
  }
  return tk::container(block).width(Length::fill());
}

}  // namespace veknative::app::transcript
