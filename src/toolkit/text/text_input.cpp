// Single-line text input: caret, selection, clipboard, secure mode, input method preedit.
// The value belongs to the application: edits publish on_input(new value) and the caret
// position in the widget state assumes the application takes it.
#include <QPainter>
#include <QString>

#include "toolkit/render/render.hpp"
#include "toolkit/text/text_edit.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace detail {

struct TextInputW final : TextFieldWidget {
  std::string placeholder, value;
  std::optional<std::string> ident;
  std::function<Msg(std::string)> on_input, on_paste;
  std::optional<Msg> on_submit;
  bool is_secure = false;
  float px = 16;
  Font face;
  Padding pad{5};
  Length w = fill();
  InputStyleFn style;
  std::shared_ptr<const Paragraph> para, placeholder_para;
  QString shown;  // the displayed text (masked when secure, with the preedit inserted)

  Length width() const override { return w; }
  const std::string* id() const override { return ident ? &*ident : nullptr; }
  std::shared_ptr<State> make_state() const override { return std::make_shared<TextInputState>(); }

  QString masked(const QString& q) const { return is_secure ? QString(q.size(), QChar(0x2022)) : q; }

  Node layout(Tree& t, const Limits& limits) override {
    auto& st = t.as<TextInputState>();
    QString q = to_qstring(value);
    st.length = int(q.size());
    st.cursor = std::clamp(st.cursor, 0, st.length);
    st.anchor = std::clamp(st.anchor, 0, st.length);
    shown = masked(q);
    if (st.focused && !st.preedit.empty()) shown.insert(st.cursor, to_qstring(st.preedit));
    ParagraphSpec spec;
    spec.spans = {Span(from_qstring(shown))};
    spec.size = px;
    spec.font = face;
    spec.wrapping = Wrapping::None;
    para = Paragraph::layout(spec);
    spec.spans = {Span(placeholder)};
    placeholder_para = Paragraph::layout(spec);
    Limits l = limits.width(w);
    float line = px * 1.3f;
    float tw = std::max(para->min_bounds().width, placeholder_para->min_bounds().width) + 1;
    return {{}, l.resolve(w, shrink(), {tw + pad.horizontal(), line + pad.vertical()}), {}};
  }

  InputStatus status(const TextInputState& st, bool over) const {
    if (!on_input) return InputStatus::Disabled;
    if (st.focused) return over ? InputStatus::FocusedHovered : InputStatus::Focused;
    return over ? InputStatus::Hovered : InputStatus::Active;
  }

  Rect text_rect(const Node& node, Point origin) const {
    Rect r = node.rect(origin);
    return {r.x + pad.left, r.y + pad.top, std::max(0.f, r.width - pad.horizontal()),
            std::max(0.f, r.height - pad.vertical())};
  }

  // Caret x in the displayed text (UTF-16 index into `shown`).
  int shown_caret(const TextInputState& st) const {
    int c = st.cursor;
    if (st.focused && !st.preedit.empty())
      c += st.preedit_cursor >= 0 ? st.preedit_cursor : int(to_qstring(st.preedit).size());
    return c;
  }
  float x_of(int utf16) const { return para->caret_rect(para->utf16_to_byte(utf16)).x; }

