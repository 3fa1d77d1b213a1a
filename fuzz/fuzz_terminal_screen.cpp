// Host terminal output of any bytes fed into the character grid: the first bytes choose the grid
// size and how the rest is cut into chunks; every reading of the grid runs on the result.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/terminal_screen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veknative::terminal;
  if (size < 4) return 0;
  const std::size_t cols = data[0] % 120, rows = data[1] % 60, chunk = 1 + data[2] % 64;
  const bool resize_midway = data[3] & 1;
  std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  TerminalScreen screen = terminal_screen_new(cols, rows);
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    terminal_feed(screen, text.substr(at, chunk));
    if (resize_midway && at == 0) terminal_resize(screen, rows + 1, cols + 1);
  }
  (void)terminal_screen_lines(screen);
  (void)terminal_row_texts(screen);
  (void)terminal_screen_runs(screen);
  return 0;
}
