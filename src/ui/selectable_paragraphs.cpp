#include "ui/selectable_paragraphs.hpp"

#include <algorithm>
#include <cmath>

#include "ui/estimated_runs.hpp"

namespace veknative::ui {

using namespace veknative::toolkit;

namespace detail {

namespace {

std::size_t paragraphs_measured = 0;

// The characters of a paragraph's source as columns of the text's average advance: any other than
// ASCII two (CJK text is about twice as wide), the markup's own characters counted as text.
std::size_t columns(std::string_view source) {
  std::size_t out = 0;
  for (unsigned char c : source) {
    if (c < 0x80)
      out += c == '\n' ? 0 : 1;
    else if (c >= 0xC0)
      out += 2;
  }
  return out;
}

}  // namespace

// What a block knows of its paragraphs, kept with its place in the tree: at one width, each
// paragraph's height (shaped once drawn or pointed at, estimated until then), and the press being
// dragged.
struct SelectableParagraphsState final : State {
  std::uint64_t key = 0;
  float width = -1;
  EstimatedRuns parts;
  float widest = 0;
  float laid_out = 0;
  std::optional<std::size_t> pressed;  // the paragraph a press started in
  std::optional<Point> press_point;
  bool moved = false;
};

struct SelectableParagraphsW final : Widget {
  vek::wire::SharedText source;
  std::vector<std::size_t> starts, ends;
  std::vector<std::uint64_t> ids;
  // Where each part's text begins in its paragraph's, when parts are pieces of paragraphs (the
  // parts of one id, one after another, joined by what lies between: spaces); none when each part
  // is a paragraph.
  std::vector<std::size_t> offsets;
  SelectableParagraphs::Resolve resolve;
  std::uint64_t key = 0;  // of the paragraphs shown: their ids
  std::optional<BlockSelection> selection;
  float size = 14, line_height = 1.7f, spacing = 0;
  std::optional<Color> color;
  Color highlight{0.35f, 0.55f, 0.95f, 0.35f};
  std::function<Msg(SelectionEvent)> on_select;
  std::function<Msg(std::string)> on_link;

  Length width() const override { return fill(); }
  std::shared_ptr<State> make_state() const override { return std::make_shared<SelectableParagraphsState>(); }

  std::size_t count() const { return ids.size(); }
  InlineText content(std::size_t k) const { return resolve(source.view().substr(starts[k], ends[k] - starts[k])); }
  std::size_t offset(std::size_t k) const { return offsets.empty() ? 0 : offsets[k]; }
  // The text of part `k`'s paragraph: its own, or its pieces' joined.
  std::string paragraph_text(std::size_t k) const {
    std::size_t first = k, last = k;
    if (!offsets.empty()) {
      while (first > 0 && ids[first - 1] == ids[k]) --first;
      while (last + 1 < count() && ids[last + 1] == ids[k]) ++last;
    }
    if (first == last) return content(k).text;
    std::string out;
    for (std::size_t j = first; j <= last; ++j) {
      out.resize(std::max(out.size(), offsets[j] - offsets[first]), ' ');
      out += content(j).text;
    }
    return out;
  }
  // The selected byte range of part `k`'s text (of `size` bytes) while the application's selection
  // is its paragraph's and not empty.
  std::pair<std::size_t, std::size_t> applied_range(std::size_t k, std::size_t size) const {
    if (!selection || selection->id != ids[k] || selection->start == selection->end) return {0, 0};
    const std::size_t base = offset(k);
    const auto clip = [&](std::size_t at) { return std::clamp(at, base, base + size) - base; };
    return {clip(std::min(selection->start, selection->end)), clip(std::max(selection->start, selection->end))};
  }
  ParagraphSpec spec_of(std::vector<Span> spans, float max_width) const {
    ParagraphSpec spec;
    spec.spans = std::move(spans);
    spec.size = size;
    spec.line_height = line_height;
    spec.wrapping = Wrapping::WordOrGlyph;
    spec.max_width = max_width;
    return spec;
  }
  std::shared_ptr<const Paragraph> paragraph(const SelectableParagraphsState& m, std::size_t k,
                                             const InlineText& in) const {
    const auto [lo, hi] = applied_range(k, in.text.size());
    return Paragraph::layout(spec_of(lo < hi ? split_selection(in.spans, lo, hi, highlight) : in.spans, m.width));
  }
  EstimatedRuns::Shaped shaped(const SelectableParagraphsState& m) const {
    return [this, &m](std::size_t k) {
      ++paragraphs_measured;
      return paragraph(m, k, content(k))->min_bounds().height;
    };
  }

