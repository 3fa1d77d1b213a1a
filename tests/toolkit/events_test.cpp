// Input through the same Qt events a window receives: buttons, stacks, scrolling, text input,
// input method, focus and scroll operations.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include <variant>

#include "harness.hpp"
#include "recorder.hpp"
#include "toolkit/widgets/focus.hpp"
#include "toolkit/widgets/measured.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;
using namespace veknative::toolkit::recording;

TEST(Events, ButtonClickNeedsPressAndReleaseInside) {
  Fixture f([](const Recorder&) {
    return Element(container(column({button(text("A")).on_press(msg("a")).width(fixed(100)).height(fixed(30)),
                                     button(text("B")).on_press(msg("b")).width(fixed(100)).height(fixed(30)),
                                     button(text("disabled")).width(fixed(100)).height(fixed(30))}))
                       .padding(10));
  });
  auto in = f.in();
  in.click(50, 20);   // A
  in.click(50, 50);   // B
  in.click(50, 80);   // disabled: nothing
  in.press(50, 20);   // pressed on A, released outside: nothing
  in.release(300, 200);
  in.press(50, 20);   // pressed on A, released on B: nothing
  in.release(50, 50);
  EXPECT_EQ(f.app.got, (std::vector<std::string>{"a", "b"}));
  in.move(50, 20);
  EXPECT_EQ(f.rt->cursor_shape(), CursorShape::Pointer);
  in.move(300, 250);
  EXPECT_EQ(f.rt->cursor_shape(), CursorShape::Default);
}

TEST(Events, UpperStackLayerTakesEventsAndHidesTheCursor) {
  bool modal = true;
  Fixture f([&modal](const Recorder&) {
    Elements layers;
    layers.push_back(container(button(text("under")).on_press(msg("under")).width(fill()).height(fill()))
                         .width(fill())
                         .height(fill()));
    if (modal) {
      layers.push_back(mouse_area(container(space(fill(), fill())).width(fill()).height(fill()).style(BoxStyle{
                                      Color{0, 0, 0, 0.4f}, {}, {}, {}, false}))
                           .on_press(msg("backdrop")));
      layers.push_back(container(button(text("dialog")).on_press(msg("dialog")).width(fixed(100)).height(fixed(40)))
                           .center());
    }
    return Element(stack(std::move(layers)).width(fill()).height(fill()));
  });
  auto in = f.in();
  in.click(200, 150);  // the dialog button in the middle
  in.click(20, 20);    // the backdrop, not the button under it
  in.move(20, 20);
  EXPECT_EQ(f.rt->cursor_shape(), CursorShape::Default);  // the lower button does not hover
  EXPECT_EQ(f.app.got, (std::vector<std::string>{"dialog", "backdrop"}));
  modal = false;
  f.rt->dispatch(ev::WindowFocused{});  // any event; the view is rebuilt on the next message
  f.app.got.clear();
  // Rebuild by sending a message through a fresh click path: the modal is gone now.
  f.rt->start();
  in.click(20, 20);
  EXPECT_EQ(f.app.got, (std::vector<std::string>{"under"}));
}

TEST(Events, PressOnAnElementThatVanishesIsDropped) {
  // The first message (from a key listener) removes the button between press and release.
  bool shown = true;
  Recorder* app_ptr = nullptr;
  Fixture f([&](const Recorder& r) {
    if (!shown) return Element(column({text("gone")}));
    return Element(column({button(text("X")).on_press(msg("x")).width(fixed(80)).height(fixed(30))}));
  });
  app_ptr = &f.app;
  auto in = f.in();
  in.press(40, 15);
  shown = false;
  f.app.on = nullptr;
  // Anything that makes the runtime process a message rebuilds the tree before the release.
  f.rt->dispatch(ev::WindowFocused{});
  f.rt->start();
  in.release(40, 15);
  EXPECT_TRUE(std::find(app_ptr->got.begin(), app_ptr->got.end(), "x") == app_ptr->got.end());
}

