#include "toolkit/text/text_editor.hpp"

#include <algorithm>

#include <QString>

#include "toolkit/text/editor_lines.hpp"
#include "toolkit/text/text_edit.hpp"
#include "toolkit/render/render.hpp"

namespace veknative::toolkit {

namespace detail {

int TextEdit::prev(int i) const {
  if (i <= 0) return 0;
  --i;
  if (i > 0 && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) --i;
  return i;
}
int TextEdit::next(int i) const {
  int n = int(text.size());
  if (i >= n) return n;
  ++i;
  if (i < n && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) ++i;
  return i;
}
int TextEdit::word_left(int i) const {
  while (i > 0 && text[i - 1].isSpace()) --i;
  while (i > 0 && !text[i - 1].isSpace()) --i;
  return i;
}
int TextEdit::word_right(int i) const {
  int n = int(text.size());
  while (i < n && text[i].isSpace()) ++i;
  while (i < n && !text[i].isSpace()) ++i;
  return i;
}
int TextEdit::line_start(int i) const {
  while (i > 0 && text[i - 1] != QChar('\n')) --i;
  return i;
}
int TextEdit::line_end(int i) const {
  int n = int(text.size());
  while (i < n && text[i] != QChar('\n')) ++i;
  return i;
}
int TextEdit::vertical(int i, int count) const {
  int col = i - line_start(i);
  int at = i;
  for (int k = 0; k < std::abs(count); ++k) {
    if (count < 0) {
      int s = line_start(at);
      if (s == 0) return 0;
      at = line_start(s - 1);
    } else {
      int e = line_end(at);
      if (e >= int(text.size())) return int(text.size());
      at = e + 1;
    }
  }
  return std::min(at + col, line_end(at));
}
int TextEdit::target(Motion m) const {
  switch (m) {
    case Motion::Left: return prev(cursor);
    case Motion::Right: return next(cursor);
    case Motion::WordLeft: return word_left(cursor);
    case Motion::WordRight: return word_right(cursor);
    case Motion::Home: return line_start(cursor);
    case Motion::End: return line_end(cursor);
    case Motion::Up: return vertical(cursor, -1);
    case Motion::Down: return vertical(cursor, 1);
    case Motion::PageUp: return vertical(cursor, -10);
    case Motion::PageDown: return vertical(cursor, 10);
    case Motion::DocumentStart: return 0;
    case Motion::DocumentEnd: return int(text.size());
  }
  return cursor;
}
void TextEdit::replace_selection(const QString& with) {
  int a = sel_from(), b = sel_to();
  text.replace(a, b - a, with);
  edited(a, b - a, int(with.size()));
  cursor = anchor = a + int(with.size());
}

void TextEdit::perform(const EditorAction& a) {
  cursor = std::clamp(cursor, 0, int(text.size()));
  anchor = std::clamp(anchor, 0, int(text.size()));
  bool has_sel = cursor != anchor;
  switch (a.kind) {
    case EditorAction::Kind::Insert:
    case EditorAction::Kind::Paste: {
      QString t = to_qstring(a.text);
      t.remove(QChar('\r'));
      replace_selection(t);
      break;
    }
    case EditorAction::Kind::Enter: replace_selection(QStringLiteral("\n")); break;
    case EditorAction::Kind::Backspace:
      if (!has_sel) anchor = a.word ? word_left(cursor) : prev(cursor);
      replace_selection({});
      break;
    case EditorAction::Kind::Delete:
      if (!has_sel) anchor = a.word ? word_right(cursor) : next(cursor);
      replace_selection({});
      break;
    case EditorAction::Kind::Cut: replace_selection({}); break;
    case EditorAction::Kind::Move:
      if (has_sel && (a.motion == Motion::Left || a.motion == Motion::Right)) {
        cursor = anchor = a.motion == Motion::Left ? sel_from() : sel_to();
      } else {
        cursor = anchor = target(a.motion);
      }
      break;
    case EditorAction::Kind::Select: cursor = target(a.motion); break;
    case EditorAction::Kind::SelectAll:
      anchor = 0;
      cursor = int(text.size());
      break;
    case EditorAction::Kind::Click: cursor = anchor = hit(a.point); break;
    case EditorAction::Kind::Drag: cursor = hit(a.point); break;
  }
}

KeyEdit key_edit(const ev::KeyPressed& k, bool multi_line) {
  const bool shift = k.modifiers & kShift, ctrl = k.modifiers & kCtrl;
  KeyEdit out;
  out.action.modifiers = k.modifiers;
  auto act = [&](EditorAction::Kind kind) {
    out.kind = KeyEdit::Kind::Act;
    out.action.kind = kind;
    return out;
  };
  auto motion = [&](Motion m) {
    out.action.motion = m;
    return act(shift ? EditorAction::Kind::Select : EditorAction::Kind::Move);
  };
  auto only = [&](KeyEdit::Kind kind) {
    out.kind = kind;
    return out;
  };
  switch (k.key.named) {
    case NamedKey::Enter: return multi_line ? act(EditorAction::Kind::Enter) : only(KeyEdit::Kind::Submit);
    case NamedKey::Backspace: out.action.word = ctrl; return act(EditorAction::Kind::Backspace);
    case NamedKey::Delete: out.action.word = ctrl; return act(EditorAction::Kind::Delete);
    case NamedKey::ArrowLeft: return motion(ctrl ? Motion::WordLeft : Motion::Left);
    case NamedKey::ArrowRight: return motion(ctrl ? Motion::WordRight : Motion::Right);
    case NamedKey::Home: return motion(!multi_line || ctrl ? Motion::DocumentStart : Motion::Home);
    case NamedKey::End: return motion(!multi_line || ctrl ? Motion::DocumentEnd : Motion::End);
    case NamedKey::ArrowUp: return multi_line ? motion(Motion::Up) : out;
    case NamedKey::ArrowDown: return multi_line ? motion(Motion::Down) : out;
    case NamedKey::PageUp: return multi_line ? motion(Motion::PageUp) : out;
    case NamedKey::PageDown: return multi_line ? motion(Motion::PageDown) : out;
    case NamedKey::Escape: return only(KeyEdit::Kind::Blur);
    case NamedKey::Tab: return out;
    default: break;
  }
  if (ctrl && k.key.named == NamedKey::None) {
    const std::string& c = k.key.character;
    if (c == "a") return act(EditorAction::Kind::SelectAll);
    if (c == "c") return only(KeyEdit::Kind::Copy);
    if (c == "x") return only(KeyEdit::Kind::Cut);
    if (c == "v") return only(KeyEdit::Kind::Paste);
    return out;
  }
  if (k.text.empty() || (k.modifiers & (kCtrl | kAlt))) return out;
  QString typed = to_qstring(k.text);
  if (!multi_line) typed.remove(QChar('\r')).remove(QChar('\n'));
  if (typed.isEmpty() ||
      !std::all_of(typed.begin(), typed.end(), [](QChar ch) { return ch.isPrint() || ch.isSurrogate(); }))
    return out;
  out.action.text = multi_line ? k.text : from_qstring(typed);
  return act(EditorAction::Kind::Insert);
}

}  // namespace detail

// The editor's content: the shared editing, with the layout of the last frame kept in step with
// every edit (vertical motion and clicks read it).
struct EditorContent::Data final : detail::TextEdit {
  mutable detail::EditorLines lines;

