#include "ui/selectable_text.hpp"

#include <cmath>

namespace veknative::ui {

using namespace veknative::toolkit;

namespace detail {

struct SelectableTextW final : Widget {
  std::uint64_t id = 0;
  std::shared_ptr<const std::string> text;
  std::vector<Span> spans;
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

  // The last shaping of this widget; a widget reused across frames (cached markdown blocks)
  // shapes again only when the width or the applied selection changes.
  std::shared_ptr<const Paragraph> memo;
  float memo_width = -1;
  std::pair<std::size_t, std::size_t> memo_range{0, 0};

  Node layout(Tree& tree, const Limits& limits) override {
    auto& st = tree.as<SelectableTextState>();
    bool applies = selection && selection->id == id && selection->start != selection->end;
    std::pair<std::size_t, std::size_t> range{0, 0};
    if (applies) range = {std::min(selection->start, selection->end), std::max(selection->start, selection->end)};
    Limits l = limits.width(w);
    float max_width = wrap == Wrapping::None ? kInfinity : l.max.width;
    if (!memo || memo_width != max_width || memo_range != range) {
      ParagraphSpec spec;
      spec.spans = applies ? split_selection(spans, range.first, range.second, highlight) : spans;
      spec.size = size;
      spec.line_height = line_height;
      spec.font = font.value_or(Font{});
      spec.wrapping = wrap;
      spec.max_width = max_width;
      memo = Paragraph::layout(spec);
      memo_width = max_width;
      memo_range = range;
      if (applies) st.spans = std::move(spec.spans);
      else st.spans.clear();
    }
    st.paragraph = memo;
    return {{}, l.resolve(w, shrink(), st.paragraph->min_bounds()), {}};
  }

  std::size_t offset_at(const SelectableTextState& st, Point p, float box_width) const {
    const std::size_t len = text->size();
    if (!st.paragraph) return 0;
    if (p.y < 0) return 0;
    if (p.y > st.paragraph->min_bounds().height) return len;
    std::size_t off;
    if (auto hit = st.paragraph->hit_test(p, box_width)) off = std::min(*hit, len);
    else off = p.x < 0 ? 0 : len;
    while (off < len && off > 0 && (static_cast<unsigned char>((*text)[off]) & 0xC0) == 0x80) --off;
    return off;
  }

  void draw(const Tree& tree, const Node& node, Point origin, DrawContext& ctx) const override {
    const auto& st = tree.as<SelectableTextState>();
    Rect r = node.rect(origin);
    if (!st.paragraph || !r.intersects(ctx.viewport)) return;
    ctx.renderer.push_clip(ctx.viewport);
    ctx.renderer.draw_paragraph(*st.paragraph, r.position(), color.value_or(ctx.text_color), r.width, Align::Start);
    ctx.renderer.pop_clip();
  }

  CursorShape mouse_interaction(const Tree& tree, const Node& node, Point origin,
                                std::optional<Point> cursor) const override {
    Rect r = node.rect(origin);
    if (!cursor || !r.contains(*cursor)) return CursorShape::Default;
    std::size_t off = offset_at(tree.as<SelectableTextState>(), *cursor - r.position(), r.width);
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
      send_selection({SelectionEvent::Start{id, offset_at(st, *st.press_point, r.width), text}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (std::holds_alternative<ev::CursorMoved>(e) && st.pressed && ctx.cursor) {
      Point p = *ctx.cursor - r.position();
      if (st.press_point && std::hypot(p.x - st.press_point->x, p.y - st.press_point->y) > 3) st.moved = true;
      send_selection({SelectionEvent::Extend{id, offset_at(st, p, r.width)}});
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
        std::size_t off = offset_at(st, p, r.width);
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
  w_->text = std::make_shared<const std::string>(std::move(text));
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

std::function<Msg(SelectionEvent)> select_text_message() {
  return [](SelectionEvent e) { return Msg(SelectTextMsg{std::move(e)}); };
}
std::function<Msg(std::string)> open_link_message() {
  return [](std::string url) { return Msg(OpenLinkMsg{std::move(url)}); };
}

}  // namespace veknative::ui