TEST(Events, NestedScrollablesChainTheWheel) {
  Fixture f([&](const Recorder&) {
    Elements inner_rows, outer_rows;
    for (int i = 0; i < 10; ++i) inner_rows.push_back(space(fill(), fixed(30)));  // 300 tall in 100
    outer_rows.push_back(
        scrollable(measured("inner-rows", column(std::move(inner_rows)).width(fill()))).height(fixed(100)).id("inner"));
    for (int i = 0; i < 20; ++i) outer_rows.push_back(space(fill(), fixed(50)));  // 1100 tall in 300
    return Element(scrollable(measured("outer-rows", column(std::move(outer_rows)).width(fill()))).id("outer"));
  });
  auto in = f.in();
  auto top = [&](const char* id) { return f.rt->measurements().find(id).value_or(Rect{0, -1e9f, 0, 0}).y; };
  f.rt->render();
  EXPECT_FLOAT_EQ(top("outer-rows"), 0);
  in.wheel(50, 50, -1);  // down one notch over the inner one: 60 px
  f.rt->render();
  EXPECT_FLOAT_EQ(top("inner-rows"), -60);
  EXPECT_FLOAT_EQ(top("outer-rows"), 0);
  in.wheel(50, 50, -5);  // inner reaches its end (200) ...
  f.rt->render();
  EXPECT_FLOAT_EQ(top("inner-rows"), -200);
  in.wheel(50, 50, -1);  // ... then the outer one moves
  f.rt->render();
  EXPECT_FLOAT_EQ(top("outer-rows"), -60);
  in.wheel(50, 250, 3);  // back up past the start clamps at 0
  f.rt->render();
  EXPECT_FLOAT_EQ(top("outer-rows"), 0);
}

TEST(Events, ScrollToAndSnapToEndFollowContent) {
  auto on = [](Recorder&, const std::string& m) -> Task {
    if (m == "to") return scroll_to("log", {0, 150});
    if (m == "end") return snap_to("log", 1.0f);
    if (m == "unknown") return snap_to("nope", 1.0f);
    return {};
  };
  // Messages come from a listener-free path: use a button that publishes them.
  Fixture g([&](const Recorder& r) {
    Elements rows;
    std::size_t n = 20 + r.got.size() * 10;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(space(fill(), fixed(20)));
    return Element(column({row({button(text("to")).on_press(msg("to")).width(fixed(50)).height(fixed(20)),
                                button(text("end")).on_press(msg("end")).width(fixed(50)).height(fixed(20)),
                                button(text("?")).on_press(msg("unknown")).width(fixed(50)).height(fixed(20))}),
                           scrollable(measured("log-rows", column(std::move(rows)).width(fill()))).id("log").height(fixed(100))}));
  });
  g.app.on = on;
  auto in = g.in();
  auto top = [&] { return g.rt->measurements().find("log-rows").value_or(Rect{0, -1e9f, 0, 0}).y; };
  in.click(25, 10);  // scroll to 150 (content now 30 rows = 600)
  g.rt->render();
  EXPECT_FLOAT_EQ(top(), 20 - 150);
  in.click(75, 10);  // snap to end: content is 40 rows = 800, viewport 100
  g.rt->render();
  EXPECT_FLOAT_EQ(top(), 20 - 700);
  in.click(125, 10);  // unknown id: a no-op, but content grew to 50 rows: snapped end follows
  g.rt->render();
  EXPECT_FLOAT_EQ(top(), 20 - 900);
}