 protected:
  void edited(int from, int removed, int inserted) override { lines.edited(text, from, removed, inserted); }
  int vertical(int i, int count) const override {
    if (!lines.has_style()) return TextEdit::vertical(i, count);  // no layout yet
    Rect c = lines.caret_rect(text, i);
    float y = c.y + c.height / 2 + float(count) * c.height;
    if (y < 0) return 0;
    if (y > lines.total_height()) return int(text.size());
    return lines.hit(text, {c.x, y});
  }
  int hit(Point p) const override {
    if (!lines.has_style()) return int(text.size());
    return lines.hit(text, p);
  }
};

EditorContent::EditorContent(std::string text) : d_(std::make_shared<Data>()) { set_text(std::move(text)); }
std::string EditorContent::text() const { return from_qstring(d_->text); }
void EditorContent::set_text(std::string text) {
  d_->text = to_qstring(text);
  d_->text.remove(QChar('\r'));
  d_->lines.reset(d_->text);
  d_->cursor = d_->anchor = int(d_->text.size());
}
void EditorContent::append(std::string_view text) {
  QString more = to_qstring(text);
  more.remove(QChar('\r'));
  const int at = int(d_->text.size());
  d_->text.append(more);
  d_->lines.edited(d_->text, at, 0, int(more.size()));
}
bool EditorContent::empty() const { return d_->text.isEmpty(); }
std::string EditorContent::selection() const {
  return from_qstring(d_->text.mid(d_->sel_from(), d_->sel_to() - d_->sel_from()));
}
std::size_t EditorContent::cursor() const { return std::size_t(d_->text.left(d_->cursor).toUtf8().size()); }
std::size_t EditorContent::anchor() const { return std::size_t(d_->text.left(d_->anchor).toUtf8().size()); }

void EditorContent::perform(const EditorAction& a) { d_->perform(a); }

namespace detail {

struct TextEditorState : State {
  bool focused = false, dragging = false, hovered = false;
  std::string preedit;
  float scroll_y = 0;
  int last_cursor = -1;
};

struct TextEditorW final : TextFieldWidget {
  EditorContent content;
  std::optional<std::string> ident;
  std::string placeholder_text;
  std::function<Msg(EditorAction)> on_action;
  Font face;
  float px = 16, lh = 1.3f;
  Padding pad{5};
  Length w = fill(), h = shrink();
  float grow_min = 0, grow_max = 0;  // grow_max > 0: the box follows the text between the two
  Wrapping wrap = Wrapping::Word;
  InputStyleFn style;
  std::shared_ptr<const Paragraph> placeholder_para;

