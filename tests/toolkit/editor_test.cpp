// The multi-line editor: actions through real key/mouse/IME events, applied by the app.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/text/text_editor.hpp"

using namespace veknative::toolkit;

namespace {

struct Composer {
  struct Act {
    EditorAction a;
    bool operator==(const Act&) const = default;
  };
  using Message = Act;
  EditorContent content;
  std::vector<EditorAction> seen;
  std::vector<std::string> submitted;
  Task update(const Act& m) {
    seen.push_back(m.a);
    // Enter submits; Shift+Enter inserts a line break.
    if (m.a.kind == EditorAction::Kind::Enter && !(m.a.modifiers & kShift)) {
      submitted.push_back(content.text());
      content.set_text("");
      return {};
    }
    content.perform(m.a);
    return {};
  }
  Element view() const {
    return Element(container(text_editor(content)
                                 .id("composer")
                                 .placeholder("Message")
                                 .height(fixed(44))
                                 .on_action([](EditorAction a) { return Msg(Act{std::move(a)}); }))
                       .padding(10)
                       .width(fixed(300)));
  }
};

struct Fx {
  Composer app;
  std::unique_ptr<Runtime> rt;
  std::string clip = "from clipboard";
  Fx() {
    test_app();
    rt = std::make_unique<Runtime>(program_of(app));
    rt->set_clipboard_override([this] { return clip; }, [this](std::string s) { clip = std::move(s); });
    rt->resize({320, 200}, 1);
    rt->start();
  }
};

}  // namespace

TEST(Editor, TypingLineBreaksMotionAndSubmit) {
  Fx f;
  Input in{*f.rt};
  in.click(100, 30);
  in.type("hello");
  in.key(Qt::Key_Return, "\r", Qt::ShiftModifier);
  in.type("world");
  EXPECT_EQ(f.app.content.text(), "hello\nworld");
  in.key(Qt::Key_Up);  // to the first line, same column
  in.key(Qt::Key_End);
  in.type("!");
  EXPECT_EQ(f.app.content.text(), "hello!\nworld");
  in.key(Qt::Key_End, {}, Qt::ControlModifier);
  in.key(Qt::Key_Backspace, {}, Qt::ControlModifier);  // a whole word
  EXPECT_EQ(f.app.content.text(), "hello!\n");
  in.key(Qt::Key_V, {}, Qt::ControlModifier);
  ASSERT_FALSE(f.app.seen.empty());
  EXPECT_EQ(f.app.seen.back().kind, EditorAction::Kind::Paste);  // the app sees the paste as such
  EXPECT_EQ(f.app.seen.back().text, "from clipboard");
  in.key(Qt::Key_A, {}, Qt::ControlModifier);
  in.key(Qt::Key_X, {}, Qt::ControlModifier);
  EXPECT_EQ(f.clip, "hello!\nfrom clipboard");
  EXPECT_TRUE(f.app.content.empty());
  in.type("send me");
  in.key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.app.submitted, (std::vector<std::string>{"send me"}));
  EXPECT_TRUE(f.app.content.empty());
}

TEST(Editor, ImeCommitAndFixedHeightScrollsToTheCaret) {
  Fx f;
  Input in{*f.rt};
  in.click(100, 30);
  in.ime({}, QString::fromUtf8("kan"));
  EXPECT_TRUE(f.app.content.empty());
  in.ime(QString::fromUtf8("漢字"));
  EXPECT_EQ(f.app.content.text(), "漢字");
  for (int i = 0; i < 6; ++i) {
    in.key(Qt::Key_Return, "\r", Qt::ShiftModifier);
    in.type("line");
  }
  // The box is 44 px: the last line (with the caret) must be drawn inside it.
  QImage img = f.rt->render();
  save_png(img, "editor_scrolled");
  const Node& root = f.rt->layout();
  Rect box{root.children[0].pos.x + root.pos.x, root.children[0].pos.y + root.pos.y, root.children[0].size.width,
           root.children[0].size.height};
  EXPECT_FLOAT_EQ(box.height, 44);
  // Some text pixels (dark) inside the box, none below it.
  auto dark_in_rows = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = int(box.x) + 6; x < int(box.right()) - 6; ++x)
        if (qGray(img.pixel(x, y)) < 100) ++n;
    return n;
  };
  EXPECT_GT(dark_in_rows(int(box.y) + 6, int(box.bottom()) - 6), 10);
  EXPECT_EQ(dark_in_rows(int(box.bottom()) + 2, int(box.bottom()) + 40), 0);
  // Clicking the top then pressing Up moves into the earlier lines.
  std::size_t before = f.app.content.cursor();
  in.key(Qt::Key_Up);
  EXPECT_LT(f.app.content.cursor(), before);
}