  // A line of 55 characters of prose, shaped once for each size and line height.
  Size sample_size() const {
    thread_local std::vector<std::pair<std::pair<float, float>, Size>> known;
    const std::pair look{size, line_height};
    for (const auto& [of, measured] : known)
      if (of == look) return measured;
    const Size measured =
        Paragraph::measure(spec_of({Span("The rows are built in push_row, one for each item kept.")}, kInfinity));
    known.push_back({look, measured});
    return measured;
  }

  // Every paragraph's height estimated at `max_width`: as many rows as its characters fill at the
  // average advance of a sample of prose, a little short of the width for the words wrapped whole.
  void estimate(SelectableParagraphsState& m, float max_width) const {
    const Size sample = sample_size();
    const float row = sample.height, advance = sample.width / 55;
    const bool wraps = std::isfinite(max_width) && max_width > 0;
    const float usable = wraps ? std::max(max_width * 0.92f, advance) : 0;
    std::vector<float> heights(count());
    m.widest = 0;
    for (std::size_t k = 0; k < count(); ++k) {
      const float wide = float(columns(source.view().substr(starts[k], ends[k] - starts[k]))) * advance;
      m.widest = std::max(m.widest, wraps ? std::min(wide, max_width) : wide);
      const float rows = wraps ? std::max(1.0f, std::ceil(wide / usable)) : 1.0f;
      heights[k] = rows * row;
    }
    m.width = max_width;
    m.parts.gap = spacing;
    m.parts.joined.assign(count(), 0);
    if (!offsets.empty())  // the pieces of a paragraph follow one another as its lines do
      for (std::size_t k = 0; k + 1 < count(); ++k) m.parts.joined[k] = ids[k] == ids[k + 1];
    m.parts.reset(std::move(heights));
  }

  Node layout(Tree& tree, const Limits& limits) override {
    auto& m = tree.as<SelectableParagraphsState>();
    Limits l = limits.width(fill());
    if (m.key != key) {
      m.key = key;
      m.width = -1;
      m.pressed.reset();
    }
    if (m.width != l.max.width) estimate(m, l.max.width);
    m.laid_out = m.parts.height();
    return {{}, l.resolve(fill(), shrink(), Size{m.widest, m.parts.height()}), {}};
  }

  // The byte offset of paragraph `k`'s text at `p` (from the block's corner): its start above it,
  // its end below it, before the end of a line when past it.
  std::size_t offset_in(SelectableParagraphsState& m, std::size_t k, Point p, float box_width) const {
    const InlineText in = content(k);
    const float top = m.parts.tops[k];
    if (p.y < top) return 0;
    if (p.y > top + m.parts.heights[k]) return in.text.size();
    std::size_t off;
    if (auto at = paragraph(m, k, in)->hit_test({p.x, p.y - top}, box_width))
      off = std::min(*at, in.text.size());
    else
      off = p.x < 0 ? 0 : in.text.size();
    while (off < in.text.size() && off > 0 && (static_cast<unsigned char>(in.text[off]) & 0xC0) == 0x80) --off;
    return off;
  }
  // The part a press in part `pressed` reaches at `p`: the part there when it is a piece of the same
  // paragraph, else the pressed one.
  std::size_t reached(const SelectableParagraphsState& m, std::size_t pressed, Point p) const {
    if (offsets.empty()) return pressed;
    const std::size_t k = m.parts.at(p.y);
    return ids[k] == ids[pressed] ? k : pressed;
  }
  // The link of paragraph `k` at byte `off` of its text, if any.
  std::optional<std::string> link_at(std::size_t k, std::size_t off) const {
    InlineText in = content(k);
    for (auto& l : in.links)
      if (l.start <= off && off < l.end) return std::move(l.url);
    return std::nullopt;
  }

  CursorShape mouse_interaction(const Tree& tree, const Node& node, Point origin,
                                std::optional<Point> cursor) const override {
    auto& m = tree.as<SelectableParagraphsState>();
    Rect r = node.rect(origin);
    if (!cursor || !r.contains(*cursor) || !count()) return CursorShape::Default;
    const Point p = *cursor - r.position();
    const std::size_t k = m.parts.at(p.y);
    if (!m.parts.exact[k]) return CursorShape::Text;
    return link_at(k, offset_in(m, k, p, r.width)) ? CursorShape::Pointer : CursorShape::Text;
  }

