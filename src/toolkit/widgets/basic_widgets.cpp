// Leaf elements that show: text, rich text, image, svg, canvas, progress bar. The ones that
// answer the pointer are in interactive_widgets.cpp.
#include <QPainter>

#include <algorithm>
#include <typeinfo>

#include "toolkit/render/frame_damage.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/pointer.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace {
float align_offset(float outer, float inner, Align a) {
  return a == Align::Centre ? (outer - inner) / 2 : a == Align::End ? outer - inner : 0.f;
}
}  // namespace

namespace detail {

struct TextW final : Widget {
  ParagraphSpec spec;
  std::optional<Color> color;
  Length w = shrink(), h = shrink();
  Align ax = Align::Start, ay = Align::Start;
  std::shared_ptr<const Paragraph> para;

  Length width() const override { return w; }
  Length height() const override { return h; }
  Node layout(Tree&, const Limits& limits) override {
    Limits l = limits.width(w).height(h);
    spec.max_width = spec.wrapping == Wrapping::None ? kInfinity : l.max.width;
    para = Paragraph::layout(spec);
    return {{}, l.resolve(w, h, para->min_bounds()), {}};
  }
  void draw(const Tree&, const Node& node, Point origin, DrawContext& ctx) const override {
    if (!para) return;
    Rect r = node.rect(origin);
    float dy = align_offset(r.height, para->min_bounds().height, ay);
    ctx.renderer.draw_paragraph(*para, {r.x, r.y + dy}, color.value_or(ctx.text_color), r.width, ax);
  }
};

struct RichTextState : State {
  std::optional<std::string> pressed_link;
  // The paragraph this place in the tree showed last frame: an unchanged text takes it back with
  // one comparison, without hashing its spans and looking them up in the shared cache.
  std::shared_ptr<const Paragraph> last;
};

struct RichTextW final : Widget {
  ParagraphSpec spec;
  std::optional<Color> color;
  Length w = shrink();
  Align ax = Align::Start;
  std::function<Msg(std::string)> on_link;
  std::shared_ptr<const Paragraph> para;

  Length width() const override { return w; }
  std::shared_ptr<State> make_state() const override { return std::make_shared<RichTextState>(); }
  Node layout(Tree& t, const Limits& limits) override {
    Limits l = limits.width(w);
    spec.max_width = spec.wrapping == Wrapping::None ? kInfinity : l.max.width;
    auto* st = t.state ? &t.as<RichTextState>() : nullptr;
    if (st && st->last && st->last->spec() == spec) {
      para = st->last;
    } else {
      para = Paragraph::layout(spec);
      if (st) st->last = para;
    }
    return {{}, l.resolve(w, shrink(), para->min_bounds()), {}};
  }
  void draw(const Tree&, const Node& node, Point origin, DrawContext& ctx) const override {
    if (!para) return;
    Rect r = node.rect(origin);
    ctx.renderer.draw_paragraph(*para, r.position(), color.value_or(ctx.text_color), r.width, ax);
  }
  const std::string* link_under(const Node& node, Point origin, const std::optional<Point>& c) const {
    if (!para || !inside(node, origin, c)) return nullptr;
    Rect r = node.rect(origin);
    return para->link_at(*c - r.position(), r.width, ax);
  }
  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    if (!on_link) return Status::Ignored;
    auto& st = t.as<RichTextState>();
    if (auto* b = as<ev::ButtonPressed>(e); b && b->button == MouseButton::Left) {
      if (const std::string* link = link_under(node, origin, ctx.cursor)) {
        st.pressed_link = *link;
        return Status::Captured;
      }
    } else if (auto* r = as<ev::ButtonReleased>(e); r && r->button == MouseButton::Left && st.pressed_link) {
      const std::string* link = link_under(node, origin, ctx.cursor);
      std::string pressed = *st.pressed_link;
      st.pressed_link.reset();
      if (link && *link == pressed) {
        ctx.publish(on_link(pressed));
        return Status::Captured;
      }
    }
    return Status::Ignored;
  }
  CursorShape mouse_interaction(const Tree&, const Node& node, Point origin, std::optional<Point> c) const override {
    return link_under(node, origin, c) ? CursorShape::Pointer : CursorShape::Default;
  }
};

