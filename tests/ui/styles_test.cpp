// Style families, permission-preset entries, document page entries and the picture canvas input.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>

#include "harness.hpp"
#include "ui/messages.hpp"
#include "ui/options.hpp"
#include "ui/palette.hpp"
#include "ui/picture_canvas.hpp"
#include "ui/styles.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;

namespace {
const veknative::ui::Palette& light() { return palette_for(1); }
}  // namespace

TEST(UiStyles, GradientsAndTheirSolidReplacements) {
  Color c{0.2f, 0.3f, 0.4f, 0.8f};
  set_no_gradients(false);
  EXPECT_TRUE(std::holds_alternative<Gradient>(fade_box_top(c).background));
  EXPECT_TRUE(std::holds_alternative<Gradient>(band_gradient_box(light()).background));
  set_no_gradients(true);
  EXPECT_EQ(std::get<Color>(fade_box_top(c).background), Color::transparent());  // draws nothing
  EXPECT_TRUE(std::holds_alternative<Gradient>(fade_box_bottom(c).background));   // never switches
  EXPECT_EQ(std::get<Color>(band_gradient_box(light()).background), light().header_start);
  EXPECT_EQ(std::get<Color>(glow_band_box(c, c, c).background), c.with_alpha(0.75f));
  EXPECT_EQ(std::get<Color>(accent_gradient_box(light(), 9).background), light().accent_light);
  set_no_gradients(false);
}

TEST(UiStyles, BoxFamilies) {
  Color c{1, 0, 0, 0.5f};
  EXPECT_FLOAT_EQ(std::get<Color>(tint_box(c, 0.12f, 0.3f, 1, 999).background).a, 0.12f);
  EXPECT_FLOAT_EQ(std::get<Color>(tint_box(c, 0.12f, 0.45f, 1, 999, true).background).a, 0.06f);
  EXPECT_FLOAT_EQ(tint_box(c, 0.12f, 0.45f, 1, 999, true).border.color.a, 0.225f);
  auto panel = panel_box(light().surface, light().border, 10, DropShadow{0.5f, 8, 22});
  EXPECT_EQ(panel.shadow.color, (Color{0, 0, 0, 0.5f}));
  EXPECT_FLOAT_EQ(panel.shadow.offset.y, 8);
  EXPECT_FLOAT_EQ(panel.border.radius[2], 10);
  EXPECT_EQ(std::get<Color>(appearance_card_box(false).background), Color::rgb8(0x33, 0x33, 0x33));
  auto editor = framed_editor_style(c, c, c, c, Color{0, 0, 1, 1}, false);
  EXPECT_FLOAT_EQ(editor.border.width, 0);
  EXPECT_FLOAT_EQ(editor.selection.a, 0.3f);
  // An open pick list shows the open border whether or not it is hovered; only hovering takes the hover fill.
  Color hover{0, 1, 0, 1}, rest{0, 0, 1, 1}, active{1, 1, 0, 1}, open{1, 0, 1, 1};
  auto opened = pick_list_style(hover, rest, active, c, c, open, PickListStatus::Opened);
  EXPECT_EQ(opened.border.color, open);
  EXPECT_EQ(std::get<Color>(opened.background), rest);
  EXPECT_EQ(std::get<Color>(pick_list_style(hover, rest, active, c, c, open, PickListStatus::Hovered).background), hover);
  EXPECT_EQ(pick_list_style(hover, rest, active, c, c, open, PickListStatus::Active).border.color, active);
  auto radio = radio_style(light(), true, ButtonStatus::Hovered);
  EXPECT_EQ(radio.border_color, light().accent_light);
  EXPECT_EQ(radio_style(light(), false, ButtonStatus::Hovered).border_color, light().border);
}