  void keep_caret_visible(TextInputState& st, float box_w) const {
    float cx = x_of(shown_caret(st));
    if (cx - st.scroll_x > box_w - 1) st.scroll_x = cx - box_w + 1;
    if (cx - st.scroll_x < 0) st.scroll_x = cx;
    float max_scroll = std::max(0.f, para->min_bounds().width + 1 - box_w);
    st.scroll_x = std::clamp(st.scroll_x, 0.f, max_scroll);
  }

  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    auto& st = t.as<TextInputState>();
    Rect r = node.rect(origin);
    InputStatus s = status(st, ctx.cursor && r.contains(*ctx.cursor));
    InputStyle is = style ? style(ctx.theme, s) : default_input_style(ctx.theme, s);
    ctx.renderer.fill_quad(r, is.background, is.border);
    Rect tr = text_rect(node, origin);
    keep_caret_visible(st, tr.width);
    float line = px * 1.3f;
    Point at{tr.x - st.scroll_x, tr.y + (tr.height - line) / 2};
    ctx.renderer.push_clip(tr);
    if (shown.isEmpty()) {
      ctx.renderer.draw_paragraph(*placeholder_para, {tr.x, at.y}, is.placeholder, 0, Align::Start);
    } else {
      if (st.focused && st.cursor != st.anchor) {
        int a = std::min(st.cursor, st.anchor), b = std::max(st.cursor, st.anchor);
        for (Rect sr : para->range_bounds(para->utf16_to_byte(a), para->utf16_to_byte(b)))
          ctx.renderer.fill_rect(sr.translated(at), is.selection);
      }
      ctx.renderer.draw_paragraph(*para, at, is.value, 0, Align::Start);
      if (st.focused && !st.preedit.empty()) {
        int p0 = st.cursor, p1 = st.cursor + int(to_qstring(st.preedit).size());
        for (Rect ur : para->range_bounds(para->utf16_to_byte(p0), para->utf16_to_byte(p1)))
          ctx.renderer.fill_rect({at.x + ur.x, at.y + ur.bottom() - 2, ur.width, 1}, is.value);
      }
    }
    if (st.focused && on_input) {
      Rect c = para->caret_rect(para->utf16_to_byte(shown_caret(st)));
      ctx.renderer.fill_rect({at.x + c.x, at.y + c.y + 2, 1, std::max(1.f, c.height - 4)}, is.value);
    }
    ctx.renderer.pop_clip();
  }

  int index_at(const TextInputState& st, const Node& node, Point origin, Point p) const {
    Rect tr = text_rect(node, origin);
    float line = px * 1.3f;
    Point local{p.x - tr.x + st.scroll_x, std::clamp(p.y - tr.y - (tr.height - line) / 2, 0.f, line - 0.5f)};
    auto byte = para->hit_test(local);
    return byte ? para->byte_to_utf16(*byte) : int(shown.size());
  }

  void report_caret(const TextInputState& st, const Node& node, Point origin, EventContext& ctx) const {
    if (!st.focused) return;
    Rect tr = text_rect(node, origin);
    Rect c = para ? para->caret_rect(para->utf16_to_byte(shown_caret(st))) : Rect{};
    ctx.shell.input_method_changed({tr.x + c.x - st.scroll_x, tr.y, 1, tr.height}, true, is_secure);
  }

  // Carries out an editor action on the value (an edit publishes the new value) and the caret.
  void perform(TextInputState& st, const EditorAction& action, EventContext& ctx) {
    TextEdit edit(to_qstring(value), st.cursor, st.anchor);
    edit.perform(action);
    st.cursor = edit.cursor;
    st.anchor = edit.anchor;
    if (action.is_edit()) {
      value = from_qstring(edit.text);
      if (action.kind == EditorAction::Kind::Paste && on_paste) {
        ctx.publish(on_paste(value));
      } else if (on_input) {
        ctx.publish(on_input(value));
      }
    }
    ctx.shell.request_redraw();
  }
  // Replaces the selection with `insert`.
  void insert(TextInputState& st, std::string text, EventContext& ctx, bool paste = false) {
    EditorAction action;
    action.kind = paste ? EditorAction::Kind::Paste : EditorAction::Kind::Insert;
    action.text = std::move(text);
    perform(st, action, ctx);
  }

  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    auto& st = t.as<TextInputState>();
    Rect r = node.rect(origin);
    bool over = ctx.cursor && r.contains(*ctx.cursor);
    if (std::holds_alternative<ev::CursorMoved>(e)) {
      if (over != st.hovered) {
        st.hovered = over;
        ctx.shell.request_redraw();
      }
      if (st.dragging && ctx.cursor) {
        st.cursor = std::min(index_at(st, node, origin, *ctx.cursor), int(to_qstring(value).size()));
        ctx.shell.request_redraw();
        return Status::Captured;
      }
      return Status::Ignored;
    }
    if (auto* p = std::get_if<ev::ButtonPressed>(&e)) {
      if (over && p->button == MouseButton::Left) {
        bool was = st.focused;
        st.focused = true;
        st.dragging = true;
        int idx = std::min(index_at(st, node, origin, *ctx.cursor), int(to_qstring(value).size()));
        st.cursor = idx;
        if (!(ctx.modifiers & kShift) || !was) st.anchor = idx;
        report_caret(st, node, origin, ctx);
        ctx.shell.request_redraw();
        return Status::Captured;
      }
      if (st.focused && !over) blur(st.focused, st.preedit, ctx);
      return Status::Ignored;
    }
    if (std::holds_alternative<ev::ButtonReleased>(e)) {
      if (st.dragging) {
        st.dragging = false;
        return Status::Captured;
      }
      return Status::Ignored;
    }
    if (!st.focused) return Status::Ignored;
    if (auto* im = std::get_if<ev::InputMethod>(&e)) {
      if (!on_input) return Status::Ignored;
      st.preedit = im->preedit;
      st.preedit_cursor = im->preedit_cursor;
      if (!im->commit.empty()) insert(st, im->commit, ctx);
      ctx.shell.request_relayout();
      report_caret(st, node, origin, ctx);
      return Status::Captured;
    }
    auto* k = std::get_if<ev::KeyPressed>(&e);
    if (!k) return Status::Ignored;
    KeyEdit key = key_edit(*k, /*multi_line=*/false);
    const bool has_sel = st.cursor != st.anchor;
    switch (key.kind) {
      case KeyEdit::Kind::Ignored: return Status::Ignored;
      case KeyEdit::Kind::Submit:
        if (on_submit) ctx.publish(*on_submit);
        return Status::Captured;
      case KeyEdit::Kind::Act: {
        EditorAction& a = key.action;
        if (a.is_edit() && !on_input) return a.kind == EditorAction::Kind::Insert ? Status::Ignored : Status::Captured;
        // Ctrl+Left and Ctrl+Right leave a selection at its start and end, as the plain arrows do.
        if (a.kind == EditorAction::Kind::Move && has_sel && a.motion == Motion::WordLeft) a.motion = Motion::Left;
        if (a.kind == EditorAction::Kind::Move && has_sel && a.motion == Motion::WordRight) a.motion = Motion::Right;
        perform(st, a, ctx);
        report_caret(st, node, origin, ctx);
        return Status::Captured;
      }
      case KeyEdit::Kind::Blur: blur(st.focused, st.preedit, ctx); return Status::Captured;
      case KeyEdit::Kind::Copy:
      case KeyEdit::Kind::Cut: {
        // A secret is never copied; without a selection the keys are left to others.
        if (!has_sel || is_secure) return Status::Ignored;
        const QString q = to_qstring(value);
        const int a = std::min(st.cursor, st.anchor), b = std::max(st.cursor, st.anchor);
        ctx.shell.set_clipboard_text(from_qstring(q.mid(a, b - a)));
        if (key.kind == KeyEdit::Kind::Cut && on_input) {
          key.action.kind = EditorAction::Kind::Cut;
          perform(st, key.action, ctx);
        }
        return Status::Captured;
      }
      case KeyEdit::Kind::Paste: {
        if (!on_input) return Status::Ignored;
        // One line: line breaks become spaces.
        QString clip = to_qstring(ctx.shell.clipboard_text());
        clip.replace(QChar('\r'), QString()).replace(QChar('\n'), QChar(' '));
        if (!clip.isEmpty()) insert(st, from_qstring(clip), ctx, /*paste=*/true);
        return Status::Captured;
      }
    }
    return Status::Ignored;
  }

  void operate(Tree& t, const Node&, Point, Operation& op) override {
    auto& st = t.as<TextInputState>();
    bool before = st.focused;
    op.focusable(id(), st.focused);
    if (before && !st.focused) st.preedit.clear();
    st.length = int(to_qstring(value).size());
    if (!before && st.focused) st.cursor = st.anchor = st.length;
    op.text_input(id(), st);
  }
};

}  // namespace detail

