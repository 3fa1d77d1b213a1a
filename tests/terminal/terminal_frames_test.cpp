// A watched terminal follows its frames: what each kind of frame changes, and that a mistyped key
// is skipped while the rest of the frame still applies.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "terminal/terminal_frames.hpp"

namespace veknative::terminal {
namespace {

using nlohmann::json;

// A watched terminal of 10 × 3 cells titled "old", state "idle", writable, showing "abc".
TerminalViewState watched() {
  TerminalViewState v;
  v.title = "old";
  v.state = "idle";
  v.screen = terminal_screen_new(10, 3);
  v.cols = 10;
  v.rows = 3;
  v.writable = true;
  terminal_feed(v.screen, "abc");
  return v;
}

TEST(TerminalFrames, AWatchedTerminalFollowsItsFrames) {
  struct Case {
    const char* what;
    json frame;
    std::string title, state;
    std::uint64_t cols, rows;
    std::size_t screen_cols, screen_rows;
    bool writable;
    std::string lines;
  };
  const Case cases[] = {
      {"no type", json{{"info", {{"title", "t"}}}}, "old", "idle", 10, 3, 10, 3, true, "abc"},
      {"a numeric type", json{{"type", 3}, {"data", "x"}}, "old", "idle", 10, 3, 10, 3, true, "abc"},
      {"state without info", json{{"type", "state"}, {"writable", false}}, "old", "idle", 10, 3, 10, 3, true, "abc"},
      {"state with a title only", json{{"type", "state"}, {"info", {{"title", "t"}}}}, "t", "idle", 10, 3, 10, 3, true, "abc"},
      {"state neither resizes nor locks",
       json{{"type", "state"}, {"info", {{"state", "running"}, {"cols", 40}, {"rows", 5}}}, {"writable", false}},
       "old", "running", 10, 3, 10, 3, true, "abc"},
      {"output", json{{"type", "output"}, {"data", "\r\nde"}}, "old", "idle", 10, 3, 10, 3, true, "abc\nde"},
      {"output without text", json{{"type", "output"}, {"data", 5}}, "old", "idle", 10, 3, 10, 3, true, "abc"},
      {"snapshot", json{{"type", "snapshot"}, {"info", {{"cols", 100}, {"rows", 30}, {"title", "t"}, {"state", "s"}}},
                        {"writable", false}, {"screen", "\r\nxy"}},
       "t", "s", 100, 30, 100, 30, false, "abc\nxy"},
      {"snapshot with a fractional width",
       json{{"type", "snapshot"}, {"info", {{"cols", 100.0}, {"rows", 30}, {"title", "t"}, {"state", "s"}}}, {"writable", false},
            {"screen", "!"}},
       "t", "s", 10, 3, 10, 3, false, "abc!"},
      {"snapshot of size 0", json{{"type", "snapshot"}, {"info", {{"cols", 0}, {"rows", 0}}}}, "old", "idle", 0, 0, 1, 1, true, "a"},
      {"snapshot without writable", json{{"type", "snapshot"}, {"screen", "\x1b[2J"}}, "old", "idle", 10, 3, 10, 3, true, ""},
      {"ack", json{{"type", "ack"}, {"sequence", 4}}, "old", "idle", 10, 3, 10, 3, true, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalViewState v = watched();
    apply_terminal_frame_json(v, c.frame);
    EXPECT_EQ(v.title, c.title);
    EXPECT_EQ(v.state, c.state);
    EXPECT_EQ(v.cols, c.cols);
    EXPECT_EQ(v.rows, c.rows);
    EXPECT_EQ(v.screen.cols, c.screen_cols);
    EXPECT_EQ(v.screen.rows, c.screen_rows);
    EXPECT_EQ(v.writable, c.writable);
    EXPECT_EQ(terminal_screen_lines(v.screen), c.lines);
  }
}

// The feed keeps nothing between frames: a control sequence split over two outputs is lost, and
// the rest of it prints as text.
TEST(TerminalFrames, OutputsDoNotJoinASplitSequence) {
  TerminalViewState v = watched();
  apply_terminal_frame_json(v, json{{"type", "output"}, {"data", "\x1b[3"}});
  apply_terminal_frame_json(v, json{{"type", "output"}, {"data", "1mz"}});
  EXPECT_EQ(terminal_screen_lines(v.screen), "abc1mz");
}

}  // namespace
}  // namespace veknative::terminal
