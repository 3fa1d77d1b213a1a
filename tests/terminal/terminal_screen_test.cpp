// The terminal screen: what feeding output text does to the grid, its cursor and its runs.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "terminal/terminal_screen.hpp"

namespace veknative::terminal {

void PrintTo(const TerminalRun& r, std::ostream* os) {
  *os << "{\"" << r.text << "\" fg=" << (r.foreground_set ? std::to_string(r.foreground) : "-") << (r.bold ? " bold" : "") << "}";
}
void PrintTo(const TerminalCell& c, std::ostream* os) {
  *os << "{U+" << std::hex << static_cast<std::uint32_t>(c.character) << std::dec << " fg="
      << (c.foreground_set ? std::to_string(c.foreground) : "-") << (c.bold ? " bold" : "") << "}";
}

namespace {

const std::string kEsc = "\x1b";
const std::string kCsi = "\x1b[";

TerminalScreen fed(std::size_t cols, std::size_t rows, const std::vector<std::string>& chunks) {
  TerminalScreen s = terminal_screen_new(cols, rows);
  for (const auto& c : chunks) terminal_feed(s, c);
  return s;
}

struct FeedCase {
  const char* name;
  std::size_t cols, rows;
  std::vector<std::string> chunks;
  std::string lines;
  std::size_t row, col;
  bool pending_wrap = false;
};

TEST(TerminalScreen, FeedTable) {
  const std::vector<FeedCase> cases = {
      {"fills the last column and waits", 3, 2, {"abc"}, "abc", 0, 2, true},
      {"wraps on the next character", 3, 2, {"abcd"}, "abc\nd", 1, 1},
      {"line feed clears the wrap, keeps the column", 3, 2, {"abc\nd"}, "abc\n  d", 1, 2, true},
      {"carriage return and line feed", 10, 3, {"a\r\nb"}, "a\nb", 1, 1},
      {"line feed alone keeps the column", 10, 3, {"a\nb"}, "a\n b", 1, 2},
      {"tab to the next multiple of 8", 80, 2, {"12345\t"}, "12345", 0, 8},
      {"tab stops at the last column", 6, 2, {"12345\tx"}, "12345x", 0, 5, true},
      {"backspace overwrites, not below 0", 10, 1, {"ab\bc\b\b\b\bd"}, "dc", 0, 1},
      {"NUL, BEL, other C0, DEL and C1 are ignored", 10, 1, {std::string("a\0\a\x0b\x0c\x7f", 6) + "\xC2\x9B" + "b"}, "ab", 0, 2},
      {"cursor position", 80, 24, {kCsi + "5;10Hx"}, "\n\n\n\n         x", 4, 10},
      {"home without parameters", 80, 24, {"abc", kCsi + "Hz"}, "zbc", 0, 1},
      {"home with zeros", 80, 24, {"abc", kCsi + "0;0Hz"}, "zbc", 0, 1},
      {"position clamps to the screen", 80, 24, {kCsi + "99;999H"}, "", 23, 79},
      {"up, down, forward, back", 10, 5, {kCsi + "3B" + kCsi + "4C" + kCsi + "A" + kCsi + "2D" + "x"}, "\n\n  x", 2, 3},
      {"moves clamp at the edges", 10, 5, {kCsi + "9A" + kCsi + "99B" + kCsi + "99C" + kCsi + "D"}, "", 4, 8},
      {"column and row absolute", 10, 5, {kCsi + "4G" + kCsi + "3dx"}, "\n\n   x", 2, 4},
      {"a move clears pending wrap", 3, 2, {"abc" + kCsi + "Cd"}, "abd", 0, 2, true},
      {"erase below", 5, 3, {"abcde\r\nfghij\r\nklmno", kCsi + "2;3H" + kCsi + "J"}, "abcde\nfg", 1, 2},
      {"erase modes 1 and 3 do nothing", 5, 3, {"abc\r\ndef", kCsi + "1;2H" + kCsi + "1J" + kCsi + "3J"}, "abc\ndef", 0, 1},
      {"private erase all", 5, 3, {"abc\r\ndef", kCsi + "?2J"}, "", 1, 3},
      {"erase to line end", 5, 2, {"abcde", kCsi + "1;3H" + kCsi + "K"}, "ab", 0, 2},
      {"erase the whole line", 5, 2, {"abc\r\ndef", kCsi + "2K"}, "abc", 1, 3},
      {"erase keeps pending wrap", 3, 2, {"abc" + kCsi + "Kd"}, "ab\nd", 1, 1},
      {"scrolls off the top", 5, 3, {"1\r\n2\r\n3\r\n4"}, "2\n3\n4", 2, 1},
      {"a sequence cut at the chunk end is dropped", 10, 1, {"x" + kCsi + "3", "1my"}, "x1my", 0, 4},
      {"ESC at the chunk end", 10, 1, {"x" + kEsc, "[31my"}, "x[31my", 0, 6},
      {"OSC title ended by BEL", 10, 1, {kEsc + "]0;title\aok"}, "ok", 0, 2},
      {"OSC ended by ESC backslash", 10, 1, {kEsc + "]0;title" + kEsc + "\\ok"}, "ok", 0, 2},
      {"OSC ended by ESC then ordinary text", 10, 1, {kEsc + "]0;t" + kEsc + "[31m"}, "[31m", 0, 4},
      {"OSC ended by ESC then a new sequence", 10, 1, {kEsc + "]0;t" + kEsc + kEsc + "[2Cx"}, "  x", 0, 3},
      {"an unterminated OSC stops the chunk", 10, 1, {"a" + kEsc + "]0;never ends", "b"}, "ab", 0, 2},
      {"two-character escape drops both", 10, 1, {kEsc + "(B" + kEsc + "7x"}, "Bx", 0, 2},
      {"junk inside a sequence is skipped", 10, 1, {kCsi + "\x01 \"2\x7f" + "Cx"}, "  x", 0, 3},
      {"huge and malformed parameters read as 0", 10, 2, {kCsi + "99999999999999999999999B" + kCsi + "+2Cx" + kCsi + "1:2Gy"}, "\ny x", 1, 1},
      {"Chinese text takes one cell per character", 10, 1, {"中文ok"}, "中文ok", 0, 4},
      {"a character split across chunks reads as replacements", 10, 1, {"a\xE4\xB8", "\xAD" "b"}, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b", 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalScreen s = fed(c.cols, c.rows, c.chunks);
    EXPECT_EQ(terminal_screen_lines(s), c.lines);
    EXPECT_EQ(s.cursor_row, c.row);
    EXPECT_EQ(s.cursor_col, c.col);
    EXPECT_EQ(s.pending_wrap, c.pending_wrap);
    ASSERT_EQ(s.grid.size(), s.rows);
    for (const auto& row : s.grid) ASSERT_EQ(row.size(), s.cols);
  }
}

struct RunCase {
  const char* name;
  std::string text;
  std::vector<TerminalRun> runs;  // of row 0
};

TEST(TerminalScreen, RenditionTable) {
  auto plain = [](std::string t) { return TerminalRun{std::move(t), false, 0, false}; };
  auto fg = [](std::string t, std::uint8_t i, bool bold = false) { return TerminalRun{std::move(t), true, i, bold}; };
  auto bold = [](std::string t) { return TerminalRun{std::move(t), false, 0, true}; };
  const std::vector<RunCase> cases = {
      {"colour then reset", kCsi + "31mx" + kCsi + "0my", {fg("x", 1), plain("y")}},
      {"bold and colour together", kCsi + "1;31mx", {fg("x", 1, true)}},
      {"bright colours", kCsi + "92mx" + kCsi + "97my", {fg("x", 10), fg("y", 15)}},
      {"default foreground and bold off", kCsi + "1;31m" + kCsi + "39mx" + kCsi + "22my", {bold("x"), plain("y")}},
      {"256 colours", kCsi + "38;5;196mx", {fg("x", 196)}},
      {"256 colours modulo 256", kCsi + "38;5;300mx", {fg("x", 44)}},
      {"direct colour, nearest white", kCsi + "38;2;250;250;250mx", {fg("x", 7)}},
      {"direct colour, black", kCsi + "38;2;0;0;0mx", {fg("x", 0)}},
      {"direct colour far above 255", kCsi + "38;2;18446744073709551615;0;0mx", {fg("x", 3)}},
      {"colon form reads as 0 and resets", kCsi + "1;31m" + kCsi + "38:5:196mx", {plain("x")}},
      {"empty rendition resets", kCsi + "1;31m" + kCsi + "mx", {plain("x")}},
      {"38;5 without N consumes only 38", kCsi + "31m" + kCsi + "38;5mx", {fg("x", 1)}},
      {"38;2 short of a component consumes only 38, then 2 and 1 act alone", kCsi + "38;2;1mx", {bold("x")}},
      {"background 48;5;1 turns bold on", kCsi + "48;5;1mx", {bold("x")}},
      {"background 48;2;0;0;0 resets", kCsi + "1;31m" + kCsi + "48;2;0;0;0mx", {plain("x")}},
      {"an unset foreground compares no index", "a" + kCsi + "31m" + kCsi + "39mb", {plain("ab")}},
      {"equal runs join, trailing blanks go", "ab  " + kCsi + "31mc" + kCsi + "0m  ", {plain("ab  "), fg("c", 1)}},
      {"coloured trailing spaces are dropped", "a" + kCsi + "31m   ", {plain("a")}},
      {"the last run kept loses its trailing space", kCsi + "31ma " + kCsi + "0m  ", {fg("a", 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalScreen s = fed(20, 2, {c.text});
    const auto runs = terminal_screen_runs(s);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], c.runs);
    EXPECT_TRUE(runs[1].empty());
  }
}

TEST(TerminalScreen, NewScreensAndReaders) {
  const TerminalScreen tiny = terminal_screen_new(0, 0);
  EXPECT_EQ(tiny.cols, 1u);
  EXPECT_EQ(tiny.rows, 1u);
  EXPECT_EQ(terminal_screen_lines(tiny), "");
  EXPECT_EQ(terminal_row_texts(tiny), std::vector<std::string>{""});
  EXPECT_EQ(terminal_screen_runs(tiny), std::vector<std::vector<TerminalRun>>(1));

  // Row texts keep every row; lines drop the trailing empty ones; a full-width space is trimmed.
  const TerminalScreen s = fed(6, 4, {"a \xE3\x80\x80\r\n\r\nb"});
  EXPECT_EQ(terminal_row_texts(s), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(terminal_screen_lines(s), "a\n\nb");

  // A size from the Host never asks for an unbounded grid.
  const TerminalScreen huge = terminal_screen_new(1'000'000'000'000ull, 3);
  EXPECT_EQ(huge.cols, kMaxTerminalSide);
  EXPECT_EQ(huge.grid.at(0).size(), kMaxTerminalSide);
}

TEST(TerminalScreen, ResizeKeepsTheSharedCorner) {
  TerminalScreen s = terminal_screen_new(80, 24);
  terminal_feed(s, kCsi + "31m");
  for (int r = 0; r < 24; ++r) terminal_feed(s, kCsi + std::to_string(r + 1) + ";1H" + std::string(80, static_cast<char>('A' + r % 26)));
  ASSERT_EQ(s.cursor_row, 23u);
  ASSERT_TRUE(s.pending_wrap);
  TerminalScreen same = s;
  terminal_resize(same, 80, 24);
  EXPECT_TRUE(same.pending_wrap);
  EXPECT_EQ(same.grid, s.grid);

  terminal_resize(s, 40, 10);
  EXPECT_EQ(s.cols, 40u);
  EXPECT_EQ(s.rows, 10u);
  EXPECT_EQ(s.cursor_row, 9u);
  EXPECT_EQ(s.cursor_col, 39u);
  EXPECT_FALSE(s.pending_wrap);
  EXPECT_TRUE(s.current_foreground_set);
  const auto rows = terminal_row_texts(s);
  EXPECT_EQ(rows.front(), std::string(40, 'A'));
  EXPECT_EQ(rows.back(), std::string(40, 'J'));
  EXPECT_EQ(s.grid[0][0], (TerminalCell{U'A', true, 1, false}));

  terminal_resize(s, 50, 12);  // growing adds blank cells
  EXPECT_EQ(terminal_row_texts(s)[0], std::string(40, 'A'));
  EXPECT_EQ(s.grid[11][49], TerminalCell{});
  terminal_resize(s, 0, 0);
  EXPECT_EQ(terminal_screen_lines(s), "A");
}

// Arbitrary bytes, escape-heavy, never break the grid's shape or put the cursor outside it.
TEST(TerminalScreen, GarbageIsConsumed) {
  std::mt19937 random(20240611);
  const std::string alphabet("\x1b[];?!>0123456789:+mHJKABCDGdf\a\b\t\n\r\\ax\xE4\xB8\xAD\xC2\x9B\xFF");
  for (int round = 0; round < 400; ++round) {
    TerminalScreen s = terminal_screen_new(1 + random() % 12, 1 + random() % 6);
    for (int chunk = 0; chunk < 4; ++chunk) {
      std::string text;
      const int n = static_cast<int>(random() % 60);
      for (int i = 0; i < n; ++i) text.push_back(alphabet[random() % alphabet.size()]);
      terminal_feed(s, text);
      ASSERT_EQ(s.grid.size(), s.rows);
      for (const auto& row : s.grid) ASSERT_EQ(row.size(), s.cols);
      ASSERT_LT(s.cursor_row, s.rows);
      ASSERT_LT(s.cursor_col, s.cols);
    }
    (void)terminal_screen_runs(s);
  }
}

}  // namespace
}  // namespace veknative::terminal