TEST(Events, TextInputEditsSelectsPastesAndSubmits) {
  Fixture f(two_inputs);
  auto in = f.in();
  in.click(100, 25);  // focus the first input
  in.type("abc");
  EXPECT_EQ(last_of(f.app, "a:"), "abc");
  in.key(Qt::Key_Backspace);
  EXPECT_EQ(last_of(f.app, "a:"), "ab");
  in.key(Qt::Key_Left);
  in.type("X");
  EXPECT_EQ(last_of(f.app, "a:"), "aXb");
  in.key(Qt::Key_A, {}, Qt::ControlModifier);  // select all, then typing replaces it
  in.type("z");
  EXPECT_EQ(last_of(f.app, "a:"), "z");
  in.key(Qt::Key_V, {}, Qt::ControlModifier);
  EXPECT_EQ(last_of(f.app, "a:"), "zpasted");
  in.key(Qt::Key_Home);
  in.key(Qt::Key_Right, {}, Qt::ShiftModifier);
  in.key(Qt::Key_C, {}, Qt::ControlModifier);
  EXPECT_EQ(f.clipboard, "z");
  in.key(Qt::Key_Return);
  EXPECT_EQ(f.app.got.back(), "submit");
  EXPECT_EQ(last_of(f.app, "b:"), "<none>");  // the second input never saw the keys
  EXPECT_EQ(f.rt->cursor_shape(), CursorShape::Text);
  save_png(f.rt->render(), "text_input_selection");
}

TEST(Events, InputMethodPreeditAndCommit) {
  Fixture f(two_inputs);
  auto in = f.in();
  in.click(100, 25);
  EXPECT_TRUE(f.rt->ime_enabled());
  in.ime({}, QString::fromUtf8("nihao"));  // composing: shown, not yet the value
  EXPECT_EQ(last_of(f.app, "a:"), "<none>");
  save_png(f.rt->render(), "text_input_preedit");
  in.ime(QString::fromUtf8("你好"));
  EXPECT_EQ(last_of(f.app, "a:"), "你好");
  in.type("!");
  EXPECT_EQ(last_of(f.app, "a:"), "你好!");
  in.key(Qt::Key_Left);
  in.key(Qt::Key_Backspace);  // removes one whole character, not half a surrogate or byte
  EXPECT_EQ(last_of(f.app, "a:"), "你!");
  // A query through the proxy reports the caret inside the input.
  QInputMethodQueryEvent q(Qt::ImEnabled | Qt::ImCursorRectangle);
  QCoreApplication::sendEvent(f.rt->ime_object(), &q);
  EXPECT_TRUE(q.value(Qt::ImEnabled).toBool());
  EXPECT_GT(q.value(Qt::ImCursorRectangle).toRectF().x(), 10);
  in.click(390, 290);  // clicking elsewhere unfocuses
  EXPECT_FALSE(f.rt->ime_enabled());
}

namespace {
// Counts the events it is handed; it takes no keyboard input or wheel of its own.
struct EventSpy final : Widget {
  std::shared_ptr<int> keys, pointer, wheels = std::make_shared<int>(0);
  Node layout(Tree&, const Limits& l) override { return {{}, l.resolve(fixed(50), fixed(20), {50, 20}), {}}; }
  Status on_event(Tree&, const Node&, Point, const Event& e, EventContext&) override {
    ++*(is_keyboard_event(e) ? keys : pointer);
    if (std::holds_alternative<ev::WheelScrolled>(e)) ++*wheels;
    return Status::Ignored;
  }
};

// Zooms on the wheel wherever the pointer is, as a picture viewer's canvas does.
struct ZoomOnWheel final : CanvasProgram {
  void draw(QPainter&, const Rect&, std::optional<Point>, State*, const Theme&) const override {}
  bool takes_wheel() const override { return true; }
  std::optional<Msg> update(State*, const Event& e, const Rect&, std::optional<Point>, Status& status) override {
    const auto* w = std::get_if<ev::WheelScrolled>(&e);
    if (!w) return std::nullopt;
    status = Status::Captured;
    return Msg(std::string(w->y > 0 ? "zoom:in" : "zoom:out"));
  }
};
}  // namespace