// Resolves a picture's size: a constrained axis scales the other by the aspect ratio.
Size picture_size(const Limits& limits, Length w, Length h, std::optional<Size> natural) {
  Limits l = limits.width(w).height(h);
  Size nat = natural.value_or(Size{0, 0});
  Size s = l.resolve(w, h, nat);
  if (nat.width > 0 && nat.height > 0) {
    if (w.kind != Length::Kind::Shrink && h.kind == Length::Kind::Shrink)
      s.height = std::clamp(s.width * nat.height / nat.width, l.min.height, l.max.height);
    else if (h.kind != Length::Kind::Shrink && w.kind == Length::Kind::Shrink)
      s.width = std::clamp(s.height * nat.width / nat.height, l.min.width, l.max.width);
  }
  return s;
}

struct ImageW final : Widget {
  ImageHandle handle;
  Length w = shrink(), h = shrink();
  ContentFit fit = ContentFit::Contain;
  float opacity = 1;
  Length width() const override { return w; }
  Length height() const override { return h; }
  Node layout(Tree&, const Limits& l) override { return {{}, picture_size(l, w, h, handle.natural_size()), {}}; }
  void draw(const Tree&, const Node& node, Point origin, DrawContext& ctx) const override {
    ctx.renderer.draw_image(handle, node.rect(origin), fit, opacity);
  }
};

struct SvgW final : Widget {
  SvgHandle handle;
  Length w = fill(), h = shrink();
  ContentFit fit = ContentFit::Contain;
  std::optional<Color> tint;
  Length width() const override { return w; }
  Length height() const override { return h; }
  Node layout(Tree&, const Limits& l) override { return {{}, picture_size(l, w, h, handle.natural_size()), {}}; }
  void draw(const Tree&, const Node& node, Point origin, DrawContext& ctx) const override {
    ctx.renderer.draw_svg(handle, node.rect(origin), fit, tint);
  }
};

struct CanvasState : State {
  std::shared_ptr<State> program_state;
};

struct CanvasW final : Widget {
  std::shared_ptr<CanvasProgram> program;
  Length w = fill(), h = fill();
  Length width() const override { return w; }
  Length height() const override { return h; }
  std::size_t tag() const override {
    if (!program) return typeid(CanvasW).hash_code();
    const CanvasProgram& shown = *program;  // its dynamic type, taken without a call inside typeid
    return typeid(CanvasW).hash_code() ^ typeid(shown).hash_code();
  }
  bool takes_wheel() const override { return program && program->takes_wheel(); }
  std::shared_ptr<State> make_state() const override {
    auto s = std::make_shared<CanvasState>();
    if (program) s->program_state = program->make_state();
    return s;
  }
  Node layout(Tree&, const Limits& limits) override {
    Limits l = limits.width(w).height(h);
    return {{}, l.resolve(w, h, {0, 0}), {}};
  }
  std::optional<Point> local(const Node& node, Point origin, const std::optional<Point>& c) const {
    if (!inside(node, origin, c)) return std::nullopt;
    return *c - node.rect(origin).position();
  }
  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    Rect r = node.rect(origin);
    if (!program || r.width < 1 || r.height < 1) return;
    if (const auto reach = program->ink_reach(r.size()); reach && !ctx.renderer.may_change(r, *reach)) return;
    QPainter& p = ctx.renderer.painter();
    p.save();
    p.translate(r.x, r.y);
    draw_canvas_program(p, *program, {0, 0, r.width, r.height}, local(node, origin, ctx.cursor),
                        t.as<CanvasState>().program_state.get(), ctx.theme);
    p.restore();
  }
  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    if (!program) return Status::Ignored;
    if (!(as<ev::ButtonPressed>(e) || as<ev::ButtonReleased>(e) || as<ev::CursorMoved>(e) || as<ev::WheelScrolled>(e)))
      return Status::Ignored;
    Rect r = node.rect(origin);
    Status status = Status::Ignored;
    auto msg = program->update(t.as<CanvasState>().program_state.get(), e, {0, 0, r.width, r.height},
                               local(node, origin, ctx.cursor), status);
    if (msg) ctx.publish(std::move(*msg));
    return status;
  }
  CursorShape mouse_interaction(const Tree& t, const Node& node, Point origin, std::optional<Point> c) const override {
    if (!program || !inside(node, origin, c)) return CursorShape::Default;
    Rect r = node.rect(origin);
    return program->mouse_interaction(t.as<CanvasState>().program_state.get(), {0, 0, r.width, r.height},
                                      local(node, origin, c));
  }
};

