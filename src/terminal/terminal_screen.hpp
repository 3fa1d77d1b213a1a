// A fixed grid of character cells fed with a terminal's output text, so that the terminal can be
// drawn as a page of coloured text. The feed understands a small set of control functions
// (carriage return, line feed, backspace, tab, cursor movement, erasing in line and display,
// foreground colour and bold) and consumes every other escape sequence without effect. Rows that
// scroll off the top are discarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veknative::terminal {

struct TerminalCell {
  char32_t character = U' ';
  bool foreground_set = false;  // false: the default foreground
  std::uint8_t foreground = 0;  // palette index, meaningful only when foreground_set
  bool bold = false;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// A run of equally styled characters of one row.
struct TerminalRun {
  std::string text;  // UTF-8, at least one character
  bool foreground_set = false;
  std::uint8_t foreground = 0;
  bool bold = false;
  friend bool operator==(const TerminalRun&, const TerminalRun&) = default;
};

// Palette indices: 0-7 the standard colours, 8-15 the bright ones, and any index of the common
// 256-colour palette for SGR 38;5;N. Direct colours (38;2;R;G;B) store the nearest of eight
// reference colours (0-7).
struct TerminalScreen {
  std::vector<std::vector<TerminalCell>> grid = {std::vector<TerminalCell>(1)};  // rows x cols, row 0 on top
  std::size_t cols = 1;
  std::size_t rows = 1;
  std::size_t cursor_row = 0;
  std::size_t cursor_col = 0;
  bool current_foreground_set = false;
  std::uint8_t current_foreground = 0;
  bool current_bold = false;
  // A character has just been written into the last column: the next printable character
  // first moves to the start of the next line.
  bool pending_wrap = false;
};

// The largest width and height a screen takes; larger sizes are taken as this, so that a size
// from the Host never asks for an unbounded grid.
inline constexpr std::size_t kMaxTerminalSide = 1000;

// A blank screen; a 0 for either size is taken as 1.
TerminalScreen terminal_screen_new(std::size_t cols, std::size_t rows);

// Feeds one chunk of output (UTF-8; a malformed byte reads as U+FFFD). No parser state is kept
// between calls: an escape sequence cut off at the end of a chunk is dropped, and its rest is
// ordinary text at the start of the next chunk.
void terminal_feed(TerminalScreen& screen, std::string_view text);

// Keeps the cells of the rectangle both sizes share (from the top left); a 0 is taken as 1.
void terminal_resize(TerminalScreen& screen, std::size_t cols, std::size_t rows);

// Every row with trailing white space removed, trailing empty rows dropped, joined by "\n".
std::string terminal_screen_lines(const TerminalScreen& screen);

// One text per row, trailing white space removed; no row is dropped.
std::vector<std::string> terminal_row_texts(const TerminalScreen& screen);

// One list of runs per row; trailing blank runs are dropped and the last run kept loses its
// trailing white space, so a blank row has no runs.
std::vector<std::vector<TerminalRun>> terminal_screen_runs(const TerminalScreen& screen);

}  // namespace veknative::terminal
