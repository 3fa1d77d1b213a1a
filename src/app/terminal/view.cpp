// The session's terminal pane (coloured output lines, a command line, interrupt and close) and the
// scheduled reminders panel.
#include <fmt/format.h>

#include "app/terminal/state.hpp"
#include "app/terminal/views.hpp"
#include "model/session_model.hpp"
#include "app/kit/view_parts.hpp"
#include "app/terminal/messages.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/terminal.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

// A text button with no fill of its own: the hover surface while hovered, corner radius 6.
tk::Element small_text_action(const ui::Palette& p, std::string label, float size, tk::Color colour, float padding,
                              tk::Msg message) {
  const tk::Color hover = p.hover;
  return tk::button(label_text(std::move(label), size, colour))
      .padding(padding)
      .style([hover, colour](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        if (s == tk::ButtonStatus::Hovered) st.background = hover;
        st.text_color = colour;
        st.border = tk::Border::rounded(6);
        return st;
      })
      .on_press(std::move(message));
}

constexpr std::uint8_t kPalette16[16][3] = {
    {0, 0, 0},       {204, 0, 0},     {78, 154, 6},   {196, 160, 0},   {52, 101, 164}, {117, 80, 123},
    {6, 152, 154},   {211, 215, 207}, {85, 87, 83},   {239, 41, 41},   {138, 226, 52}, {252, 233, 79},
    {114, 159, 207}, {173, 127, 168}, {52, 226, 226}, {238, 238, 236},
};

}  // namespace

tk::Color terminal_colour(std::uint8_t n, bool light) {
  if (n <= 15) {
    if (light && (n == 7 || n == 15)) return tk::Color::rgb8(60, 60, 60);
    return tk::Color::rgb8(kPalette16[n][0], kPalette16[n][1], kPalette16[n][2]);
  }
  if (n <= 231) {
    static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    const int k = n - 16;
    return tk::Color::rgb8(levels[k / 36], levels[(k / 6) % 6], levels[k % 6]);
  }
  const int grey = 8 + 10 * (n - 232);
  return tk::Color::rgb8(grey, grey, grey);
}

const TerminalPaneView* session_terminal_record(const TerminalView& app) {
  const auto& open = app.session_model.open_session;
  return open && open->terminal ? &*open->terminal : nullptr;
}

