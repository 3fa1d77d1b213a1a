#include "ui/selectable_text.hpp"

#include "ui/estimated_runs.hpp"

#include <algorithm>
#include <cmath>

namespace veknative::ui {

using namespace veknative::toolkit;

namespace detail {

// What the selectable blocks share: the text, its selection and look, and the press, drag and
// release that select it; each finds the offset under a point in its own layout.
struct SelectableW : Widget {
  std::uint64_t id = 0;
  vek::wire::SharedText text;
  std::size_t length = 0;  // of `text`, the bytes shown
  std::vector<LinkRange> links;
  std::optional<BlockSelection> selection;
  std::optional<Font> font;
  float size = 13;
  float line_height = 1.5f;
  Length w = fill();
  Wrapping wrap = Wrapping::Word;
  std::optional<Color> color;
  Color highlight{0.35f, 0.55f, 0.95f, 0.35f};
  std::function<Msg(SelectionEvent)> on_select;
  std::function<Msg(std::string)> on_link;

  Length width() const override { return w; }
  std::shared_ptr<State> make_state() const override { return std::make_shared<SelectableTextState>(); }

  // The byte offset at `p` (from the block's corner), before the end of a line when past it.
  virtual std::optional<std::size_t> hit(const Tree& tree, Point p, float box_width) const = 0;
  virtual float text_height(const Tree& tree) const = 0;

  // The selected byte range while the application's selection is this block's and not empty.
  std::pair<std::size_t, std::size_t> applied_range() const {
    if (!selection || selection->id != id || selection->start == selection->end) return {0, 0};
    return {std::min(selection->start, selection->end), std::max(selection->start, selection->end)};
  }

  ParagraphSpec spec_of(std::vector<Span> spans, float max_width) const {
    ParagraphSpec spec;
    spec.spans = std::move(spans);
    spec.size = size;
    spec.line_height = line_height;
    spec.font = font.value_or(Font{});
    spec.wrapping = wrap;
    spec.max_width = max_width;
    return spec;
  }

  std::size_t offset_at(const Tree& tree, Point p, float box_width) const {
    if (p.y < 0) return 0;
    if (p.y > text_height(tree)) return length;
    std::size_t off;
    if (auto at = hit(tree, p, box_width))
      off = std::min(*at, length);
    else
      off = p.x < 0 ? 0 : length;
    while (off < length && off > 0 && (static_cast<unsigned char>(text.data()[off]) & 0xC0) == 0x80) --off;
    return off;
  }

  CursorShape mouse_interaction(const Tree& tree, const Node& node, Point origin,
                                std::optional<Point> cursor) const override {
    Rect r = node.rect(origin);
    if (!cursor || !r.contains(*cursor)) return CursorShape::Default;
    if (links.empty()) return CursorShape::Text;
    std::size_t off = offset_at(tree, *cursor - r.position(), r.width);
    for (const auto& l : links)
      if (l.start <= off && off < l.end) return CursorShape::Pointer;
    return CursorShape::Text;
  }

