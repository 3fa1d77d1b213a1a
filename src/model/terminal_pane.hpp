// The open session's terminal as the terminal pane shows it: the Host terminal's screen, folded
// from the terminal's frames, and the coloured lines, cursor and counters read from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "terminal/terminal_screen.hpp"

namespace veknative::model {

// One run of equally styled text of a terminal line.
struct TerminalSpan {
  std::string text;
  bool has_colour = false;        // the run has its own foreground colour
  std::uint8_t colour_index = 0;  // xterm 256-colour numbering; read only with has_colour
  std::uint8_t attributes = 0;    // bit 0: bold
  friend bool operator==(const TerminalSpan&, const TerminalSpan&) = default;
};
// An empty line is a line without spans.
using TerminalLine = std::vector<TerminalSpan>;

inline constexpr std::uint8_t kTerminalBold = 1;

struct TerminalPane {
  std::string id;      // the Host terminal's id
  std::string label;   // the terminal's title
  std::string detail;  // "running" when opened, "closed" once closed, or the state the Host reports
  terminal::TerminalScreen screen;
  bool writable = true;
  std::uint64_t bytes = 0;     // bytes of output fed to the screen
  std::uint64_t last_ack = 0;  // the last input sequence the Host acknowledged
  // Read from the screen after every change: the rows down to the last one that holds text or
  // the cursor, and the cursor position.
  std::vector<TerminalLine> lines;
  std::uint64_t cursor_row = 0, cursor_col = 0;
};

// A new pane of a blank cols x rows screen, "running" and writable.
TerminalPane terminal_pane_open(std::string id, std::string title, std::uint64_t cols, std::uint64_t rows);
// Applies one frame of the terminal's stream; frames and keys that do not fit change nothing.
void terminal_pane_apply_frame(TerminalPane& pane, const nlohmann::json& frame);
// The Host closed the terminal: "closed" and read-only; the screen stays.
void terminal_pane_close(TerminalPane& pane);

}  // namespace veknative::model
