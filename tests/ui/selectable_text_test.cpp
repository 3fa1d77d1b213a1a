// Selectable text through the toolkit's real input path: Qt mouse events into a runtime whose
// application stores the selection and hands it back on every frame.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include "harness.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/selectable_text.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;

namespace {

constexpr std::uint64_t kId = 42;
const std::string kText = "alpha 中文 beta gamma";  // spans: "alpha " [0, 6), "中文 beta" [6, 17), " gamma" [17, 23)

std::vector<Span> block_spans() {
  return {Span("alpha "), Span("中文 beta").with_color(Color{0.8f, 0.1f, 0.1f, 1}), Span(" gamma")};
}

// The application side: stores the selection as the selection messages say.
struct SelectionApp {
  vek::wire::SharedText text;
  std::optional<std::uint64_t> id;
  std::size_t anchor = 0, focus = 0;
  std::vector<std::string> log;
  std::vector<std::string> links;
  bool with_select = true;

  Task update(const Msg& m) {
    if (auto* s = m.get<SelectTextMsg>()) {
      std::visit(
          [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SelectionEvent::Start>) {
              text = e.text, id = e.id, anchor = focus = e.offset;
              log.push_back("start");
            } else if constexpr (std::is_same_v<E, SelectionEvent::Extend>) {
              if (id && *id == e.id) focus = e.offset;
              log.push_back("extend");
            } else {
              log.push_back("end");
            }
          },
          s->event.value);
    } else if (auto* l = m.get<OpenLinkMsg>()) {
      links.push_back(l->url);
      log.push_back("link");
    }
    return {};
  }
  Element view() const {
    SelectableText t(kId, kText, block_spans());
    t.size(20).line_height(1.5f).width(fixed(600)).link_ranges({{18, 23, "https://example.com/gamma"}});
    if (id) t.selection(BlockSelection{*id, anchor, focus});
    if (with_select) t.on_select(select_text_message()).on_link(open_link_message());
    return container(Element(t)).padding(Padding(20, 10));
  }
  std::string copied() const {
    if (text.empty() || anchor == focus) return {};
    return std::string(text.view().substr(std::min(anchor, focus), std::max(anchor, focus) - std::min(anchor, focus)));
  }
};

struct Harness {
  SelectionApp app;
  std::unique_ptr<Runtime> rt;
  Harness() {
    ui_test_app();
    Program p;
    p.update = [this](Msg m) { return app.update(m); };
    p.view = [this] { return app.view(); };
    rt = std::make_unique<Runtime>(std::move(p));
    rt->resize({700, 120}, 1);
    rt->start();
  }
  // Window x of the caret before a byte offset of the block text.
  float x_of(std::size_t byte) const {
    ParagraphSpec spec;
    spec.spans = block_spans();
    spec.size = 20;
    spec.line_height = 1.5f;
    spec.max_width = 600;
    return 10 + Paragraph::layout(spec)->caret_rect(byte).x;
  }
  void mouse(QEvent::Type type, float x, float y) { send_left_mouse(*rt, type, x, y); }
  void drag(float x0, float x1, float y = 35) {
    mouse(QEvent::MouseMove, x0, y);
    mouse(QEvent::MouseButtonPress, x0, y);
    mouse(QEvent::MouseMove, (x0 + x1) / 2, y);
    mouse(QEvent::MouseMove, x1, y);
    mouse(QEvent::MouseButtonRelease, x1, y);
  }
};

}  // namespace

TEST(UiSelectableText, DragForwardsAndBackwardsSelectsTheSameCharactersAcrossSpans) {
  Harness h;
  float a = h.x_of(2), b = h.x_of(15);  // "pha 中文 be"
  h.drag(a + 1, b + 1);
  EXPECT_EQ(h.app.copied(), "pha 中文 be");
  EXPECT_EQ(h.app.log.front(), "start");
  EXPECT_EQ(h.app.log.back(), "end");
  QImage forwards = h.rt->render();
  save_ui_png(forwards, "selectable_text");

  h.app.log.clear();
  h.drag(b + 1, a + 1);
  EXPECT_EQ(h.app.anchor, 15u);
  EXPECT_EQ(h.app.focus, 2u);
  EXPECT_EQ(h.app.copied(), "pha 中文 be");
  EXPECT_EQ(h.rt->render(), forwards);  // the same characters light up

  // The highlight splits the spans it touches; a span fully inside is highlighted whole.
  auto split = split_selection(block_spans(), 2, 22, Color{0, 0, 1, 0.3f});
  ASSERT_EQ(split.size(), 5u);
  EXPECT_EQ(split[0].text, "al");
  EXPECT_EQ(split[1].text, "pha ");
  EXPECT_EQ(split[2].text, "中文 beta");
  EXPECT_TRUE(split[2].highlight.has_value());
  EXPECT_EQ(*split[2].color, (Color{0.8f, 0.1f, 0.1f, 1}));
  EXPECT_EQ(split[3].text, " gamm");
  EXPECT_EQ(split[4].text, "a");
  EXPECT_FALSE(split[4].highlight.has_value());
}