  Status on_event(Tree& tree, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    auto& m = tree.as<SelectableParagraphsState>();
    if (count() && m.parts.height() != m.laid_out) {
      ctx.shell.request_relayout();
      ctx.shell.request_redraw();
    }
    if (std::holds_alternative<ev::WindowUnfocused>(e)) {
      m.pressed.reset();
      return Status::Ignored;
    }
    if (!on_select || !count()) return Status::Ignored;
    Rect r = node.rect(origin);
    const bool over = ctx.cursor && r.contains(*ctx.cursor);
    auto send = [&](SelectionEvent ev) { ctx.publish(on_select(std::move(ev))); };
    if (auto* b = std::get_if<ev::ButtonPressed>(&e); b && b->button == MouseButton::Left && over) {
      const Point p = *ctx.cursor - r.position();
      const std::size_t k = m.parts.settle_at(p.y, shaped(m));
      m.pressed = k;
      m.moved = false;
      m.press_point = p;
      send({SelectionEvent::Start{ids[k], offset(k) + offset_in(m, k, p, r.width),
                                  vek::wire::SharedText(paragraph_text(k))}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (std::holds_alternative<ev::CursorMoved>(e) && m.pressed && ctx.cursor) {
      const Point p = *ctx.cursor - r.position();
      if (m.press_point && std::hypot(p.x - m.press_point->x, p.y - m.press_point->y) > 3) m.moved = true;
      const std::size_t k = reached(m, *m.pressed, p);
      send({SelectionEvent::Extend{ids[k], offset(k) + offset_in(m, k, p, r.width)}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (auto* b = std::get_if<ev::ButtonReleased>(&e); b && b->button == MouseButton::Left && m.pressed) {
      const std::size_t k = *m.pressed;
      const bool click = !m.moved;
      m.pressed.reset();
      m.moved = false;
      m.press_point.reset();
      if (over) {
        const Point p = *ctx.cursor - r.position();
        const std::size_t at = reached(m, k, p);
        const std::size_t off = offset_in(m, at, p, r.width);
        send({SelectionEvent::Extend{ids[at], offset(at) + off}});
        if (click && on_link)
          if (auto url = link_at(at, off)) ctx.publish(on_link(std::move(*url)));
      }
      send({SelectionEvent::End{}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    return Status::Ignored;
  }

  void draw(const Tree& tree, const Node& node, Point origin, DrawContext& ctx) const override {
    auto& m = tree.as<SelectableParagraphsState>();
    Rect r = node.rect(origin);
    if (!count() || !r.intersects(ctx.viewport)) return;
    const float top = ctx.viewport.y - r.y, bottom = ctx.viewport.bottom() - r.y;
    m.parts.settle_shown(top, bottom, shaped(m));
    ctx.renderer.push_clip(ctx.viewport);
    for (std::size_t k = m.parts.at(top); k < count() && m.parts.tops[k] < bottom; ++k)
      ctx.renderer.draw_paragraph(*paragraph(m, k, content(k)), {r.x, r.y + m.parts.tops[k]},
                                  color.value_or(ctx.text_color), r.width, Align::Start);
    ctx.renderer.pop_clip();
  }
};

}  // namespace detail

SelectableParagraphs::SelectableParagraphs(vek::wire::SharedText source, std::vector<std::size_t> starts,
                                           std::vector<std::size_t> ends, std::vector<std::uint64_t> ids,
                                           Resolve resolve)
    : w_(std::make_shared<detail::SelectableParagraphsW>()) {
  const std::size_t n = std::min({starts.size(), ends.size(), ids.size()});
  starts.resize(n), ends.resize(n), ids.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    ends[k] = std::min(ends[k], source.size());
    starts[k] = std::min(starts[k], ends[k]);
  }
  std::uint64_t key = 0xcbf29ce484222325ULL ^ n;
  for (std::size_t k = 0; k < n; ++k)
    key = (((key ^ ids[k]) * 0x100000001b3ULL) ^ (ends[k] - starts[k])) * 0x100000001b3ULL;
  w_->key = key;
  w_->source = std::move(source);
  w_->starts = std::move(starts);
  w_->ends = std::move(ends);
  w_->ids = std::move(ids);
  w_->resolve = std::move(resolve);
}
SelectableParagraphs& SelectableParagraphs::offsets(std::vector<std::size_t> offsets) {
  offsets.resize(w_->count());
  w_->offsets = std::move(offsets);
  return *this;
}
SelectableParagraphs& SelectableParagraphs::selection(std::optional<BlockSelection> s) {
  w_->selection = s;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::size(float px) {
  w_->size = px;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::line_height(float factor) {
  w_->line_height = factor;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::spacing(float px) {
  w_->spacing = px;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::color(Color c) {
  w_->color = c;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::highlight_color(Color c) {
  w_->highlight = c;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::on_select(std::function<Msg(SelectionEvent)> f) {
  w_->on_select = std::move(f);
  return *this;
}
SelectableParagraphs& SelectableParagraphs::on_link(std::function<Msg(std::string)> f) {
  w_->on_link = std::move(f);
  return *this;
}
SelectableParagraphs::operator Element() const { return Element(w_); }

std::size_t measured_paragraphs() { return detail::paragraphs_measured; }

}  // namespace veknative::ui