namespace {

// A read-only editor of fixed height over a shared content, in its own runtime; unfocused, so no
// caret is drawn and two of them show the same pixels for the same text and caret.
struct Viewer {
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  using Message = Nothing;
  EditorContent content;
  Task update(const Nothing&) { return {}; }
  Element view() const {
    return Element(container(text_editor(content).font(Font::mono()).size(11).height(fixed(160)).wrapping(Wrapping::Word))
                       .padding(10)
                       .width(fixed(300)));
  }
};

struct Shown {
  Viewer app;
  std::unique_ptr<Runtime> rt;
  explicit Shown(EditorContent c) {
    test_app();
    app.content = std::move(c);
    rt = std::make_unique<Runtime>(program_of(app));
    rt->resize({320, 180}, 1);
    rt->start();
  }
};

// A fresh content holding the same (ASCII) text with the caret at the same place.
EditorContent same_text_and_caret(const EditorContent& c) {
  const std::string text = c.text();
  const std::size_t at = c.cursor();
  EditorContent fresh(text);  // the caret at the end
  EditorAction step;
  step.kind = EditorAction::Kind::Move;
  if (at < text.size() / 2) {
    step.motion = Motion::DocumentStart;
    fresh.perform(step);
    step.motion = Motion::Right;
    for (std::size_t k = 0; k < at; ++k) fresh.perform(step);
  } else {
    step.motion = Motion::Left;
    for (std::size_t k = at; k < text.size(); ++k) fresh.perform(step);
  }
  return fresh;
}

EditorAction act(EditorAction::Kind kind, std::string text = {}) {
  EditorAction a;
  a.kind = kind;
  a.text = std::move(text);
  return a;
}
EditorAction move(Motion m, bool select = false) {
  EditorAction a;
  a.kind = select ? EditorAction::Kind::Select : EditorAction::Kind::Move;
  a.motion = m;
  return a;
}

}  // namespace

// A long document is laid out a line at a time and only where it is seen, the lines kept across
// frames: after each edit the editor must show exactly what a fresh editor of the same text shows.
TEST(Editor, EditsOfALongDocumentShowAsAFreshLayoutOfTheSameText) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i) + (i % 7 == 0 ? " with a longer tail that wraps past the box's width\n" : "\n");
  text += "last";
  Shown live{EditorContent(text)};
  live.rt->render();  // the end of the text laid out

  struct Step {
    const char* what;
    std::vector<EditorAction> actions;
  };
  const Step steps[] = {
      {"typing at the end", {act(EditorAction::Kind::Insert, "ing words")}},
      {"a line break at the end", {act(EditorAction::Kind::Enter), act(EditorAction::Kind::Insert, "after")}},
      {"to the start", {move(Motion::DocumentStart)}},
      {"typing at the start", {act(EditorAction::Kind::Insert, "first: ")}},
      {"a line break splits the first line", {move(Motion::Right), act(EditorAction::Kind::Enter)}},
      {"joining the lines again", {act(EditorAction::Kind::Backspace)}},
      {"a selection over lines deleted", {move(Motion::Down, true), move(Motion::Down, true), move(Motion::Down, true),
                                          act(EditorAction::Kind::Delete)}},
      {"a paste of many lines", {act(EditorAction::Kind::Paste, "one\ntwo\nthree that is long enough to wrap in the box\n")}},
      {"down a page", {move(Motion::PageDown), act(EditorAction::Kind::Insert, "x")}},
  };
  for (const Step& s : steps) {
    for (const EditorAction& a : s.actions) live.app.content.perform(a);
    QImage now = live.rt->render();
    Shown fresh{same_text_and_caret(live.app.content)};
    QImage want = fresh.rt->render();
    EXPECT_EQ(now, want) << s.what;
    if (now != want) {
      save_png(now, "editor_long_live");
      save_png(want, "editor_long_fresh");
    }
  }
  EXPECT_EQ(live.app.content.text().substr(0, 8), "first: r");
}

