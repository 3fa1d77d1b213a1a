#include "model/terminal_pane.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "terminal/terminal_frames.hpp"

namespace veknative::model {

namespace {

std::size_t as_size(std::uint64_t v) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::size_t>::max()));
}

void refresh(TerminalPane& pane) {
  const auto runs = terminal::terminal_screen_runs(pane.screen);
  std::size_t shown = pane.screen.cursor_row + 1;
  for (std::size_t r = runs.size(); r > shown; --r) {
    if (!runs[r - 1].empty()) {
      shown = r;
      break;
    }
  }
  pane.lines.clear();
  pane.lines.reserve(shown);
  for (std::size_t r = 0; r < shown; ++r) {
    TerminalLine line;
    line.reserve(runs[r].size());
    for (const auto& run : runs[r])
      line.push_back(TerminalSpan{run.text, run.foreground_set, run.foreground,
                                  static_cast<std::uint8_t>(run.bold ? kTerminalBold : 0)});
    pane.lines.push_back(std::move(line));
  }
  pane.cursor_row = pane.screen.cursor_row;
  pane.cursor_col = pane.screen.cursor_col;
}

void feed(TerminalPane& pane, const std::string& text) {
  terminal::terminal_feed(pane.screen, text);
  pane.bytes += text.size();
}

}  // namespace

TerminalPane terminal_pane_open(std::string id, std::string title, std::uint64_t cols, std::uint64_t rows) {
  TerminalPane pane;
  pane.id = std::move(id);
  pane.label = std::move(title);
  pane.detail = "running";
  pane.screen = terminal::terminal_screen_new(as_size(cols), as_size(rows));
  refresh(pane);
  return pane;
}

void terminal_pane_apply_frame(TerminalPane& pane, const nlohmann::json& frame) {
  const terminal::TerminalFrameFields f = terminal::read_terminal_frame(frame);
  if (!f.type) return;
  const std::string& type = *f.type;
  if (type == "ack") {
    if (f.sequence) pane.last_ack = *f.sequence;
    return;
  }
  if (type == "state" || type == "snapshot") {
    if (f.has_info) {
      if (f.cols && f.rows) terminal::terminal_resize(pane.screen, as_size(*f.cols), as_size(*f.rows));
      if (f.title) pane.label = *f.title;
      if (f.state) pane.detail = *f.state;
    }
    if (f.writable) pane.writable = *f.writable;
    if (type == "snapshot" && f.screen) feed(pane, *f.screen);
  } else if (type == "output") {
    if (!f.data) return;
    feed(pane, *f.data);
  } else {
    return;
  }
  refresh(pane);
}

void terminal_pane_close(TerminalPane& pane) {
  pane.detail = "closed";
  pane.writable = false;
}

}  // namespace veknative::model