  Status on_event(Tree& tree, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    auto& st = tree.as<SelectableTextState>();
    if (std::holds_alternative<ev::WindowUnfocused>(e)) {
      st.pressed = false;
      return Status::Ignored;
    }
    if (!on_select) return Status::Ignored;
    Rect r = node.rect(origin);
    bool over = ctx.cursor && r.contains(*ctx.cursor);
    auto send_selection = [&](SelectionEvent ev) { ctx.publish(on_select(std::move(ev))); };
    if (auto* b = std::get_if<ev::ButtonPressed>(&e); b && b->button == MouseButton::Left && over) {
      st.pressed = true;
      st.moved = false;
      st.press_point = *ctx.cursor - r.position();
      send_selection({SelectionEvent::Start{id, offset_at(tree, *st.press_point, r.width), text}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (std::holds_alternative<ev::CursorMoved>(e) && st.pressed && ctx.cursor) {
      Point p = *ctx.cursor - r.position();
      if (st.press_point && std::hypot(p.x - st.press_point->x, p.y - st.press_point->y) > 3) st.moved = true;
      send_selection({SelectionEvent::Extend{id, offset_at(tree, p, r.width)}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (auto* b = std::get_if<ev::ButtonReleased>(&e); b && b->button == MouseButton::Left && st.pressed) {
      bool click = !st.moved;
      st.pressed = false;
      st.moved = false;
      st.press_point.reset();
      if (over) {
        Point p = *ctx.cursor - r.position();
        std::size_t off = offset_at(tree, p, r.width);
        send_selection({SelectionEvent::Extend{id, off}});
        if (click && on_link) {
          for (const auto& l : links)
            if (l.start <= off && off < l.end) {
              ctx.publish(on_link(l.url));
              break;
            }
        }
      }
      send_selection({SelectionEvent::End{}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    return Status::Ignored;
  }
};

struct SelectableTextW final : SelectableW {
  std::vector<Span> spans;

  // The last shaping of this widget; a widget reused across frames (cached markdown blocks)
  // shapes again only when the width or the applied selection changes.
  std::shared_ptr<const Paragraph> memo;
  float memo_width = -1;
  std::pair<std::size_t, std::size_t> memo_range{0, 0};

  Node layout(Tree& tree, const Limits& limits) override {
    auto& st = tree.as<SelectableTextState>();
    const auto range = applied_range();
    const bool applies = range.first != range.second;
    Limits l = limits.width(w);
    float max_width = wrap == Wrapping::None ? kInfinity : l.max.width;
    if (!memo || memo_width != max_width || memo_range != range) {
      ParagraphSpec spec =
          spec_of(applies ? split_selection(spans, range.first, range.second, highlight) : spans, max_width);
      memo = Paragraph::layout(spec);
      memo_width = max_width;
      memo_range = range;
      if (applies)
        st.spans = std::move(spec.spans);
      else
        st.spans.clear();
    }
    st.paragraph = memo;
    return {{}, l.resolve(w, shrink(), st.paragraph->min_bounds()), {}};
  }

  float text_height(const Tree& tree) const override {
    const auto& st = tree.as<SelectableTextState>();
    return st.paragraph ? st.paragraph->min_bounds().height : 0;
  }
  std::optional<std::size_t> hit(const Tree& tree, Point p, float box_width) const override {
    const auto& st = tree.as<SelectableTextState>();
    return st.paragraph ? st.paragraph->hit_test(p, box_width) : std::nullopt;
  }

  void draw(const Tree& tree, const Node& node, Point origin, DrawContext& ctx) const override {
    const auto& st = tree.as<SelectableTextState>();
    Rect r = node.rect(origin);
    if (!st.paragraph || !r.intersects(ctx.viewport)) return;
    ctx.renderer.push_clip(ctx.viewport);
    ctx.renderer.draw_paragraph(*st.paragraph, r.position(), color.value_or(ctx.text_color), r.width, Align::Start);
    ctx.renderer.pop_clip();
  }
};

// Lines in runs of this many: each run is one paragraph, made when it is drawn or pointed at.
constexpr std::size_t kRunLines = 32;

std::size_t runs_measured = 0;

// What a long block knows of its text's runs: where each starts and, at one width, each run's
// height, shaped once the run was drawn or pointed at and estimated until then, and the tops those
// heights add up to. Kept with the block's place in the tree, so a block made again for the next
// frame keeps what it learnt and finds its runs only when its text is another.
struct SelectableLinesState final : SelectableTextState {
  std::uint64_t id = 0;
  std::size_t length = 0;
  std::vector<std::size_t> starts;  // each run's first byte, then `length` + 1
  float width = -1;
  EstimatedRuns runs;
  float widest = 0;
  float laid_out = 0;  // the height the last layout gave the block
};

struct SelectableLinesW final : SelectableW {
  SelectableLines::LineSpans line_spans;
  Color feed;

  std::shared_ptr<State> make_state() const override { return std::make_shared<SelectableLinesState>(); }

  static std::size_t runs(const SelectableLinesState& m) { return m.starts.size() - 1; }
  // What shaping a run for its size needs: its spans without their colours, neighbours that then
  // look alike joined, a line feed joined to the span before it (it draws nothing, and its line's
  // box is as high as the text's size and line height make it). Fewer spans shape faster.
  static std::vector<Span> measured(std::vector<Span> spans) {
    std::vector<Span> out;
    out.reserve(spans.size());
    for (Span& s : spans) {
      s.color.reset();
      if (!out.empty()) {
        Span& last = out.back();
        const bool alike = s.size == last.size && s.line_height == last.line_height && s.font == last.font &&
                           s.underline == last.underline && s.strikethrough == last.strikethrough;
        if (alike || s.text == "\n") {
          last.text += s.text;
          continue;
        }
      }
      out.push_back(std::move(s));
    }
    return out;
  }
  // Run `k`'s spans, the selection's part of it highlighted.
  std::vector<Span> run_spans(const SelectableLinesState& m, std::size_t k) const {
    std::vector<Span> spans;
    const std::size_t from = m.starts[k], to = m.starts[k + 1] - 1;
    std::string_view part(text.data() + from, to - from);
    for (std::size_t at = 0;;) {
      std::size_t end = std::min(part.find('\n', at), part.size());
      if (at) spans.push_back(Span("\n").with_color(feed));
      line_spans(part.substr(at, end - at), spans);
      if (end == part.size()) break;
      at = end + 1;
    }
    const auto [lo, hi] = applied_range();
    if (lo < hi && lo < to && from < hi)
      spans = split_selection(spans, lo > from ? lo - from : 0, std::min(hi, to) - from, highlight);
    return spans;
  }
  std::shared_ptr<const Paragraph> run(const SelectableLinesState& m, std::size_t k) const {
    return Paragraph::layout(spec_of(run_spans(m, k), m.width));
  }
  // Run `k`'s shaped height, for the estimated heights.
  EstimatedRuns::Shaped shaped(const SelectableLinesState& m) const {
    return [this, &m](std::size_t k) {
      ++runs_measured;
      return run(m, k)->min_bounds().height;
    };
  }

  // Every run's height estimated at `max_width` from its lines' columns: the code is drawn in the
  // monospace font, so a line takes as many rows as its columns' advance fills the width (a tab up
  // to the next stop of eight, any other character than ASCII two columns: more than it takes).
  // A line that fits, as most code does, is exactly one row.
  void estimate(SelectableLinesState& m, float max_width) const {
    std::vector<Span> sample;
    line_spans("0000000000", sample);
    const Size ten = Paragraph::measure(spec_of(measured(std::move(sample)), kInfinity));
    const float row = ten.height, advance = ten.width / 10;
    m.width = max_width;
    std::vector<float> heights(runs(m), 0);
    m.widest = 0;
    const char* t = text.data();
    for (std::size_t k = 0; k < runs(m); ++k) {
      std::size_t rows = 0, columns = 0;
      const auto line_ends = [&] {
        const float wide = float(columns) * advance;
        m.widest = std::max(m.widest, wide);
        rows += std::isfinite(max_width) && max_width > 0
                    ? std::max<std::size_t>(1, std::size_t(std::ceil(wide / max_width - 1e-4f)))
                    : 1;
        columns = 0;
      };
      for (std::size_t i = m.starts[k], end = m.starts[k + 1] - 1; i < end; ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '\n')
          line_ends();
        else if (c == '\t')
          columns = (columns / 8 + 1) * 8;
        else if (c < 0x80)
          ++columns;
        else if (c >= 0xC0)
          columns += 2;
      }
      line_ends();
      heights[k] = float(rows) * row;
    }
    m.runs.reset(std::move(heights));
  }
  // Where the runs of this block's text start, for a state that held another text (or none):
  // every `kRunLines` lines, the line feed before each run's first byte ending the run before it.
  void find_runs(SelectableLinesState& m) const {
    m.id = id;
    m.length = length;
    m.starts.assign(1, 0);
    const std::string_view t(text.data(), length);
    std::size_t lines = 0;
    for (std::size_t at = t.find('\n'); at != std::string_view::npos; at = t.find('\n', at + 1))
      if (++lines % kRunLines == 0) m.starts.push_back(at + 1);
    m.starts.push_back(length + 1);
    m.width = -1;
  }
  Node layout(Tree& tree, const Limits& limits) override {
    auto& m = tree.as<SelectableLinesState>();
    Limits l = limits.width(w);
    const float max_width = wrap == Wrapping::None ? kInfinity : l.max.width;
    if (m.id != id || m.length != length) find_runs(m);
    if (m.width != max_width) estimate(m, max_width);
    m.laid_out = m.runs.height();
    return {{}, l.resolve(w, shrink(), Size{m.widest, m.runs.height()}), {}};
  }

  // When shaping a run changed the block's height (no estimated run was left to take the
  // difference), the block is laid out again at the next event.
  Status on_event(Tree& tree, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    const auto& m = tree.as<SelectableLinesState>();
    if (m.runs.size() && m.runs.height() != m.laid_out) {
      ctx.shell.request_relayout();
      ctx.shell.request_redraw();
    }
    return SelectableW::on_event(tree, node, origin, e, ctx);
  }

  float text_height(const Tree& tree) const override {
    const auto& m = tree.as<SelectableLinesState>();
    return m.runs.height();
  }
  std::optional<std::size_t> hit(const Tree& tree, Point p, float box_width) const override {
    auto& m = tree.as<SelectableLinesState>();
    if (!m.runs.size()) return std::nullopt;
    const std::size_t k = m.runs.settle_at(p.y, shaped(m));
    auto at = run(m, k)->hit_test({p.x, p.y - m.runs.tops[k]}, box_width);
    if (!at) return std::nullopt;
    return m.starts[k] + std::min(*at, m.starts[k + 1] - 1 - m.starts[k]);
  }

  void draw(const Tree& tree, const Node& node, Point origin, DrawContext& ctx) const override {
    auto& m = tree.as<SelectableLinesState>();
    Rect r = node.rect(origin);
    if (!m.runs.size() || !r.intersects(ctx.viewport)) return;
    const float top = ctx.viewport.y - r.y, bottom = ctx.viewport.bottom() - r.y;
    m.runs.settle_shown(top, bottom, shaped(m));
    ctx.renderer.push_clip(ctx.viewport);
    for (std::size_t k = m.runs.at(top); k < runs(m) && m.runs.tops[k] < bottom; ++k)
      ctx.renderer.draw_paragraph(*run(m, k), {r.x, r.y + m.runs.tops[k]}, color.value_or(ctx.text_color), r.width,
                                  Align::Start);
    ctx.renderer.pop_clip();
  }
};

}  // namespace detail

std::vector<Span> split_selection(const std::vector<Span>& spans, std::size_t lo, std::size_t hi, Color highlight) {
  std::vector<Span> out;
  out.reserve(spans.size() + 2);
  std::size_t base = 0;
  for (const Span& s : spans) {
    std::size_t len = s.text.size();
    if (base + len <= lo || hi <= base) {
      out.push_back(s);
    } else {
      std::size_t a = lo > base ? lo - base : 0;
      std::size_t b = std::min(hi - base, len);
      if (a >= b) {
        out.push_back(s);
      } else {
        if (a > 0) {
          Span before = s;
          before.text = s.text.substr(0, a);
          out.push_back(std::move(before));
        }
        Span mid = s;
        mid.text = s.text.substr(a, b - a);
        Highlight h;
        h.background = highlight;
        h.border = Border{};
        mid.highlight = h;
        out.push_back(std::move(mid));
        if (b < len) {
          Span after = s;
          after.text = s.text.substr(b);
          out.push_back(std::move(after));
        }
      }
    }
    base += len;
  }
  return out;
}

SelectableText::SelectableText(std::uint64_t id, std::string text, std::vector<Span> spans)
    : w_(std::make_shared<detail::SelectableTextW>()) {
  w_->id = id;
  w_->length = text.size();
  w_->text = vek::wire::SharedText(std::move(text));
  w_->spans = std::move(spans);
}
SelectableText& SelectableText::link_ranges(std::vector<LinkRange> links) {
  w_->links = std::move(links);
  return *this;
}
SelectableText& SelectableText::selection(std::optional<BlockSelection> s) {
  w_->selection = s;
  return *this;
}
SelectableText& SelectableText::font(Font f) {
  w_->font = std::move(f);
  return *this;
}
SelectableText& SelectableText::size(float px) {
  w_->size = px;
  return *this;
}
SelectableText& SelectableText::line_height(float factor) {
  w_->line_height = factor;
  return *this;
}
SelectableText& SelectableText::width(Length l) {
  w_->w = l;
  return *this;
}
SelectableText& SelectableText::wrapping(Wrapping w) {
  w_->wrap = w;
  return *this;
}
SelectableText& SelectableText::color(Color c) {
  w_->color = c;
  return *this;
}
SelectableText& SelectableText::highlight_color(Color c) {
  w_->highlight = c;
  return *this;
}
SelectableText& SelectableText::on_select(std::function<Msg(SelectionEvent)> f) {
  w_->on_select = std::move(f);
  return *this;
}
SelectableText& SelectableText::on_link(std::function<Msg(std::string)> f) {
  w_->on_link = std::move(f);
  return *this;
}
SelectableText::operator Element() const { return Element(w_); }

SelectableLines::SelectableLines(std::uint64_t id, vek::wire::SharedText text, std::size_t length, LineSpans line_spans,
                                 Color feed)
    : w_(std::make_shared<detail::SelectableLinesW>()) {
  w_->id = id;
  w_->length = std::min(length, text.size());
  w_->text = std::move(text);
  w_->line_spans = std::move(line_spans);
  w_->feed = feed;
}
SelectableLines& SelectableLines::selection(std::optional<BlockSelection> s) {
  w_->selection = s;
  return *this;
}
SelectableLines& SelectableLines::size(float px) {
  w_->size = px;
  return *this;
}
SelectableLines& SelectableLines::line_height(float factor) {
  w_->line_height = factor;
  return *this;
}
SelectableLines& SelectableLines::width(Length l) {
  w_->w = l;
  return *this;
}
SelectableLines& SelectableLines::wrapping(Wrapping w) {
  w_->wrap = w;
  return *this;
}
SelectableLines& SelectableLines::highlight_color(Color c) {
  w_->highlight = c;
  return *this;
}
SelectableLines& SelectableLines::on_select(std::function<Msg(SelectionEvent)> f) {
  w_->on_select = std::move(f);
  return *this;
}
SelectableLines::operator Element() const { return Element(w_); }

std::size_t measured_line_runs() { return detail::runs_measured; }

bool is_long_text(std::string_view text) {
  return std::size_t(std::count(text.begin(), text.end(), '\n')) > SelectableLines::kLongLines;
}

std::function<Msg(SelectionEvent)> select_text_message() {
  return [](SelectionEvent e) { return Msg(SelectTextMsg{std::move(e)}); };
}
std::function<Msg(std::string)> open_link_message() {
  return [](std::string url) { return Msg(OpenLinkMsg{std::move(url)}); };
}

}  // namespace veknative::ui