using namespace detail;

InputStyle default_input_style(const Theme& theme, InputStatus status) {
  InputStyle s;
  s.background = theme.palette.background;
  s.border = Border::rounded(4);
  s.border.width = 1;
  s.border.color = is_focused(status)               ? theme.palette.primary
                   : status == InputStatus::Hovered ? theme.palette.text.scale_alpha(0.5f)
                                                    : theme.strong_background();
  s.icon = theme.muted_text();
  s.placeholder = theme.muted_text();
  s.value = status == InputStatus::Disabled ? theme.muted_text() : theme.palette.text;
  s.selection = theme.palette.primary.scale_alpha(0.35f);
  if (status == InputStatus::Disabled) s.background = theme.weak_background();
  return s;
}

TextInput::TextInput(std::string placeholder, std::string value) : w_(std::make_shared<TextInputW>()) {
  w_->placeholder = std::move(placeholder);
  w_->value = std::move(value);
}
TextInput& TextInput::id(std::string id) {
  w_->ident = std::move(id);
  return *this;
}
TextInput& TextInput::on_input(std::function<Msg(std::string)> f) {
  w_->on_input = std::move(f);
  return *this;
}
TextInput& TextInput::on_submit(Msg m) {
  w_->on_submit = std::move(m);
  return *this;
}
TextInput& TextInput::on_paste(std::function<Msg(std::string)> f) {
  w_->on_paste = std::move(f);
  return *this;
}
TextInput& TextInput::secure(bool on) {
  w_->is_secure = on;
  return *this;
}
TextInput& TextInput::size(float px) {
  w_->px = px;
  return *this;
}
TextInput& TextInput::font(Font f) {
  w_->face = std::move(f);
  return *this;
}
TextInput& TextInput::padding(Padding p) {
  w_->pad = p;
  return *this;
}
TextInput& TextInput::width(Length l) {
  w_->w = l;
  return *this;
}
TextInput& TextInput::style(InputStyleFn f) {
  w_->style = std::move(f);
  return *this;
}
TextInput::operator Element() const { return Element(w_); }
TextInput text_input(std::string placeholder, std::string value) {
  return TextInput(std::move(placeholder), std::move(value));
}

}  // namespace veknative::toolkit