tk::Element session_terminal_pane(ui::UiLanguage language, const ui::Palette& p, bool light,
                                  const TerminalPaneView* terminal, const std::string& input) {
  tk::BoxStyle frame;
  frame.background = p.background;
  if (terminal == nullptr) {
    tk::Element waiting = tk::column({label_text(tx(language, text_key::Terminal), 13, p.text),
                                      label_text(tx(language, text_key::CreatingTerminal), 11, p.faint)})
                              .spacing(8)
                              .padding(10);
    return tk::container(waiting).width(Length::fill()).height(Length::fill()).style(frame);
  }

  const std::string title = ui::truncate_chars(fmt::format("{} · {}", terminal->label, terminal->detail), 60);
  tk::Element header =
      tk::row({label_text(title, 12, p.text), tk::horizontal_space(),
               label_text(fmt::format("{} B", terminal->bytes), 9.5f, p.faint),
               small_text_action(p, tx(language, text_key::Close), 10, p.faint, 2, tk::Msg(msg::TerminalPaneClose()))})
          .spacing(6)
          .align_items(tk::Align::Centre)
          .width(Length::fill());

  tk::Flex lines = tk::column().spacing(1).width(Length::fill());
  for (const auto& line : terminal->lines) {
    if (line.empty()) {
      lines.push(tk::text(" ").font(tk::Font::mono()).size(10).line_height(1.3f).color(p.text));
      continue;
    }
    tk::Flex spans = tk::row();
    for (const auto& span : line) {
      tk::Font font = tk::Font::mono();
      if (span.attributes & 1) font.weight = 700;
      spans.push(tk::text(span.text)
                     .font(font)
                     .size(10)
                     .line_height(1.3f)
                     .color(span.has_colour ? terminal_colour(span.colour_index, light) : p.text)
                     .wrapping(tk::Wrapping::None));
    }
    lines.push(spans);
  }
  tk::Element output = tk::scrollable(tk::container(lines).padding(6).width(Length::fill()))
                           .id("session-terminal-output")
                           .anchor_end()
                           .width(Length::fill())
                           .height(Length::fill());

  const tk::Color deep = p.sunken, border = p.border, text = p.text, faint = p.faint, accent = p.accent;
  tk::Element field = tk::text_input(tx(language, text_key::TypeCommand), input)
                          .id("session-terminal-input")
                          .padding(6)
                          .width(Length::fill())
                          .on_input([](std::string v) { return tk::Msg(msg::TerminalInputEdited(std::move(v))); })
                          .on_submit(tk::Msg(msg::TerminalInputSend()))
                          .style([=](const tk::Theme&, tk::InputStatus s) {
                            tk::InputStyle st;
                            st.background = deep;
                            st.border = tk::Border::rounded(6).with(tk::is_focused(s) ? accent : border, 1);
                            st.value = text;
                            st.placeholder = faint;
                            st.selection = accent.with_alpha(ui::kEditorSelectionAlpha);
                            st.icon = faint;
                            return st;
                          });
  tk::Element input_row =
      tk::row({field,
               small_text_action(p, tx(language, text_key::Send), 10.5f, p.text, 6, tk::Msg(msg::TerminalInputSend())),
               small_text_action(p, "^C", 10.5f, p.red, 6, tk::Msg(msg::TerminalInterrupt()))})
          .spacing(6)
          .align_items(tk::Align::Centre)
          .width(Length::fill());
  tk::Element status = label_text(
      fmt::format("cursor {}:{} · last ack {}", terminal->cursor_row, terminal->cursor_col, terminal->last_ack), 9,
      p.faint);

  tk::Element pane = tk::column({header, output, input_row, status})
                         .spacing(6)
                         .padding(8)
                         .width(Length::fill())
                         .height(Length::fill());
  return tk::container(pane).width(Length::fill()).height(Length::fill()).style(frame);
}

tk::Element view_session_terminal(const TerminalView& app, const ui::Palette& p) {
  return session_terminal_pane(app.ui_language, p, app.appearance == 1, session_terminal_record(app),
                               app.terminal.terminal_input);
}

tk::Element session_reminders_panel(const TerminalView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const std::vector<model::ScheduleItem> none;
  const auto& open = app.session_model.open_session;
  const auto& entries = open ? open->schedules : none;
  const std::uint64_t catalog = open ? open->schedule_catalog_size : 0;

  tk::Flex column = tk::column().spacing(4).padding(8).width(Length::fill());
  column.push(
      tk::row({label_text(tx(language, text_key::ScheduledReminders), 12, p.text),
               label_text(fmt::format("{} {} · catalog {}", entries.size(), tx(language, text_key::Rows), catalog), 10,
                          p.faint),
               tk::horizontal_space(),
               small_text_action(p, tx(language, text_key::Close), 10, p.faint, 2, tk::Msg(msg::SchedulesToggle()))})
          .spacing(8)
          .align_items(tk::Align::Centre)
          .width(Length::fill()));
  if (entries.empty()) column.push(label_text(tx(language, text_key::NoScheduledReminders), 10.5f, p.faint));
  for (std::size_t i = 0; i < entries.size() && i < 6; ++i) {
    const auto& e = entries[i];
    const std::string line =
        ui::truncate_chars(fmt::format("{} · {} · {} · {}", e.title, e.kind, e.scheduledAt, e.prompt), 110);
    column.push(tk::row({label_text(line, 10.5f, p.muted), tk::horizontal_space(),
                         small_text_action(p, tx(language, text_key::Delete), 9.5f, p.red, 2,
                                           tk::Msg(msg::ScheduleDelete(e.id)))})
                    .spacing(6)
                    .align_items(tk::Align::Centre)
                    .width(Length::fill()));
  }
  tk::BoxStyle style;
  style.background = p.background;
  style.border = tk::Border::rounded(10).with(p.border, 1);
  return tk::container(column).width(Length::fill()).style(style);
}

}  // namespace veknative::app