TEST(UiStyles, ButtonFamilies) {
  const auto& p = light();
  AccentLook flat;
  flat.flat_on_hover = true;
  set_no_gradients(false);
  EXPECT_EQ(std::get<Color>(accent_button(p, flat, ButtonStatus::Hovered).background), p.accent_light);
  EXPECT_TRUE(std::holds_alternative<Gradient>(accent_button(p, flat, ButtonStatus::Pressed).background));
  // Disabled looks like active.
  auto act = accent_button(p, flat, ButtonStatus::Active), dis = accent_button(p, flat, ButtonStatus::Disabled);
  EXPECT_EQ(act.background, dis.background);
  EXPECT_EQ(act.text_color, (Color{0.1059f, 0.0784f, 0.0275f, 1}));
  set_no_gradients(true);
  for (auto s : {ButtonStatus::Active, ButtonStatus::Hovered, ButtonStatus::Pressed, ButtonStatus::Disabled})
    EXPECT_EQ(std::get<Color>(accent_button(p, AccentLook{}, s).background), p.accent_light);
  set_no_gradients(false);

  Color c{0.2f, 0.6f, 0.3f, 1};
  OutlineLook look;
  look.hovered = 0.16f;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(outline_button(c, look, ButtonStatus::Active).background));
  EXPECT_FLOAT_EQ(std::get<Color>(outline_button(c, look, ButtonStatus::Hovered).background).a, 0.16f);
  EXPECT_FLOAT_EQ(outline_button(c, look, ButtonStatus::Pressed).border.color.a, 0.35f);

  GhostLook ghost;
  ghost.text = p.muted;
  ghost.hover_fill = p.hover;
  ghost.pressed_fill = p.sunken;
  EXPECT_EQ(std::get<Color>(ghost_button(ghost, ButtonStatus::Pressed).background), p.sunken);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ghost_button(ghost, ButtonStatus::Disabled).background));

  auto off = mix_pill_button({0, 0, 0, 1}, {1, 1, 1, 1}, {1, 0, 0, 1}, false, false, ButtonStatus::Hovered);
  EXPECT_FLOAT_EQ(std::get<Color>(off.background).r, 0.45f);
  EXPECT_FLOAT_EQ(std::get<Color>(off.background).a, 0.5f);
  // Badges pick their text by contrast, so the same badge can flip between appearances.
  EXPECT_EQ(badge_button(p, p.red, 6).text_color, p.background);
  EXPECT_EQ(badge_button(palette_for(0), palette_for(0).accent, 6).text_color, palette_for(0).background);
}

TEST(UiOptions, PermissionPresetEntries) {
  using vek::wire::PermissionOption;
  std::vector<PermissionOption> opts{{"Custom mode", "custom", {}},       {"Read Only (host)", "read-only", {}},
                                     {"Mine", "Custom", {}},             {"WS", "workspace-write", {}},
                                     {"Trailing", "read-only ", {}},     {"Full", "danger-full-access", {}}};
  auto en = permission_preset_options(opts, kEnglish);
  ASSERT_EQ(en.size(), 5u);
  EXPECT_EQ(en[0].label, "Read only");
  EXPECT_EQ(en[1].label, "Mine");
  EXPECT_EQ(en[2].label, "Workspace write");
  EXPECT_EQ(en[3].label, "Trailing");
  EXPECT_EQ(en[4].label, "Full access");
  EXPECT_EQ(en[0].message, Msg(ChoosePermissionPresetMsg{"read-only"}));
  auto chinese = permission_preset_options(opts, kChinese);
  EXPECT_EQ(chinese[0].label, "只读");
  EXPECT_EQ(chinese[2].label, "工作区内修改");
  EXPECT_EQ(chinese[4].label, "完全权限");
  EXPECT_EQ(chinese[1].label, "Mine");
  EXPECT_TRUE(permission_preset_options({{"c", "custom", {}}}, kEnglish).empty());
}