// A document far longer than one shaped paragraph holds keeps its end on screen and editable.
TEST(Editor, TheEndOfAVeryLongDocumentIsShownAndEditable) {
  std::string text;
  for (int i = 0; i < 12000; ++i) text += "\"key" + std::to_string(i) + "\": \"a value of some length\",\n";
  text += "THE END";
  Shown live{EditorContent(text)};
  auto dark = [](const QImage& img) {
    int n = 0;
    for (int y = 12; y < 168; ++y)
      for (int x = 12; x < 308; ++x) n += qGray(img.pixel(x, y)) < 120;
    return n;
  };
  QImage before = live.rt->render();
  EXPECT_GT(dark(before), 50);
  live.app.content.perform(act(EditorAction::Kind::Insert, " AND MORE"));
  QImage after = live.rt->render();
  EXPECT_GT(dark(after), dark(before));
  Shown fresh{same_text_and_caret(live.app.content)};
  EXPECT_EQ(after, fresh.rt->render());
}

namespace {

// A header above an editor that fills the rest of the window (bounded) or one inside a scroll
// area (its box follows its text).
struct Filling {
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  using Message = Nothing;
  EditorContent content;
  bool bounded = true;
  Task update(const Nothing&) { return {}; }
  Element view() const {
    Element editor = text_editor(content).id("pager").font(Font::mono()).size(11).height(fill()).wrapping(Wrapping::Word);
    if (!bounded) editor = scrollable(editor);
    return Element(column({text("header").size(11), editor}).width(fixed(300)).height(fill()));
  }
};

}  // namespace

// An editor filling a bounded space keeps to it and scrolls its text inside (the wheel moves it,
// a move of the caret far down brings the caret's line into view), drawing only the lines that
// show; without a bound its box follows the text.
TEST(Editor, AnEditorFillingABoundedSpaceScrollsInsideIt) {
  test_app();
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i) + "\n";
  text += "last";
  for (const bool bounded : {true, false}) {
    SCOPED_TRACE(bounded ? "bounded" : "in a scroll area");
    Filling app;
    app.bounded = bounded;
    app.content = EditorContent(text);
    EditorAction top;
    top.kind = EditorAction::Kind::Move;
    top.motion = Motion::DocumentStart;
    app.content.perform(top);
    Runtime rt(program_of(app));
    rt.resize({320, 200}, 1);
    rt.start();
    const Node& root = rt.layout();
    if (!bounded) {
      EXPECT_GT(root.children[1].children[0].size.height, 3000 * 11.0f);
      continue;
    }
    const Node& editor = root.children[1];
    EXPECT_NEAR(editor.pos.y + editor.size.height, 200.0f, 1.0f);  // the rest of the window
    const float box_top = root.pos.y + editor.pos.y, box_bottom = box_top + editor.size.height;
    // The rows on screen: each inside the box, in order, starting at `first`.
    const auto rows = [&](int first) {
      DrawnTextCollector drawn;
      rt.render();
      std::vector<std::string> seen;
      for (const auto& l : drawn.lines()) {
        if (l.text.rfind("row ", 0) != 0) continue;
        seen.push_back(l.text);
        EXPECT_GE(l.bounds.bottom(), box_top);
        EXPECT_LE(l.bounds.y, box_bottom);
      }
      EXPECT_FALSE(seen.empty());
      EXPECT_LT(seen.size(), 20u);
      EXPECT_EQ(seen.empty() ? std::string() : seen.front(), "row " + std::to_string(first));
      return seen;
    };
    rows(0);
    Input in{rt};
    in.wheel(100, 100, -3);  // three notches down: 180 px of 14.3 px rows
    rows(12);
    in.wheel(100, 100, 3);
    rows(0);
    // The caret moved to the end of the text: its line comes into view at the bottom.
    EditorAction end;
    end.kind = EditorAction::Kind::Move;
    end.motion = Motion::DocumentEnd;
    app.content.perform(end);
    DrawnTextCollector drawn;
    rt.render();
    bool last = false;
    for (const auto& l : drawn.lines()) last = last || (l.text == "last" && l.bounds.bottom() <= box_bottom + 0.5f);
    EXPECT_TRUE(last);
  }
}

