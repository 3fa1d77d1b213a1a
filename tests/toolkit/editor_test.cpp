// The multi-line editor: actions through real key/mouse/IME events, applied by the app.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "toolkit/text_editor.hpp"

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