  Length width() const override { return w; }
  Length height() const override { return h; }
  const std::string* id() const override { return ident ? &*ident : nullptr; }
  std::shared_ptr<State> make_state() const override { return std::make_shared<TextEditorState>(); }

  // A short text, or an editor whose box follows its text, is laid out whole; a long one in a
  // bounded box (of fixed height, or filling a space of known height) only where it is seen (the
  // rest counts estimated heights).
  bool lays_out_whole(const EditorContent::Data& d, const Limits& l) const {
    const bool bounded =
        grow_max > 0 || h.kind == Length::Kind::Fixed || (h.kind != Length::Kind::Shrink && l.max.height < kInfinity);
    return !bounded || w.kind == Length::Kind::Shrink || (d.text.size() <= 20000 && d.lines.line_count() <= 500);
  }

  Node layout(Tree&, const Limits& limits) override {
    // A growing box takes the height its text needs within its bounds: the parent's limits alone.
    Limits l = grow_max > 0 ? limits.width(w) : limits.width(w).height(h);
    float inner_w = std::max(1.f, l.max.width - pad.horizontal());
    auto& d = *content.data();
    detail::EditorLines::Style style;
    style.size = px;
    style.line_height = lh;
    style.font = face;
    style.wrapping = wrap;
    style.max_width = wrap == Wrapping::None ? kInfinity : inner_w;
    d.lines.set_style(style);
    if (lays_out_whole(d, l)) d.lines.shape_all(d.text);
    ParagraphSpec spec;
    spec.spans = {Span(placeholder_text)};
    spec.size = px;
    spec.line_height = lh;
    spec.font = face;
    spec.wrapping = wrap;
    spec.max_width = style.max_width;
    placeholder_para = Paragraph::layout(spec);
    Size text{w.kind == Length::Kind::Shrink ? d.lines.widest() : 0.f, std::max(d.lines.total_height(), px * lh)};
    if (grow_max > 0) {
      const float tall = std::clamp(text.height + pad.vertical(), grow_min, std::max(grow_min, grow_max));
      return {{}, l.resolve(w, fixed(tall), {text.width + pad.horizontal() + 1, tall}), {}};
    }
    return {{}, l.resolve(w, h, {text.width + pad.horizontal() + 1, text.height + pad.vertical()}), {}};
  }

