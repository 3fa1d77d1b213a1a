// Multi-line text editor. The content (text, caret, selection) is a shared object held in the
// application's state; the widget turns input into public Actions that the application applies
// with `Content::perform` (and may inspect first, e.g. Enter versus Shift+Enter, or Paste).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/text/text.hpp"
#include "toolkit/widgets/widget.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace detail {
struct TextEditorW;
}

enum class Motion {
  Left,
  Right,
  Up,
  Down,
  WordLeft,
  WordRight,
  Home,
  End,
  PageUp,
  PageDown,
  DocumentStart,
  DocumentEnd
};

struct EditorAction {
  enum class Kind { Insert, Paste, Enter, Backspace, Delete, Move, Select, SelectAll, Click, Drag, Cut };
  Kind kind = Kind::Insert;
  std::string text;  // Insert and Paste
  Motion motion = Motion::Left;
  bool word = false;            // Backspace/Delete a whole word (Ctrl)
  std::uint32_t modifiers = 0;  // of the key that caused it (Enter with Shift, ...)
  Point point;                  // Click and Drag, relative to the text origin
  bool is_edit() const {
    return kind == Kind::Insert || kind == Kind::Paste || kind == Kind::Enter || kind == Kind::Backspace ||
           kind == Kind::Delete || kind == Kind::Cut;
  }
  friend bool operator==(const EditorAction&, const EditorAction&) = default;
};

class EditorContent {
 public:
  explicit EditorContent(std::string text = {});
  std::string text() const;
  void set_text(std::string text);     // caret to the end
  void append(std::string_view text);  // at the end; the caret and the selection stay
  bool empty() const;
  std::string selection() const;
  // Caret and selection anchor as UTF-8 byte offsets.
  std::size_t cursor() const;
  std::size_t anchor() const;
  void perform(const EditorAction& action);
  // Copies share one content.
  friend bool operator==(const EditorContent& a, const EditorContent& b) { return a.d_ == b.d_; }

  struct Data;
  const std::shared_ptr<Data>& data() const { return d_; }

 private:
  std::shared_ptr<Data> d_;
};

class TextEditor {
 public:
  explicit TextEditor(const EditorContent& content);
  TextEditor& id(std::string id);
  TextEditor& placeholder(std::string text);
  TextEditor& on_action(std::function<Msg(EditorAction)> f);  // without it the editor is read-only
  TextEditor& font(Font f);
  TextEditor& size(float px);
  TextEditor& line_height(float factor);
  TextEditor& padding(Padding p);
  TextEditor& width(Length l);
  TextEditor& height(Length l);  // a bounded height (fixed, or filling a bounded space) scrolls inside
  // The box follows its text, from `min_px` high up to `max_px` (the padding included); a longer
  // text scrolls inside. It takes the place of `height`.
  TextEditor& grow(float min_px, float max_px);
  TextEditor& wrapping(Wrapping w);
  TextEditor& style(InputStyleFn f);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::TextEditorW> w_;
};
TextEditor text_editor(const EditorContent& content);

}  // namespace veknative::toolkit