TEST(UiOptions, DocumentPageEntriesNumberReadablePagesWithoutGaps) {
  ui_test_app();
  std::string dir = ui_artefact_dir() + "/pages";
  QDir().mkpath(QString::fromStdString(dir));
  QImage(30, 20, QImage::Format_RGB32).save(QString::fromStdString(dir + "/p1.png"));
  std::ofstream(dir + "/p3.png") << "not a picture";
  auto pages = document_page_entries({dir + "/p1.png", dir + "/missing.png", dir + "/p3.png"}, "Deck");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].title, "Deck · 第 1 页");
  EXPECT_EQ(pages[1].title, "Deck · 第 2 页");
  EXPECT_EQ(pages[0].kind, "png");
  EXPECT_EQ(pages[0].width, 30u);
  EXPECT_EQ(pages[0].height, 20u);
  EXPECT_FALSE(pages[1].width);
  EXPECT_EQ(pages[1].bytes.size(), std::string("not a picture").size());
}

TEST(UiPictureCanvas, WheelPanAndSketch) {
  PictureCanvas c;
  c.picture_size = {200, 100};
  PictureCanvasState st;
  Rect bounds{0, 0, 400, 200};
  Status status = Status::Ignored;
  auto run = [&](const Event& e, std::optional<Point> cursor) {
    status = Status::Ignored;
    return c.update(&st, e, bounds, cursor, status);
  };
  // Wheel: zoom in and out, unclamped; zero amount passes.
  c.zoom = 8;
  EXPECT_FLOAT_EQ(run(ev::WheelScrolled{true, 0, 1}, Point{10, 10})->get<PictureZoomMsg>()->zoom, 8 * 1.12f);
  c.zoom = 1;
  EXPECT_FLOAT_EQ(run(ev::WheelScrolled{true, 0, -1}, Point{10, 10})->get<PictureZoomMsg>()->zoom, 0.8928571f);
  EXPECT_FALSE(run(ev::WheelScrolled{true, 0, 0}, Point{10, 10}));
  EXPECT_EQ(status, Status::Ignored);
  // Pan at zoom 1 is limited to +-24 px.
  EXPECT_FALSE(run(ev::ButtonPressed{MouseButton::Right}, Point{100, 100}));
  EXPECT_FALSE(run(ev::ButtonPressed{MouseButton::Left}, Point{500, 100}));
  EXPECT_FALSE(run(ev::ButtonPressed{MouseButton::Left}, Point{100, 100}));
  EXPECT_EQ(status, Status::Captured);
  auto pan_msg = run(ev::CursorMoved{{190, 110}}, Point{190, 110});
  auto* pan = pan_msg->get<PicturePanMsg>();
  EXPECT_FLOAT_EQ(pan->x, 24);
  EXPECT_FLOAT_EQ(pan->y, 10);
  run(ev::ButtonReleased{MouseButton::Left}, std::nullopt);  // released outside: the pan ends
  EXPECT_FALSE(st.panning);
  // Sketch: points in picture coordinates, clamped; small moves are captured without a message.
  c.drawing = true;
  auto start_msg = run(ev::ButtonPressed{MouseButton::Left}, Point{200, 100});
  auto* start = start_msg->get<SketchStrokeMsg>();
  ASSERT_EQ(start->points.size(), 1u);
  EXPECT_DOUBLE_EQ(start->points[0].first, 0.5);
  c.stroke = start->points;
  EXPECT_FALSE(run(ev::CursorMoved{{201, 100}}, Point{201, 100}));
  EXPECT_EQ(status, Status::Captured);
  auto more_msg = run(ev::CursorMoved{{399, 199}}, Point{399, 199});
  auto* more = more_msg->get<SketchStrokeMsg>();
  ASSERT_EQ(more->points.size(), 2u);
  EXPECT_LE(more->points[1].first, 1.0);
  c.stroke = more->points;
  auto done_msg = run(ev::ButtonReleased{MouseButton::Left}, std::nullopt);
  auto* done = done_msg->get<SketchDoneMsg>();
  EXPECT_EQ(done->points.size(), 2u);
}