class FunctionProgram final : public CanvasProgram {
 public:
  explicit FunctionProgram(std::function<void(QPainter&, const Rect&)> f) : f_(std::move(f)) {}
  void draw(QPainter& p, const Rect& b, std::optional<Point>, State*, const Theme&) const override {
    if (f_) f_(p, b);
  }

 private:
  std::function<void(QPainter&, const Rect&)> f_;
};

struct ProgressW final : Widget {
  float lo = 0, hi = 1, value = 0;
  float bar_h = 6;
  Length w = fill();
  ProgressStyleFn style;
  Length width() const override { return w; }
  Length height() const override { return fixed(bar_h); }
  Node layout(Tree&, const Limits& limits) override {
    Limits l = limits.width(w).height(fixed(bar_h));
    return {{}, l.resolve(w, fixed(bar_h), {0, bar_h}), {}};
  }
  void draw(const Tree&, const Node& node, Point origin, DrawContext& ctx) const override {
    Rect r = node.rect(origin);
    ProgressStyle s =
        style ? style(ctx.theme)
              : ProgressStyle{ctx.theme.strong_background(), ctx.theme.palette.primary, Border::rounded(999)};
    float f = hi > lo ? std::clamp((value - lo) / (hi - lo), 0.f, 1.f) : 0.f;
    Border no_line = s.border;
    ctx.renderer.fill_quad(r, s.track, s.border);
    no_line.width = 0;
    if (f > 0) ctx.renderer.fill_quad({r.x, r.y, r.width * f, r.height}, s.bar, no_line);
  }
};

}  // namespace detail

using namespace detail;

CanvasProgram::~CanvasProgram() = default;

void draw_canvas_program(QPainter& p, const CanvasProgram& program, const Rect& bounds, std::optional<Point> cursor,
                         State* state, const Theme& theme) {
  if (records_frame(p)) {
    const std::optional<std::uint64_t> key = program.picture_key(bounds.size());
    const std::optional<float> reach = key ? program.ink_reach(bounds.size()) : std::nullopt;
    if (reach) {
      const float e = std::max(0.f, *reach);
      const QRectF ink(bounds.x - e, bounds.y - e, bounds.width + 2 * e, bounds.height + 2 * e);
      record_picture(p, ink, PictureKey().add(std::uint64_t(typeid(program).hash_code())).add(*key).value);
      return;
    }
  }
  program.draw(p, bounds, cursor, state, theme);
}

Text::Text(std::string content) : w_(std::make_shared<TextW>()) { w_->spec.spans = {Span(std::move(content))}; }
Text& Text::size(float px) {
  w_->spec.size = px;
  return *this;
}
Text& Text::line_height(float f) {
  w_->spec.line_height = f;
  return *this;
}
Text& Text::color(Color c) {
  w_->color = c;
  return *this;
}
Text& Text::font(Font f) {
  w_->spec.font = std::move(f);
  return *this;
}
Text& Text::width(Length l) {
  w_->w = l;
  return *this;
}
Text& Text::height(Length l) {
  w_->h = l;
  return *this;
}
Text& Text::wrapping(Wrapping wr) {
  w_->spec.wrapping = wr;
  return *this;
}
Text& Text::align_x(Align a) {
  w_->ax = a;
  return *this;
}
Text& Text::align_y(Align a) {
  w_->ay = a;
  return *this;
}
Text::operator Element() const { return Element(w_); }
Text text(std::string content) { return Text(std::move(content)); }