namespace {

// A multi-line editor over a single-line input, each taking what it is given; the same keys go to
// each in turn.
struct BothFields {
  struct Change {
    std::optional<EditorAction> action;  // the editor's
    std::optional<std::string> value;    // the input's
    bool submit = false;
    bool operator==(const Change&) const = default;
  };
  using Message = Change;
  EditorContent content;
  std::string value;
  int submits = 0;
  Task update(const Change& c) {
    if (c.action) content.perform(*c.action);
    if (c.value) value = *c.value;
    if (c.submit) ++submits;
    return {};
  }
  Element view() const {
    return Element(column({text_editor(content)
                               .id("editor")
                               .height(fixed(60))
                               .width(fixed(300))
                               .on_action([](EditorAction a) { return Msg(Change{std::move(a), std::nullopt, false}); }),
                           text_input("", value)
                               .id("input")
                               .width(fixed(300))
                               .on_input([](std::string v) { return Msg(Change{std::nullopt, std::move(v), false}); })
                               .on_submit(Msg(Change{std::nullopt, std::nullopt, true}))})
                       .spacing(10)
                       .padding(10));
  }
};

}  // namespace

// The editor and the input edit alike (they share one core) and differ where a single line must:
// Enter, pasted line breaks, Home, the vertical keys, and a selection left by Ctrl+arrow.
TEST(Editor, TheEditorAndTheInputEditAlikeAndDifferWhereALineMust) {
  struct Row {
    const char* name;
    std::string clipboard;
    std::function<void(Input&)> keys;
    std::string editor, input;
    int submits;  // the input's
  };
  const auto ctrl = Qt::ControlModifier;
  const auto shift = Qt::ShiftModifier;
  const Row rows[] = {
      {"word delete, a selection replaced, a surrogate pair deleted whole", "",
       [&](Input& in) {
         in.type("one two");
         in.key(Qt::Key_Backspace, {}, ctrl);
         in.type("xz");
         in.key(Qt::Key_Left, {}, shift);
         in.type("y");
         in.ime(QString::fromUtf8("\xF0\x9F\x98\x80"));
         in.key(Qt::Key_Backspace);
         in.key(Qt::Key_Home);
         in.key(Qt::Key_Right, {}, ctrl);
         in.key(Qt::Key_Delete, {}, ctrl);
       },
       "one", "one", 0},
      {"copy and paste of a selection", "",
       [&](Input& in) {
         in.type("ab");
         in.key(Qt::Key_A, {}, ctrl);
         in.key(Qt::Key_C, {}, ctrl);
         in.key(Qt::Key_End);
         in.key(Qt::Key_V, {}, ctrl);
         in.key(Qt::Key_Left, {}, shift);
         in.key(Qt::Key_X, {}, ctrl);
       },
       "aba", "aba", 0},
      {"Enter breaks the editor's line and sends the input", "",
       [&](Input& in) {
         in.type("a");
         in.key(Qt::Key_Return, "\r");
         in.type("b");
       },
       "a\nb", "ab", 1},
      {"a pasted line break: kept by the editor, a space in the input", "p\r\nq",
       [&](Input& in) { in.key(Qt::Key_V, {}, ctrl); }, "p\nq", "p q", 0},
      {"Home: the line's start in the editor, the whole value's in the input", "",
       [&](Input& in) {
         in.type("a");
         in.key(Qt::Key_Return, "\r");
         in.type("bc");
         in.key(Qt::Key_Home);
         in.type("X");
       },
       "a\nXbc", "Xabc", 1},
      {"Up moves in the editor; the input leaves it", "",
       [&](Input& in) {
         in.type("ab");
         in.key(Qt::Key_Return, "\r");
         in.type("c");
         in.key(Qt::Key_Up);
         in.type("X");
       },
       "aXb\nc", "abcX", 1},
      {"Ctrl+Left over a selection: a word back in the editor, the selection's start in the input", "",
       [&](Input& in) {
         in.type("one two");
         in.key(Qt::Key_Left, {}, shift);
         in.key(Qt::Key_Left, {}, shift);
         in.key(Qt::Key_Left, {}, ctrl);
         in.type("X");
       },
       "one Xtwo", "one tXwo", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    BothFields app;
    auto rt = started_runtime(app, {320, 160});
    std::string clip = row.clipboard;
    rt->set_clipboard_override([&clip] { return clip; }, [&clip](std::string s) { clip = std::move(s); });
    Input in{*rt};
    in.click(100, 30);  // the editor
    row.keys(in);
    clip = row.clipboard;
    in.click(100, 95);  // the input
    row.keys(in);
    EXPECT_EQ(app.content.text(), row.editor);
    EXPECT_EQ(app.value, row.input);
    EXPECT_EQ(app.submits, row.submits);
  }
}