// Keyboard events skip subtrees without an input (a long transcript), yet reach an input that
// appears inside a lazy element later, and one kept from an earlier frame.
TEST(Events, KeyboardEventsSkipSubtreesWithoutAnInput) {
  auto keys = std::make_shared<int>(0), pointer = std::make_shared<int>(0);
  Fixture f([keys, pointer](const Recorder& r) {
    const bool with_input = !r.got.empty();
    auto spy = std::make_shared<EventSpy>();
    spy->keys = keys;
    spy->pointer = pointer;
    std::string typed = last_of(r, "late:");
    if (typed == "<none>") typed.clear();
    Element input_row = with_input ? Element(text_input("", typed).id("late").on_input([](std::string v) {
                                       return Msg("late:" + v);
                                     }))
                                   : Element(text("no input yet"));
    return Element(scrollable(column({lazy(std::uint64_t(1), [spy] { return Element(spy); }),
                                      lazy(std::uint64_t(with_input ? 3 : 2), [input_row] { return input_row; })})));
  });
  f.app.on = [](Recorder&, const std::string& m) -> Task { return m == "show" ? focus("late") : Task{}; };
  auto in = f.in();
  in.move(10, 10);
  in.type("ab");
  EXPECT_EQ(*keys, 0) << "a subtree without an input was handed keyboard events";
  EXPECT_GT(*pointer, 0) << "pointer events still reach every widget";
  EXPECT_TRUE(f.app.got.empty());

  f.rt->send(Msg(std::string("show")));  // the second lazy element now holds a focused input
  in.type("xy");
  EXPECT_EQ(last_of(f.app, "late:"), "xy");
  in.type("z");  // a frame whose lazy keys did not change keeps the input reachable
  EXPECT_EQ(last_of(f.app, "late:"), "xyz");
  EXPECT_EQ(*keys, 0);
}

// A wheel event reaches only the subtrees holding a widget that takes the wheel (not the rows of
// a long list of text), and still every such widget: the scrollable under the pointer scrolls,
// and a canvas that zooms on the wheel zooms wherever the pointer is, Ctrl held or not.
TEST(Events, WheelReachesOnlySubtreesThatTakeIt) {
  auto keys = std::make_shared<int>(0), pointer = std::make_shared<int>(0), wheels = std::make_shared<int>(0);
  Fixture f([&](const Recorder&) {
    Elements rows;
    for (int i = 0; i < 40; ++i) {
      auto spy = std::make_shared<EventSpy>();
      spy->keys = keys;
      spy->pointer = pointer;
      spy->wheels = wheels;
      rows.push_back(lazy(std::uint64_t(i), [spy] { return Element(row({Element(spy), text("a row of text")})); }));
    }
    Element list = scrollable(measured("list-rows", column(std::move(rows)).width(fill()))).width(fixed(300)).height(fixed(300)).id("list");
    Element zoom = canvas(std::make_shared<ZoomOnWheel>()).width(fixed(100)).height(fixed(100));
    return Element(row({list, column({zoom})}));
  });
  auto in = f.in();
  const auto top = [&f] { return f.rt->measurements().find("list-rows").value_or(Rect{0, -1e9f, 0, 0}).y; };
  f.rt->render();
  in.move(100, 100);
  const int moves = *pointer;
  EXPECT_GT(moves, 0) << "the pointer's moves still reach every widget";
  in.wheel(100, 100, -1);
  f.rt->render();
  EXPECT_FLOAT_EQ(top(), -60) << "the list under the pointer scrolls";
  EXPECT_EQ(*wheels, 0) << "the wheel was handed to rows that take no wheel";
  EXPECT_EQ(*pointer, moves);
  EXPECT_EQ(last_of(f.app, "zoom:"), "out") << "a canvas that zooms on the wheel hears it away from the pointer";
  f.rt->dispatch(ev::ModifiersChanged{kCtrl});
  in.wheel(100, 100, 1);
  f.rt->render();
  EXPECT_EQ(last_of(f.app, "zoom:"), "in");
  EXPECT_FLOAT_EQ(top(), 0);
  EXPECT_EQ(*wheels, 0);
}

