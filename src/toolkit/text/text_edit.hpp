// The editing both text widgets stand on (the multi-line editor's content and the single-line
// input): a text of UTF-16 units with a caret and a selection anchor, the motions over it (by
// character, keeping a surrogate pair whole; by word; by line), the replacement of the selection,
// the editor's actions carried out on it, and what a key asks of a text widget. The editor keeps
// its layout in step with each edit and measures vertical motion and clicks on it; the input has
// no layout of lines and does neither.
#pragma once

#include <QString>

#include "toolkit/runtime/event.hpp"
#include "toolkit/text/text_editor.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::toolkit::detail {

class TextEdit {
 public:
  TextEdit() = default;
  TextEdit(QString text, int cursor, int anchor) : text(std::move(text)), cursor(cursor), anchor(anchor) {}
  virtual ~TextEdit() = default;

  QString text;
  int cursor = 0, anchor = 0;  // UTF-16 indices

  int sel_from() const { return std::min(cursor, anchor); }
  int sel_to() const { return std::max(cursor, anchor); }
  // The units before and after `i`, a surrogate pair counting as one.
  int prev(int i) const;
  int next(int i) const;
  // The start of the word before `i` and the end of the word after it (words end at white space).
  int word_left(int i) const;
  int word_right(int i) const;
  int line_start(int i) const;
  int line_end(int i) const;
  // Where a motion from the caret goes.
  int target(Motion motion) const;
  // The selection (the caret's place when nothing is selected) becomes `with`; the caret follows it.
  void replace_selection(const QString& with);
  // Carries out an action of the editor (caret and anchor clamped to the text first).
  void perform(const EditorAction& action);

 protected:
  TextEdit(const TextEdit&) = default;
  TextEdit& operator=(const TextEdit&) = default;
  // The units [from, from + removed) were replaced by `inserted` units.
  virtual void edited(int from, int removed, int inserted) {}
  // `count` lines up (negative) or down from `index`; without a layout, by the text's own lines,
  // keeping the column.
  virtual int vertical(int index, int count) const;
  // The index nearest to a point relative to the text's origin; without a layout, the end.
  virtual int hit(Point point) const { return int(text.size()); }
};

// What a key asks of a text widget: an action of the editor to carry out, the clipboard's part of
// copy, cut and paste (the widget reads or fills the clipboard), focus given up, or the line sent.
struct KeyEdit {
  enum class Kind { Ignored, Act, Copy, Cut, Paste, Blur, Submit };
  Kind kind = Kind::Ignored;
  EditorAction action;  // with Act
};
// A multi-line widget breaks the line on Enter, moves by lines (Up, Down, Page Up, Page Down) and
// to the document's ends with Ctrl+Home and Ctrl+End; a single line sends itself on Enter, leaves
// the vertical keys to others, goes to its ends with Home and End and types no line break.
KeyEdit key_edit(const ev::KeyPressed& key, bool multi_line);

// What both text widgets are as widgets: they take keys, show the text cursor over their box and
// hide what lies below it.
struct TextFieldWidget : Widget {
  bool takes_keys() const override { return true; }
  CursorShape mouse_interaction(const Tree&, const Node& node, Point origin, std::optional<Point> c) const override {
    return c && node.rect(origin).contains(*c) ? CursorShape::Text : CursorShape::Default;
  }
  bool opaque_at(const Tree&, const Node& node, Point origin, Point p) const override {
    return node.rect(origin).contains(p);
  }
  // The keyboard's focus given up (Escape, a press elsewhere): the preedit goes with it and the
  // input method is told.
  static void blur(bool& focused, std::string& preedit, EventContext& ctx) {
    focused = false;
    preedit.clear();
    ctx.shell.input_method_changed({}, false, false);
    ctx.shell.request_redraw();
  }
};

}  // namespace veknative::toolkit::detail
