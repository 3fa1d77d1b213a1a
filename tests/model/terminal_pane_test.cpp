// The open session's terminal: the pane folded from the terminal's frames and events, and the
// coloured lines, cursor and counters it offers the terminal pane.
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/session_model.hpp"

namespace veknative::model {

void PrintTo(const TerminalSpan& s, std::ostream* os) {
  *os << "{\"" << s.text << "\" " << (s.has_colour ? std::to_string(s.colour_index) : "-") << " " << int(s.attributes) << "}";
}

namespace {

namespace ev = protocol::ev;
using nlohmann::json;

struct FrameCase {
  const char* name;
  std::vector<json> frames;  // applied in order to a fresh 10 x 3 pane titled "bash"
  std::function<void(const TerminalPane&)> check;
};

TEST(TerminalPaneFrames, Table) {
  const std::vector<FrameCase> cases = {
      {"a frame without a string type changes nothing",
       {json{{"data", "x"}}, json{{"type", 3}, {"data", "x"}}, json::array({1}), json("output")},
       [](const TerminalPane& p) {
         EXPECT_EQ(p.bytes, 0u);
         EXPECT_EQ(p.lines, std::vector<TerminalLine>(1));
       }},
      {"output is fed and counted in bytes",
       {json{{"type", "output"}, {"data", "ab\r\n\x1b[1;31mé"}}, json{{"type", "output"}, {"data", 5}}},
       [](const TerminalPane& p) {
         EXPECT_EQ(p.bytes, 13u);
         ASSERT_EQ(p.lines.size(), 2u);
         EXPECT_EQ(p.lines[0], (TerminalLine{{"ab", false, 0, 0}}));
         EXPECT_EQ(p.lines[1], (TerminalLine{{"é", true, 1, kTerminalBold}}));
         EXPECT_EQ(p.cursor_row, 1u);
         EXPECT_EQ(p.cursor_col, 1u);
       }},
      {"lines reach down to the cursor, not below",
       {json{{"type", "output"}, {"data", "$ \r\n\r\n"}}},
       [](const TerminalPane& p) {
         EXPECT_EQ(p.lines, (std::vector<TerminalLine>{{{"$", false, 0, 0}}, {}, {}}));
         EXPECT_EQ(p.cursor_row, 2u);
       }},
      {"ack records the sequence; a negative or fractional one is ignored",
       {json{{"type", "ack"}, {"sequence", 4}}, json{{"type", "ack"}, {"sequence", -1}},
        json{{"type", "ack"}, {"sequence", 7.5}}},
       [](const TerminalPane& p) { EXPECT_EQ(p.last_ack, 4u); }},
      {"state: title, state, size and writable",
       {json{{"type", "state"}, {"info", {{"title", "zsh"}, {"state", "exited"}, {"cols", 20}, {"rows", 4}}}, {"writable", false}}},
       [](const TerminalPane& p) {
         EXPECT_EQ(p.label, "zsh");
         EXPECT_EQ(p.detail, "exited");
         EXPECT_EQ(p.screen.cols, 20u);
         EXPECT_EQ(p.screen.rows, 4u);
         EXPECT_FALSE(p.writable);
       }},
      {"state without info still takes writable",
       {json{{"type", "state"}, {"writable", false}}},
       [](const TerminalPane& p) {
         EXPECT_FALSE(p.writable);
         EXPECT_EQ(p.detail, "running");
       }},
      {"state with only a title keeps the state; a fractional size does not resize",
       {json{{"type", "state"}, {"info", {{"title", "sh"}, {"cols", 100.0}, {"rows", 30}}}, {"writable", "no"}}},
       [](const TerminalPane& p) {
         EXPECT_EQ(p.label, "sh");
         EXPECT_EQ(p.detail, "running");
         EXPECT_EQ(p.screen.cols, 10u);
         EXPECT_TRUE(p.writable);
       }},
      {"snapshot resizes, then feeds its screen on top",
       {json{{"type", "output"}, {"data", "old"}},
        json{{"type", "snapshot"}, {"info", {{"cols", 4}, {"rows", 2}, {"state", "running"}}}, {"screen", "\x1b[2;1Hnew"}}},
       [](const TerminalPane& p) {
         EXPECT_EQ(p.screen.cols, 4u);
         EXPECT_EQ(terminal::terminal_screen_lines(p.screen), "old\nnew");
         EXPECT_EQ(p.bytes, 3u + 9u);
       }},
      {"snapshot with a negative size still feeds its screen",
       {json{{"type", "snapshot"}, {"info", {{"cols", 4}, {"rows", -2}}}, {"screen", "xyz"}, {"writable", false}}},
       [](const TerminalPane& p) {
         EXPECT_EQ(p.screen.cols, 10u);
         EXPECT_EQ(terminal::terminal_screen_lines(p.screen), "xyz");
         EXPECT_FALSE(p.writable);
       }},
      {"a size of 0 gives a one-cell screen",
       {json{{"type", "state"}, {"info", {{"cols", 0}, {"rows", 0}}}}, json{{"type", "output"}, {"data", "ab"}}},
       [](const TerminalPane& p) {
         EXPECT_EQ(p.screen.cols, 1u);
         EXPECT_EQ(p.lines, (std::vector<TerminalLine>{{{"b", false, 0, 0}}}));
       }},
      {"two outputs that split a sequence do not join it",
       {json{{"type", "output"}, {"data", "a\x1b[3"}}, json{{"type", "output"}, {"data", "1mb"}}},
       [](const TerminalPane& p) { EXPECT_EQ(p.lines.at(0), (TerminalLine{{"a1mb", false, 0, 0}})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalPane pane = terminal_pane_open("t1", "bash", 10, 3);
    for (const auto& f : c.frames) terminal_pane_apply_frame(pane, f);
    c.check(pane);
  }
}

TEST(TerminalPaneFold, BelongsToTheOpenSession) {
  SessionModel m;
  // No session open: only the status line.
  apply_host_event(m, ev::TerminalOpened{"t0", "bash", 80, 24});
  EXPECT_EQ(m.status_note, (StatusNote{Note::TerminalAttached}));
  EXPECT_EQ(m.revision, 1u);

  SessionTranscript t;
  t.session_id = "s1";
  m.open_session = std::move(t);
  apply_host_event(m, ev::TerminalFrame{json{{"type", "output"}, {"data", "lost"}}});  // no pane yet
  apply_host_event(m, ev::TerminalOpened{"t1", "bash", 80, 24});
  ASSERT_TRUE(m.open_session->terminal);
  const TerminalPane& pane = *m.open_session->terminal;
  EXPECT_EQ(pane.id, "t1");
  EXPECT_EQ(pane.detail, "running");
  EXPECT_TRUE(pane.writable);
  EXPECT_EQ(pane.screen.cols, 80u);
  EXPECT_EQ(pane.screen.rows, 24u);

  apply_host_event(m, ev::TerminalFrame{json{{"type", "output"}, {"data", "\x1b[32mok\x1b[0m\r\n$ "}}});
  apply_host_event(m, ev::TerminalFrame{json{{"type", "ack"}, {"sequence", 2}}});
  EXPECT_EQ(m.open_session->terminal->lines,
            (std::vector<TerminalLine>{{{"ok", true, 2, 0}}, {{"$", false, 0, 0}}}));
  EXPECT_EQ(m.open_session->terminal->cursor_col, 2u);
  EXPECT_EQ(m.open_session->terminal->bytes, 15u);
  EXPECT_EQ(m.open_session->terminal->last_ack, 2u);

  // Closed by the Host: the pane stays, read-only, with its output.
  apply_host_event(m, ev::TerminalClosed{});
  EXPECT_EQ(m.status_note, (StatusNote{Note::TerminalDetached}));
  ASSERT_TRUE(m.open_session->terminal);
  EXPECT_EQ(m.open_session->terminal->detail, "closed");
  EXPECT_FALSE(m.open_session->terminal->writable);
  EXPECT_EQ(m.open_session->terminal->lines.size(), 2u);

  // A new terminal replaces it; the pane goes with the session.
  apply_host_event(m, ev::TerminalOpened{"t2", "zsh", 0, 0});
  EXPECT_EQ(m.open_session->terminal->id, "t2");
  EXPECT_EQ(m.open_session->terminal->screen.cols, 1u);
  EXPECT_EQ(m.open_session->terminal->lines, std::vector<TerminalLine>(1));
  set_selected_session(m, "s2");
  EXPECT_FALSE(m.open_session);
}

}  // namespace
}  // namespace veknative::model