TEST(UiSelectableText, OffsetsStayOnCharacterBoundariesAndClampAboveAndBelow) {
  Harness h;
  // Inside the first Chinese character: never half a character.
  float mid = (h.x_of(6) + h.x_of(9)) / 2 - 1;
  h.drag(h.x_of(0) + 1, mid);
  EXPECT_TRUE(h.app.focus == 6u || h.app.focus == 9u) << h.app.focus;
  // Dragging above the block selects to offset 0, below it to the end.
  h.mouse(QEvent::MouseMove, h.x_of(12), 35);
  h.mouse(QEvent::MouseButtonPress, h.x_of(12), 35);
  h.mouse(QEvent::MouseMove, 300, 2);
  EXPECT_EQ(h.app.focus, 0u);
  h.mouse(QEvent::MouseMove, 300, 110);
  EXPECT_EQ(h.app.focus, kText.size());
  // Released outside the block: only End, the last Extend stays the focus.
  h.app.log.clear();
  h.mouse(QEvent::MouseButtonRelease, 300, 110);
  EXPECT_EQ(h.app.log, (std::vector<std::string>{"end"}));
  EXPECT_EQ(h.app.copied(), kText.substr(12));
}

TEST(UiSelectableText, LinkClicksAndFocusLoss) {
  Harness h;
  float link_x = (h.x_of(19) + h.x_of(21)) / 2;
  h.mouse(QEvent::MouseMove, link_x, 35);
  EXPECT_EQ(h.rt->cursor_shape(), CursorShape::Pointer);
  h.mouse(QEvent::MouseMove, h.x_of(1), 35);
  EXPECT_EQ(h.rt->cursor_shape(), CursorShape::Text);

  h.mouse(QEvent::MouseMove, link_x, 35);
  h.mouse(QEvent::MouseButtonPress, link_x, 35);
  h.mouse(QEvent::MouseButtonRelease, link_x, 35);
  EXPECT_EQ(h.app.log, (std::vector<std::string>{"start", "extend", "link", "end"}));
  EXPECT_EQ(h.app.links, (std::vector<std::string>{"https://example.com/gamma"}));

  // More than 3 px of movement is a drag: no link.
  h.app.log.clear();
  h.drag(link_x, link_x + 12);
  EXPECT_EQ(h.app.log, (std::vector<std::string>{"start", "extend", "extend", "extend", "end"}));

  // Losing the focus mid-drag keeps the selection and ignores the following release.
  h.app.log.clear();
  h.mouse(QEvent::MouseButtonPress, h.x_of(0) + 1, 35);
  h.mouse(QEvent::MouseMove, h.x_of(5), 35);
  std::size_t focus = h.app.focus;
  h.rt->dispatch(ev::WindowUnfocused{});
  h.rt->process_messages();
  h.mouse(QEvent::MouseButtonRelease, h.x_of(5), 35);
  EXPECT_EQ(h.app.log, (std::vector<std::string>{"start", "extend"}));
  EXPECT_EQ(h.app.focus, focus);
}

TEST(UiSelectableText, BlockWithoutCallbackIgnoresPressesButShowsTheTextCursor) {
  Harness h;
  h.app.with_select = false;
  h.rt->send(Msg(OpenLinkMsg{"refresh"}));
  h.rt->process_messages();
  h.app.log.clear();
  h.drag(h.x_of(0) + 1, h.x_of(5));
  EXPECT_TRUE(h.app.log.empty());
  h.mouse(QEvent::MouseMove, h.x_of(2), 35);
  EXPECT_EQ(h.rt->cursor_shape(), CursorShape::Text);
}
