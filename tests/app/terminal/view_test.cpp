// The session's terminal from the Host's events to the pane: the record the session model keeps,
// the commands the pane's controls send, and the pane drawn from the record.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/sessions/views.hpp"
#include "app/terminal/views.hpp"
#include "app/window/views.hpp"
#include "app/terminal/messages.hpp"
#include "app/terminal/state.hpp"
#include "session_view_probe.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::app {
namespace {

namespace cmd = protocol::cmd;
namespace ev = protocol::ev;
using nlohmann::json;
using testing::Harness;
using Names = std::vector<std::string>;

// A connected App with session "s1" open.
struct TerminalConnected {
  TerminalConnected() : h(testing::quiet_options()) {
    h.tick();
    h.inject(testing::connected());
    h.tick();
    testing::open_session(h.app());
    h.tick();  // the features follow the selection
    h.take_commands();
  }
  App& app() { return h.app(); }
  const model::TerminalPane* record() { return session_terminal_record(h.app()); }
  Harness h;
};

// Whether some pixel of the picture's top half (the output, above the input row's red "^C") is
// within `tolerance` of the colour on every channel.
bool has_colour(const QImage& image, int r, int g, int b, int tolerance = 24) {
  for (int y = 0; y < image.height() / 2; ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance && std::abs(c.blue() - b) <= tolerance)
        return true;
    }
  return false;
}

const std::string kOutput = "\x1b]0;bash\a\x1b[1;32mbuild\x1b[0m  src\r\n\x1b[91merror:\x1b[0m missing\r\n$ ";

TEST(SessionTerminal, RecordFollowsTheHostAndThePaneDrawsIt) {
  testing::offscreen_gui();
  TerminalConnected s;
  App& a = s.app();
  s.h.deliver(msg::TerminalPaneToggle());
  auto sent = s.h.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<cmd::OpenTerminal>(sent[0]).agent_id, "s1");
  EXPECT_EQ(session_view_plan(a).body, SessionBody::Terminal);
  EXPECT_EQ(s.record(), nullptr);  // "creating terminal…" until the Host reports it

  s.h.inject(ev::TerminalOpened{"t1", "bash", 100, 30});
  s.h.tick();
  ASSERT_NE(s.record(), nullptr);
  EXPECT_EQ(a.terminal.terminal_id, "t1");
  // The size follows the window; the Host answers with the new size in a state frame.
  cmd::ResizeTerminal resize;
  for (const auto& c : s.h.take_commands())
    if (auto* r = std::get_if<cmd::ResizeTerminal>(&c)) resize = *r;
  ASSERT_GT(resize.cols, 0);
  s.h.inject(ev::TerminalFrame{json{{"type", "state"},
                                    {"info", {{"state", "running"}, {"title", "bash"}, {"cols", resize.cols}, {"rows", resize.rows}}},
                                    {"writable", true}}});
  s.h.inject(ev::TerminalFrame{json{{"type", "output"}, {"data", kOutput}}});
  s.h.inject(ev::TerminalFrame{json{{"type", "ack"}, {"sequence", 1}}});
  s.h.tick();

  const model::TerminalPane& t = *s.record();
  EXPECT_EQ(t.screen.cols, resize.cols);
  EXPECT_EQ(t.screen.rows, resize.rows);
  EXPECT_EQ(t.label, "bash");
  EXPECT_EQ(t.detail, "running");
  EXPECT_EQ(t.bytes, kOutput.size());
  EXPECT_EQ(t.last_ack, 1u);
  EXPECT_EQ(t.cursor_row, 2u);
  EXPECT_EQ(t.cursor_col, 2u);
  const std::vector<model::TerminalLine> lines = {
      {{"build", true, 2, model::kTerminalBold}, {"  src", false, 0, 0}},
      {{"error:", true, 9, 0}, {" missing", false, 0, 0}},
      {{"$", false, 0, 0}}};
  EXPECT_EQ(t.lines, lines);

  // The pane: one row per line, one text per span; Send and ^C publish their messages.
  const auto& p = ui::palette_for(false);
  testing::ElementProbe probe(session_terminal_pane(ui::UiLanguage::English, p, false, &t, "ls"), {900, 400});
  const auto& pane = probe.layout().children.at(0);
  ASSERT_EQ(pane.children.size(), 4u);  // header, output, input row, status line
  const auto* column = &pane.children.at(1);
  while (column->children.size() == 1) column = &column->children.at(0);
  ASSERT_EQ(column->children.size(), lines.size());
  EXPECT_EQ(column->children.at(0).children.size(), 2u);
  EXPECT_EQ(column->children.at(2).children.size(), 1u);
  const auto& input_row = pane.children.at(2);
  auto centre = [&](const toolkit::Node& n) {
    return toolkit::Point{pane.pos.x + input_row.pos.x + n.pos.x + n.size.width / 2,
                          pane.pos.y + input_row.pos.y + n.pos.y + n.size.height / 2};
  };
  // Both points before the first press: a press re-lays the probe out, which ends the nodes above.
  const toolkit::Point send_at = centre(input_row.children.at(1)), interrupt_at = centre(input_row.children.at(2));
  auto pressed = probe.press(send_at);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].kind(), kind::TerminalInputSend);
  pressed = probe.press(interrupt_at);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].kind(), kind::TerminalInterrupt);

  // The session view passes the record on: the bright red of "error:" is drawn.
  a.appearance = 0;
  const QImage picture = testing::save_artefact(view_session(a), {1100, 700}, 0, "session_terminal_output");
  EXPECT_TRUE(has_colour(picture, 239, 41, 41));

  // Typing and sending reach the Host client as terminal input.
  s.h.deliver(msg::TerminalInputEdited("ls"));
  s.h.deliver(msg::TerminalInputSend());
  s.h.deliver(msg::TerminalInputSend());
  s.h.deliver(msg::TerminalInterrupt());
  sent = s.h.take_commands();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(std::get<cmd::WriteTerminal>(sent[0]).data, "ls\r");
  EXPECT_EQ(std::get<cmd::WriteTerminal>(sent[1]).data, "\r");  // an empty line still sends the return
  EXPECT_EQ(std::get<cmd::WriteTerminal>(sent[2]).data, "\x03");
}

