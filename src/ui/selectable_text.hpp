// A block of styled text whose characters can be selected with the mouse and whose links can be
// clicked. The selection itself lives in the application: the block reports press, drag and
// release as selection events and gets the stored selection back on every frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/text/text.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/messages.hpp"

namespace veknative::ui {

struct LinkRange {
  std::size_t start = 0, end = 0;  // byte range of the block text, end exclusive
  std::string url;
};

struct BlockSelection {
  std::uint64_t id = 0;
  std::size_t start = 0, end = 0;  // either order
};

struct SelectableTextState : toolkit::State {
  std::vector<toolkit::Span> spans;  // the split spans while a selection applies, else empty
  std::shared_ptr<const toolkit::Paragraph> paragraph;
  std::optional<toolkit::Point> press_point;
  bool pressed = false;
  bool moved = false;
};

namespace detail {
struct SelectableTextW;
}

class SelectableText {
 public:
  SelectableText(std::uint64_t id, std::string text, std::vector<toolkit::Span> spans);
  SelectableText& link_ranges(std::vector<LinkRange> links);
  SelectableText& selection(std::optional<BlockSelection> s);
  SelectableText& font(toolkit::Font f);
  SelectableText& size(float px);
  SelectableText& line_height(float factor);
  SelectableText& width(toolkit::Length l);
  SelectableText& wrapping(toolkit::Wrapping w);
  SelectableText& color(toolkit::Color c);
  SelectableText& highlight_color(toolkit::Color c);
  SelectableText& on_select(std::function<toolkit::Msg(SelectionEvent)> f);
  SelectableText& on_link(std::function<toolkit::Msg(std::string)> f);
  operator toolkit::Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::SelectableTextW> w_;
};

namespace detail {
struct SelectableLinesW;
}

// A long block of selectable text (a long code block) that holds what it shows: its text once,
// shared with whoever holds it, and with its place in the tree where each run of its lines starts
// (found once for its text, not again for each block made of it) and, at the width it was last
// laid out at, each run's top (from its height estimated from its lines, shaped once the run is
// drawn or pointed at). A
// run's spans are made and shaped only while it is drawn or pointed at (the paragraph engine keeps
// those in view from frame to frame and lets go of them once nothing draws them). Its look,
// selection and events are those of `SelectableText` over the same text.
class SelectableLines {
 public:
  // A block of more lines than this is shown as one (a shorter one as a `SelectableText`).
  static constexpr std::size_t kLongLines = 200;
  // Appends the styled spans of one line (without its line feed) to `out`.
  using LineSpans = std::function<void(std::string_view line, std::vector<toolkit::Span>& out)>;
  // The first `length` bytes of `text`, its lines ended by line feeds, each shown in the spans
  // `line_spans` gives it and the line feeds in `feed`.
  SelectableLines(std::uint64_t id, vek::wire::SharedText text, std::size_t length, LineSpans line_spans,
                  toolkit::Color feed);
  SelectableLines& selection(std::optional<BlockSelection> s);
  SelectableLines& size(float px);
  SelectableLines& line_height(float factor);
  SelectableLines& width(toolkit::Length l);
  SelectableLines& wrapping(toolkit::Wrapping w);
  SelectableLines& highlight_color(toolkit::Color c);
  SelectableLines& on_select(std::function<toolkit::Msg(SelectionEvent)> f);
  operator toolkit::Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::SelectableLinesW> w_;
};

// Whether `text` has more lines than `SelectableLines::kLongLines`.
bool is_long_text(std::string_view text);

// The spans of a block with the selected byte range [lo, hi) given a solid highlight.
std::vector<toolkit::Span> split_selection(const std::vector<toolkit::Span>& spans, std::size_t lo, std::size_t hi,
                                           toolkit::Color highlight);

// How many runs of lines the long blocks have shaped for their heights, since the program started.
std::size_t measured_line_runs();

// The usual callbacks: the selection message and the link message.
std::function<toolkit::Msg(SelectionEvent)> select_text_message();
std::function<toolkit::Msg(std::string)> open_link_message();

}  // namespace veknative::ui