RichText::RichText(std::vector<Span> spans) : w_(std::make_shared<RichTextW>()) { w_->spec.spans = std::move(spans); }
RichText& RichText::size(float px) {
  w_->spec.size = px;
  return *this;
}
RichText& RichText::line_height(float f) {
  w_->spec.line_height = f;
  return *this;
}
RichText& RichText::font(Font f) {
  w_->spec.font = std::move(f);
  return *this;
}
RichText& RichText::color(Color c) {
  w_->color = c;
  return *this;
}
RichText& RichText::width(Length l) {
  w_->w = l;
  return *this;
}
RichText& RichText::wrapping(Wrapping wr) {
  w_->spec.wrapping = wr;
  return *this;
}
RichText& RichText::align_x(Align a) {
  w_->ax = a;
  return *this;
}
RichText& RichText::on_link(std::function<Msg(std::string)> f) {
  w_->on_link = std::move(f);
  return *this;
}
RichText::operator Element() const { return Element(w_); }
RichText rich_text(std::vector<Span> spans) { return RichText(std::move(spans)); }

Image::Image(ImageHandle h) : w_(std::make_shared<ImageW>()) { w_->handle = std::move(h); }
Image& Image::width(Length l) {
  w_->w = l;
  return *this;
}
Image& Image::height(Length l) {
  w_->h = l;
  return *this;
}
Image& Image::fit(ContentFit f) {
  w_->fit = f;
  return *this;
}
Image& Image::opacity(float o) {
  w_->opacity = o;
  return *this;
}
Image::operator Element() const { return Element(w_); }
Image image(ImageHandle h) { return Image(std::move(h)); }

Svg::Svg(SvgHandle h) : w_(std::make_shared<SvgW>()) { w_->handle = std::move(h); }
Svg& Svg::width(Length l) {
  w_->w = l;
  return *this;
}
Svg& Svg::height(Length l) {
  w_->h = l;
  return *this;
}
Svg& Svg::fit(ContentFit f) {
  w_->fit = f;
  return *this;
}
Svg& Svg::tint(Color c) {
  w_->tint = c;
  return *this;
}
Svg::operator Element() const { return Element(w_); }
Svg svg(SvgHandle h) { return Svg(std::move(h)); }

Canvas::Canvas(std::shared_ptr<CanvasProgram> program) : w_(std::make_shared<CanvasW>()) {
  w_->program = std::move(program);
}
Canvas& Canvas::width(Length l) {
  w_->w = l;
  return *this;
}
Canvas& Canvas::height(Length l) {
  w_->h = l;
  return *this;
}
Canvas::operator Element() const { return Element(w_); }
Canvas canvas(std::shared_ptr<CanvasProgram> program) { return Canvas(std::move(program)); }
Canvas canvas(std::function<void(QPainter&, const Rect&)> draw) {
  return Canvas(std::make_shared<FunctionProgram>(std::move(draw)));
}

ProgressBar::ProgressBar(float min, float max, float value) : w_(std::make_shared<ProgressW>()) {
  w_->lo = min;
  w_->hi = max;
  w_->value = value;
}
ProgressBar& ProgressBar::height(float px) {
  w_->bar_h = px;
  return *this;
}
ProgressBar& ProgressBar::width(Length l) {
  w_->w = l;
  return *this;
}
ProgressBar& ProgressBar::style(ProgressStyleFn f) {
  w_->style = std::move(f);
  return *this;
}
ProgressBar::operator Element() const { return Element(w_); }
ProgressBar progress_bar(float min, float max, float value) { return ProgressBar(min, max, value); }

}  // namespace veknative::toolkit