namespace {

// Counts the layouts of the row it stands in (30 px tall).
struct LayoutSpy final : Widget {
  std::shared_ptr<int> layouts;
  Node layout(Tree&, const Limits& l) override {
    ++*layouts;
    return {{}, l.resolve(fixed(0), fixed(30), {0, 30}), {}};
  }
};

}  // namespace

// Rows behind keyed lazy elements that move along their list (the first gone, one added at the
// end, then the order turned round) keep what they built and laid out, and each takes its own
// presses at its new place; the unkeyed child before them is matched by its place.
TEST(Events, KeyedRowsMovingAlongTheListKeepWhatTheyBuilt) {
  struct Rows {
    std::vector<std::string> labels;
    std::map<std::string, int> builds;
    std::map<std::string, std::shared_ptr<int>> layouts;
  };
  const auto view_of = [](std::shared_ptr<Rows> rows) {
    return [rows](const Recorder&) {
      Flex col = column({space(fixed(120), fixed(20))}).spacing(4);
      for (const auto& label : rows->labels) {
        auto& layouts = rows->layouts[label];
        if (!layouts) layouts = std::make_shared<int>(0);
        col.push(lazy(std::hash<std::string>{}(label), [rows, label, layouts] {
          ++rows->builds[label];
          auto spy = std::make_shared<LayoutSpy>();
          spy->layouts = layouts;
          return Element(row({Element(spy), button(text(label)).on_press(Msg(label)).width(fixed(120)).height(fixed(30))}));
        }));
      }
      return Element(scrollable(col));
    };
  };
  auto rows = std::make_shared<Rows>();
  rows->labels = {"alpha", "beta", "gamma"};
  Fixture f(view_of(rows), {200, 200});
  const auto row_y = [](int i) { return 24.f + 34.f * float(i) + 15.f; };
  const auto afresh = [&] {
    auto same = std::make_shared<Rows>();
    same->labels = rows->labels;
    Fixture g(view_of(same), {200, 200});
    return g.rt->render();
  };
  const struct {
    const char* what;
    std::vector<std::string> labels;
  } steps[] = {{"the first row gone, one added", {"beta", "gamma", "delta"}}, {"the order turned round", {"delta", "gamma", "beta"}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const int beta_layouts = *rows->layouts["beta"], gamma_layouts = *rows->layouts["gamma"];
    rows->labels = step.labels;
    f.rt->send(Msg(std::string("again")));
    for (const auto& [label, n] : rows->builds) EXPECT_EQ(n, 1) << label << " built again";
    EXPECT_EQ(*rows->layouts["beta"], beta_layouts) << "a kept row was laid out again";
    EXPECT_EQ(*rows->layouts["gamma"], gamma_layouts) << "a kept row was laid out again";
    EXPECT_EQ(f.rt->render(), afresh());
    auto in = f.in();
    for (int i = 0; i < 3; ++i) {
      in.click(20, row_y(i));
      EXPECT_EQ(f.app.got.back(), step.labels[std::size_t(i)]);
    }
    in.move(190, 190);
  }
  EXPECT_EQ(rows->builds.size(), 4u);
}

// Rows of a column that keeps what leaves it go while other rows are shown (another session's), or
// none (a session whose history is on its way), and come back: as many as it keeps come back with what they built and laid out, the others are built
// anew; either way they draw as a fresh column does and take their presses.
TEST(Events, RowsBackInAColumnThatKeepsWhatLeftComeAsTheyWereBuilt) {
  struct Rows {
    std::size_t keep = 0;
    std::vector<std::string> labels;
    std::map<std::string, int> builds;
    std::shared_ptr<int> layouts = std::make_shared<int>(0);
  };
  const auto view_of = [](std::shared_ptr<Rows> rows) {
    return [rows](const Recorder&) {
      Flex col = column({space(fixed(120), fixed(20))}).spacing(4).keep_left(rows->keep);
      for (const auto& label : rows->labels)
        col.push(lazy(std::hash<std::string>{}(label), [rows, label] {
          ++rows->builds[label];
          auto spy = std::make_shared<LayoutSpy>();
          spy->layouts = rows->layouts;
          return Element(row({Element(spy), button(text(label)).on_press(Msg(label)).width(fixed(120)).height(fixed(30))}));
        }));
      return Element(scrollable(col));
    };
  };
  const std::vector<std::string> own = {"alpha", "beta", "gamma"}, other = {"delta", "epsilon"};
  const struct {
    std::size_t keep;
    std::vector<std::string> between;  // the rows shown while they were away
    int built_again;                   // of the three rows that came back
  } cases[] = {{0, other, 3}, {2, other, 1}, {3, other, 0}, {8, other, 0}, {0, {}, 3}, {3, {}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("keeping " + std::to_string(c.keep) + ", " + std::to_string(c.between.size()) + " rows between");
    auto rows = std::make_shared<Rows>();
    rows->keep = c.keep;
    rows->labels = own;
    Fixture f(view_of(rows), {200, 200});
    const QImage drawn = f.rt->render();
    rows->labels = c.between;
    f.rt->send(Msg(std::string("away")));
    f.rt->render();
    const int layouts = *rows->layouts;
    rows->labels = own;
    f.rt->send(Msg(std::string("back")));
    int again = 0;
    for (const auto& label : own) again += rows->builds[label] - 1;
    EXPECT_EQ(again, c.built_again);
    EXPECT_EQ(*rows->layouts - layouts, c.built_again) << "only the rows built anew are laid out";
    EXPECT_EQ(f.rt->render(), drawn);
    auto in = f.in();
    for (int i = 0; i < 3; ++i) {
      in.click(20, 24.f + 34.f * float(i) + 15.f);
      EXPECT_EQ(f.app.got.back(), own[std::size_t(i)]);
    }
  }
}

// A field's style is asked with the pointer's part in it: idle, under the pointer, focused, and
// focused with the pointer over it (a style can draw that apart), disabled without an input.
TEST(Events, MouseAreaRadioAndTooltip) {
  Fixture f([](const Recorder& r) {
    return Element(column({mouse_area(container(text("area")).width(fixed(100)).height(fixed(40)))
                               .on_enter(msg("enter"))
                               .on_exit(msg("exit"))
                               .on_press(msg("press"))
                               .on_release(msg("release"))
                               .on_right_press(msg("right"))
                               .cursor(CursorShape::Grab),
                           radio("pick me", false, msg("picked")),
                           tooltip(container(text("hover for tip")).padding(4), text("the tip"), TooltipPosition::Bottom)
                               .gap(4)})
                       .spacing(10));
  });
  auto in = f.in();
  in.move(50, 20);
  EXPECT_EQ(f.rt->cursor_shape(), CursorShape::Grab);
  in.click(50, 20);
  in.press(50, 20, Qt::RightButton);
  in.release(50, 20, Qt::RightButton);
  in.move(300, 250);
  EXPECT_EQ(f.app.got, (std::vector<std::string>{"enter", "press", "release", "right", "exit"}));
  f.app.got.clear();
  in.click(10, 58);  // the radio's dot (row 2 starts at y = 50)
  EXPECT_EQ(f.app.got, (std::vector<std::string>{"picked"}));
  // The tooltip shows only while hovered, below its target.
  const Node& tip_node = f.rt->layout().children[2];
  Rect target{tip_node.pos, tip_node.size};
  QImage before = f.rt->render();
  in.move(target.x + 5, target.y + 5);
  QImage during = f.rt->render();
  save_png(during, "tooltip");
  int changed = 0;
  for (int y = int(target.bottom()) + 4; y < int(target.bottom()) + 30 && y < during.height(); ++y)
    for (int x = 0; x < 200; ++x)
      if (before.pixel(x, y) != during.pixel(x, y)) ++changed;
  EXPECT_GT(changed, 20);
}