  Rect inner(const Node& node, Point origin) const {
    Rect r = node.rect(origin);
    return {r.x + pad.left, r.y + pad.top, std::max(0.f, r.width - pad.horizontal()),
            std::max(0.f, r.height - pad.vertical())};
  }

  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    auto& st = t.as<TextEditorState>();
    const auto& d = *content.data();
    auto& lines = d.lines;
    Rect r = node.rect(origin);
    bool over = ctx.cursor && r.contains(*ctx.cursor);
    InputStatus status = !on_action   ? InputStatus::Disabled
                         : st.focused ? InputStatus::Focused
                         : over       ? InputStatus::Hovered
                                      : InputStatus::Active;
    InputStyle s = style ? style(ctx.theme, status) : default_input_style(ctx.theme, status);
    ctx.renderer.fill_quad(r, s.background, s.border);
    Rect in = inner(node, origin);
    // Keep the caret in view when it moved; otherwise keep the user's scroll, holding the line at
    // the top of the box in place while the lines on screen are shaped.
    const bool follow = d.cursor != st.last_cursor;
    if (follow) {
      Rect caret = lines.caret_rect(d.text, d.cursor);
      if (caret.y < st.scroll_y) st.scroll_y = caret.y;
      if (caret.bottom() > st.scroll_y + in.height) st.scroll_y = caret.bottom() - in.height;
      st.last_cursor = d.cursor;
    }
    const int anchor_line = lines.line_at_y(st.scroll_y);
    const float anchor_off = st.scroll_y - lines.top(anchor_line);
    lines.shape_range(d.text, st.scroll_y, st.scroll_y + in.height);
    st.scroll_y = lines.top(anchor_line) + anchor_off;
    Rect caret = lines.caret_rect(d.text, d.cursor);
    if (follow) {
      if (caret.y < st.scroll_y) st.scroll_y = caret.y;
      if (caret.bottom() > st.scroll_y + in.height) st.scroll_y = caret.bottom() - in.height;
    }
    st.scroll_y = std::clamp(st.scroll_y, 0.f, std::max(0.f, lines.total_height() - in.height));
    lines.shape_range(d.text, st.scroll_y, st.scroll_y + in.height);
    Point at{in.x, in.y - st.scroll_y};
    ctx.renderer.push_clip(in);
    Rect vp = ctx.viewport;
    ctx.viewport = vp.intersection(in);
    if (d.text.isEmpty()) {
      ctx.renderer.draw_paragraph(*placeholder_para, at, s.placeholder, in.width, Align::Start);
    } else {
      const float y0 = st.scroll_y, y1 = st.scroll_y + in.height;
      if (d.cursor != d.anchor)
        for (Rect sr : lines.range_rects(d.text, d.sel_from(), d.sel_to(), y0, y1))
          ctx.renderer.fill_rect(sr.translated(at), s.selection);
      const int first = lines.line_at_y(y0);
      int last = first;
      for (int i = first; i < lines.line_count(); ++i) {
        const float top = lines.top(i);
        if (top >= y1 && i > first) break;
        last = i;
        ctx.renderer.draw_paragraph(lines.paragraph(d.text, i), {at.x, at.y + top}, s.value, in.width, Align::Start);
      }
      lines.release_far_from(first, last);
    }
    if (st.focused && on_action) {
      float cx = at.x + caret.x;
      if (!st.preedit.empty()) {
        ParagraphSpec ps;
        ps.spans = {Span(st.preedit).with_underline()};
        ps.size = px;
        ps.line_height = lh;
        ps.font = face;
        ps.wrapping = Wrapping::None;
        auto pre = Paragraph::layout(ps);
        Rect box{cx, at.y + caret.y, pre->min_bounds().width, caret.height};
        ctx.renderer.fill_rect(box, ctx.theme.palette.background);
        ctx.renderer.draw_paragraph(*pre, box.position(), s.value, 0, Align::Start);
        cx += pre->min_bounds().width;
      }
      ctx.renderer.fill_rect({cx, at.y + caret.y + 2, 1, std::max(1.f, caret.height - 4)}, s.value);
    }
    ctx.viewport = vp;
    ctx.renderer.pop_clip();
  }

  void report_caret(const TextEditorState& st, const Node& node, Point origin, EventContext& ctx) const {
    Rect in = inner(node, origin);
    const auto& d = *content.data();
    Rect c = d.lines.has_style() ? d.lines.caret_rect(d.text, d.cursor) : Rect{};
    ctx.shell.input_method_changed({in.x + c.x, in.y + c.y - st.scroll_y, 1, c.height}, true, false);
  }

  void act(EditorAction a, EventContext& ctx) {
    if (on_action) ctx.publish(on_action(std::move(a)));
    ctx.shell.request_redraw();
  }