TEST(SessionTerminal, ClosedPaneStaysAndAnotherSessionGetsItsOwnTerminal) {
  TerminalConnected s;
  App& a = s.app();
  s.h.deliver(msg::TerminalPaneToggle());
  s.h.inject(ev::TerminalOpened{"t1", "bash", 100, 30});
  s.h.inject(ev::TerminalFrame{json{{"type", "output"}, {"data", "done\r\n"}}});
  s.h.tick();
  s.h.take_commands();

  // The Host ends the terminal: its output stays readable, marked closed.
  s.h.inject(ev::TerminalClosed{});
  s.h.tick();
  ASSERT_NE(s.record(), nullptr);
  EXPECT_EQ(s.record()->detail, "closed");
  EXPECT_FALSE(s.record()->writable);
  EXPECT_EQ(s.record()->lines.at(0), (model::TerminalLine{{"done", false, 0, 0}}));
  EXPECT_FALSE(a.terminal.terminal_id);
  s.h.deliver(msg::TerminalPaneToggle());
  s.h.deliver(msg::TerminalPaneToggle());  // reopened: a new terminal is asked for
  EXPECT_EQ(s.h.take_command_names(), Names{"OpenTerminal"});

  // A terminal attached for s1 is not the terminal of s2.
  s.h.inject(ev::TerminalOpened{"t2", "bash", 100, 30});
  s.h.tick();
  s.h.deliver(msg::TerminalPaneToggle());
  s.h.take_commands();
  testing::open_session(a, "s2");
  s.h.tick();  // the features follow the selection
  s.h.take_commands();
  EXPECT_EQ(s.record(), nullptr);
  s.h.deliver(msg::TerminalPaneToggle());
  {
    auto sent = s.h.take_commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<cmd::OpenTerminal>(sent[0]).agent_id, "s2");
  }
}

}  // namespace
}  // namespace veknative::app
