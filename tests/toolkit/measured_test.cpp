// The layout query: where measured widgets were laid out, kept by the runtime and read by the
// program's handlers and views.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;

namespace {

// A program whose view has a fixed-height header, a panel that fills the rest of the window and,
// while `extra` is on, a second measured box; its handler reads the query as an application would.
struct Panels {
  using Message = std::string;
  bool extra = true;
  int rows = 3;
  const LayoutQuery* query = nullptr;
  std::optional<Rect> seen_by_update;
  std::optional<Rect> seen_by_view;
  void attach_layout(const LayoutQuery* q) { query = q; }
  Task update(const Message& m) {
    if (m == "toggle") extra = !extra;
    if (m == "more") rows += 20;
    if (m == "read") seen_by_update = query ? query->find("panel") : std::nullopt;
    return {};
  }
  Element view() const {
    const_cast<Panels*>(this)->seen_by_view = query ? query->find("panel") : std::nullopt;
    Flex col = column().width(fill()).height(fill());
    col.push(space(fill(), fixed(40)));
    col.push(measured("panel", container(space(fill(), fill())).width(fill()).height(fill())));
    if (extra) col.push(measured("extra", space(fixed(50), fixed(20))));
    Elements list;
    // Rows kept across frames: a new view neither builds nor lays them out again.
    for (int i = 0; i < rows; ++i)
      list.push_back(lazy(static_cast<std::uint64_t>(i), [i] { return measured("row-" + std::to_string(i), space(fill(), fixed(30))); }));
    col.push(scrollable(column(std::move(list)).width(fill())).id("list").height(fixed(60)));
    return col;
  }
};

}  // namespace

TEST(LayoutQuery, KnowsSizesAfterLayoutFollowsResizesAndForgetsRemovedWidgets) {
  test_app();
  Panels app;
  {
    Runtime rt(program_of(app));
    ASSERT_EQ(app.query, &rt.measurements()) << "the program is handed the runtime's query";
    EXPECT_FALSE(rt.measurements().find("panel")) << "nothing is known before the first layout";
    rt.resize({400, 300}, 1);
    rt.start();
    EXPECT_FALSE(app.seen_by_view) << "the first view runs before anything is laid out";

    // After layout: the panel takes what the header, the extra box and the list leave.
    ASSERT_TRUE(rt.measurements().find("panel"));
    EXPECT_EQ(*rt.measurements().find("panel"), Rect(0, 40, 400, 180));
    EXPECT_EQ(*rt.measurements().find("extra"), Rect(0, 220, 50, 20));
    EXPECT_EQ(rt.measurements().size_of("extra")->width, 50);
    rt.send(Msg(std::string("read")));
    EXPECT_EQ(app.seen_by_update, Rect(0, 40, 400, 180)) << "a handler reads the last layout";
    EXPECT_EQ(app.seen_by_view, Rect(0, 40, 400, 180)) << "the next view reads the last layout";

    // A resize lays out again: the answer changes with it.
    rt.resize({600, 500}, 1);
    EXPECT_EQ(*rt.measurements().find("panel"), Rect(0, 40, 600, 380));

    // A widget that leaves the view leaves the query; the rest move where the layout put them.
    rt.send(Msg(std::string("toggle")));
    EXPECT_FALSE(rt.measurements().find("extra"));
    EXPECT_EQ(*rt.measurements().find("panel"), Rect(0, 40, 600, 400));
    rt.send(Msg(std::string("toggle")));
    EXPECT_TRUE(rt.measurements().find("extra"));
  }
  EXPECT_EQ(app.query, nullptr) << "the runtime takes its query back when it goes";
}

TEST(LayoutQuery, PlacesFollowScrollingAndReachIntoKeptRows) {
  test_app();
  Panels app;
  Runtime rt(program_of(app));
  rt.resize({400, 300}, 1);
  rt.start();
  const Rect list_top = *rt.measurements().find("row-0");
  EXPECT_EQ(list_top.height, 30);
  EXPECT_EQ(rt.measurements().find("row-1")->y, list_top.y + 30);
  // Rows scrolled out of the list's viewport are still laid out, at the offset they are scrolled
  // to; the rows kept from the last frame are found as well as the new ones.
  Input in{rt};
  rt.send(Msg(std::string("more")));
  EXPECT_EQ(*rt.measurements().find("row-0"), list_top);
  EXPECT_TRUE(rt.measurements().find("row-22"));
  in.wheel(100, list_top.y + 10, -1);
  rt.render();
  const float moved = list_top.y - rt.measurements().find("row-0")->y;
  EXPECT_GT(moved, 0) << "the wheel scrolled the list without a new layout";
  EXPECT_EQ(rt.measurements().find("row-5")->y, list_top.y + 150 - moved);
  EXPECT_EQ(rt.measurements().find("panel")->y, 40) << "what is outside the list stays";

  // An element laid out alone, with no program.
  LayoutMap laid = lay_out(column({space(fixed(10), fixed(5)), measured("inside", space(fixed(10), fixed(10)))}), {100, 100});
  ASSERT_TRUE(laid.find("inside"));
  EXPECT_EQ(*laid.find("inside"), Rect(0, 5, 10, 10));
  EXPECT_EQ(laid.size(), 1u);
  EXPECT_TRUE(lay_out(space(fixed(10), fixed(10)), {100, 100}).empty());
}