  bool takes_wheel() const override { return true; }
  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    auto& st = t.as<TextEditorState>();
    Rect r = node.rect(origin);
    Rect in = inner(node, origin);
    bool over = ctx.cursor && r.contains(*ctx.cursor);
    auto local = [&](Point p) { return Point{p.x - in.x, p.y - in.y + st.scroll_y}; };
    if (std::holds_alternative<ev::CursorMoved>(e)) {
      if (over != st.hovered) {
        st.hovered = over;
        ctx.shell.request_redraw();
      }
      if (st.dragging && ctx.cursor) {
        EditorAction a;
        a.kind = EditorAction::Kind::Drag;
        a.point = local(*ctx.cursor);
        act(a, ctx);
        return Status::Captured;
      }
      return Status::Ignored;
    }
    if (auto* p = std::get_if<ev::ButtonPressed>(&e)) {
      if (over && p->button == MouseButton::Left) {
        st.focused = true;
        st.dragging = true;
        EditorAction a;
        a.kind = (ctx.modifiers & kShift) ? EditorAction::Kind::Drag : EditorAction::Kind::Click;
        a.point = local(*ctx.cursor);
        act(a, ctx);
        report_caret(st, node, origin, ctx);
        return Status::Captured;
      }
      if (st.focused && !over) blur(st.focused, st.preedit, ctx);
      return Status::Ignored;
    }
    if (std::holds_alternative<ev::ButtonReleased>(e)) {
      bool was = st.dragging;
      st.dragging = false;
      return was ? Status::Captured : Status::Ignored;
    }
    if (auto* wheel = std::get_if<ev::WheelScrolled>(&e); wheel && over) {
      float max = std::max(0.f, content.data()->lines.total_height() - in.height);
      float next = std::clamp(st.scroll_y - (wheel->lines ? wheel->y * 60.f : wheel->y), 0.f, max);
      if (next == st.scroll_y) return Status::Ignored;
      st.scroll_y = next;
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (!st.focused) return Status::Ignored;
    if (auto* im = std::get_if<ev::InputMethod>(&e)) {
      if (!on_action) return Status::Ignored;
      st.preedit = im->preedit;
      if (!im->commit.empty()) {
        EditorAction a;
        a.kind = EditorAction::Kind::Insert;
        a.text = im->commit;
        act(a, ctx);
      }
      ctx.shell.request_redraw();
      report_caret(st, node, origin, ctx);
      return Status::Captured;
    }
    auto* k = std::get_if<ev::KeyPressed>(&e);
    if (!k) return Status::Ignored;
    KeyEdit key = key_edit(*k, /*multi_line=*/true);
    switch (key.kind) {
      case KeyEdit::Kind::Ignored:
      case KeyEdit::Kind::Submit: return Status::Ignored;
      case KeyEdit::Kind::Act: act(std::move(key.action), ctx); return Status::Captured;
      case KeyEdit::Kind::Blur: blur(st.focused, st.preedit, ctx); return Status::Captured;
      case KeyEdit::Kind::Copy:
      case KeyEdit::Kind::Cut:
        // Without a selection the keys are still the editor's: nothing happens.
        if (std::string sel = content.selection(); !sel.empty()) {
          ctx.shell.set_clipboard_text(sel);
          if (key.kind == KeyEdit::Kind::Cut) {
            key.action.kind = EditorAction::Kind::Cut;
            act(std::move(key.action), ctx);
          }
        }
        return Status::Captured;
      case KeyEdit::Kind::Paste:
        key.action.kind = EditorAction::Kind::Paste;
        key.action.text = ctx.shell.clipboard_text();
        if (!key.action.text.empty()) act(std::move(key.action), ctx);
        return Status::Captured;
    }
    return Status::Ignored;
  }

  void operate(Tree& t, const Node&, Point, Operation& op) override {
    auto& st = t.as<TextEditorState>();
    bool before = st.focused;
    op.focusable(id(), st.focused);
    if (before && !st.focused) st.preedit.clear();
    op.text_input(id(), st);
  }
};

}  // namespace detail

using namespace detail;

TextEditor::TextEditor(const EditorContent& content) : w_(std::make_shared<TextEditorW>()) { w_->content = content; }
TextEditor& TextEditor::id(std::string id) {
  w_->ident = std::move(id);
  return *this;
}
TextEditor& TextEditor::placeholder(std::string text) {
  w_->placeholder_text = std::move(text);
  return *this;
}
TextEditor& TextEditor::on_action(std::function<Msg(EditorAction)> f) {
  w_->on_action = std::move(f);
  return *this;
}
TextEditor& TextEditor::font(Font f) {
  w_->face = std::move(f);
  return *this;
}
TextEditor& TextEditor::size(float px) {
  w_->px = px;
  return *this;
}
TextEditor& TextEditor::line_height(float f) {
  w_->lh = f;
  return *this;
}
TextEditor& TextEditor::padding(Padding p) {
  w_->pad = p;
  return *this;
}
TextEditor& TextEditor::width(Length l) {
  w_->w = l;
  return *this;
}
TextEditor& TextEditor::height(Length l) {
  w_->h = l;
  return *this;
}
TextEditor& TextEditor::grow(float min_px, float max_px) {
  w_->grow_min = min_px;
  w_->grow_max = max_px;
  w_->h = fixed(min_px);
  return *this;
}
TextEditor& TextEditor::wrapping(Wrapping wr) {
  w_->wrap = wr;
  return *this;
}
TextEditor& TextEditor::style(InputStyleFn f) {
  w_->style = std::move(f);
  return *this;
}
TextEditor::operator Element() const { return Element(w_); }
TextEditor text_editor(const EditorContent& content) { return TextEditor(content); }

}  // namespace veknative::toolkit
