// The file preview and the picture lightbox drawn and pressed offscreen: a picture and an SVG are
// drawn in the body, a file that is not drawn offers to open it outside, a partial text pages the
// rest in, and the lightbox shows its picture with Copy and Close while its cast controls take no
// presses.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdlib>
#include <map>
#include <set>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/cast/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "feature_views.hpp"
#include "app/pickers/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/pictures/view_input.hpp"
#include "app/pictures/payloads.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"
#include "files/preview_fixture.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using testing::has;
using testing::kPane;
using testing::png_of;
using testing::preview_of;
using testing::PreviewView;

bool reddish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
bool greenish(QRgb c) { return qGreen(c) > 200 && qRed(c) < 80 && qBlue(c) < 80; }

// Presses every few pixels over the rectangle and keeps the distinct messages.
std::vector<Message> sweep(testing::ViewProbe& probe, float left, float right, float top, float bottom) {
  std::vector<Message> seen;
  for (float x = left; x < right; x += 12)
    for (auto& m : probe.scan(x, top, bottom, 8))
      if (!has(seen, m)) seen.push_back(std::move(m));
  return seen;
}

TEST_F(PreviewView, APictureAndAnSvgAreDrawnAndThePictureOpensTheLightbox) {
  auto f = preview_of("/w/shot.png", 3);
  const auto png = png_of(QColor(255, 0, 0), 40, 30);
  f.image = std::make_shared<const std::vector<std::uint8_t>>(png);
  f.picture = toolkit::ImageHandle::from_bytes(png);
  f.size = png.size();
  h.app().files.file_preview = f;
  {
    testing::ViewProbe probe(*view_file_preview(h.app()), kPane);
    EXPECT_TRUE(reddish(probe.render().pixel(240, 400)));
    testing::save_artefact(probe.render(), "files", "preview-picture");
    EXPECT_TRUE(has(probe.press(240, 400), msg::PictureShowLinked(LinkedPicture{"/w/shot.png", "shot.png"})));
  }

  // Bytes that do not decode show the placeholder, which takes no press.
  h.app().files.file_preview->picture = toolkit::ImageHandle::from_bytes({1, 2, 3});
  {
    testing::ViewProbe probe(*view_file_preview(h.app()), kPane);
    EXPECT_FALSE(reddish(probe.render().pixel(240, 400)));
    EXPECT_TRUE(probe.press(240, 400).empty());
  }

  auto svg = preview_of("/w/logo.svg", 2);
  const std::string source =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><rect width=\"100\" height=\"100\" "
      "fill=\"#00ff00\"/></svg>";
  svg.text = source;
  svg.drawing = toolkit::SvgHandle::from_bytes(std::vector<std::uint8_t>(source.begin(), source.end()));
  h.app().files.file_preview = svg;
  testing::ViewProbe probe(*view_file_preview(h.app()), kPane);
  const QImage drawn = probe.render();
  testing::save_artefact(drawn, "files", "preview-svg");
  EXPECT_TRUE(greenish(drawn.pixel(240, 300)));
}

// A PNG whose header claims `w` × `h` pixels, with no pixel data worth the name.
std::vector<std::uint8_t> png_claiming(std::uint32_t w, std::uint32_t h) {
  auto crc = [](const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
      c ^= bytes[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
  };
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put32(std::uint32_t(data.size()));
    const std::size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(crc(out, from));
  };
  std::vector<std::uint8_t> ihdr;
  for (std::uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(std::uint8_t(v >> shift));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return out;
}

// Pictures that would take the window's memory or time: a 30000 × 30000 picture is refused and
// shows the placeholder; an SVG claiming a billion pixels each way is drawn fitted to the pane,
// and one nested twenty thousand groups deep is drawn or refused, never a crash.
TEST_F(PreviewView, OversizedPicturesAreRefusedOrFitted) {
  auto f = preview_of("/w/huge.png", 3);
  const auto huge = png_claiming(30000, 30000);
  f.picture = toolkit::ImageHandle::from_bytes(huge);
  h.app().files.file_preview = f;
  EXPECT_FALSE(f.picture->valid());
  {
    testing::ViewProbe probe(*view_file_preview(h.app()), kPane);
    EXPECT_TRUE(probe.press(240, 400).empty());
  }

  auto svg = preview_of("/w/wide.svg", 2);
  const std::string wide =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000000000\" height=\"1000000000\" viewBox=\"0 0 10 10\">"
      "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/></svg>";
  svg.drawing = toolkit::SvgHandle::from_bytes(std::vector<std::uint8_t>(wide.begin(), wide.end()));
  h.app().files.file_preview = svg;
  {
    testing::ViewProbe probe(*view_file_preview(h.app()), kPane);
    EXPECT_TRUE(greenish(probe.render().pixel(240, 300)));
  }

  std::string deep = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
  for (int i = 0; i < 20000; ++i) deep += "<g>";
  deep += "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/>";
  for (int i = 0; i < 20000; ++i) deep += "</g>";
  deep += "</svg>";
  svg.drawing = toolkit::SvgHandle::from_bytes(std::vector<std::uint8_t>(deep.begin(), deep.end()));
  h.app().files.file_preview = svg;
  testing::ViewProbe probe(*view_file_preview(h.app()), kPane);
  (void)probe.render();
}

TEST_F(PreviewView, AFileThatIsNotDrawnOffersToOpenItAndAPartialTextPagesIn) {
  auto doc = preview_of("/w/report.pdf", 5);
  doc.is_document = true;
  h.app().files.file_preview = doc;
  {
    testing::ViewProbe probe(*view_file_preview(h.app()), kPane);
    testing::save_artefact(probe.render(), "files", "preview-document");
    const auto seen = sweep(probe, 60, 420, 120, 640);
    EXPECT_TRUE(has(seen, msg::FilePreviewOpenExternally(false)));
    EXPECT_TRUE(has(seen, msg::FilePreviewOpenExternally(true)));
    EXPECT_FALSE(has(seen, msg::FilePreviewCopyText()));
    EXPECT_FALSE(has(seen, msg::FilePreviewLoadMore()));
  }

  auto text = preview_of("/w/big.txt", 4);
  text.text = "first line\nsecond line";
  text.lines_loaded = 2;
  text.eof = false;
  text.content = toolkit::EditorContent(text.text);
  h.app().files.file_preview = text;
  {
    testing::ViewProbe probe(*view_file_preview(h.app()), kPane);
    testing::save_artefact(probe.render(), "files", "preview-text-partial");
    const auto bottom = sweep(probe, 300, 476, 640, 698);
    EXPECT_TRUE(has(bottom, msg::FilePreviewLoadMore()));
    EXPECT_TRUE(has(sweep(probe, 300, 476, 30, 70), msg::FilePreviewCopyText()));
  }

  // While a page loads the footer is gone, so "Load more" cannot be pressed twice.
  h.app().files.file_preview->loading = true;
  testing::ViewProbe probe(*view_file_preview(h.app()), kPane);
  EXPECT_FALSE(has(sweep(probe, 300, 476, 600, 698), msg::FilePreviewLoadMore()));
}

// A long text scrolls inside its editor, which fills the preview's body; a further page goes at
// the text's end and the caret and the place scrolled to stay, while another file starts at its top.
TEST_F(PreviewView, ALongTextScrollsInsideItsEditorAndKeepsItsPlaceAsPagesArrive) {
  auto& a = h.app();
  const auto lines = [](int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += (i > from ? "\n" : "") + fmt::format("line {}", i);
    return text;
  };
  const auto page = [&](const std::string& path, int offset, int count) {
    a.files.file_preview->loading = true;
    a.on_host_event(protocol::ev::FilePageLoaded{"s1", path, path, double(offset), lines(offset - 1, offset - 1 + count), double(count), false,
                                                 std::nullopt});
  };
  a.window_size = kPane;
  a.files.file_preview = preview_of("/w/big.txt", 4);
  page("/w/big.txt", 1, 800);
  a.root_view = [](const App& app) { return *view_file_preview(app); };
  toolkit::Runtime rt(toolkit::program_of(a));
  rt.resize(kPane, 1);
  rt.start();
  // The first line of the text in view; every one drawn lies inside the pane.
  const auto first_shown = [&] {
    rt.dispatch(toolkit::ev::CursorMoved{{240, 400}});
    toolkit::DrawnTextCollector drawn;
    rt.render();
    std::vector<std::string> shown;
    for (const auto& l : drawn.lines()) {
      if (l.text.rfind("line ", 0) != 0) continue;
      shown.push_back(l.text);
      EXPECT_GE(l.bounds.y, 0.0f);
      EXPECT_LE(l.bounds.bottom(), kPane.height);
    }
    EXPECT_LT(shown.size(), 60u);
    return shown.empty() ? std::string() : shown.front();
  };
  EXPECT_EQ(first_shown(), "line 0");
  rt.dispatch(toolkit::ev::ButtonPressed{});  // the caret into the text
  rt.dispatch(toolkit::ev::ButtonReleased{});
  const std::size_t caret = a.files.file_preview->content->cursor();
  EXPECT_GT(caret, 0u);
  EXPECT_EQ(first_shown(), "line 0");  // the caret is in view
  rt.dispatch(toolkit::ev::WheelScrolled{true, 0, -10});
  const std::string scrolled = first_shown();
  ASSERT_NE(scrolled, "line 0");
  EXPECT_GT(std::stoi(scrolled.substr(5)), 30);

  page("/w/big.txt", 801, 400);
  EXPECT_EQ(a.files.file_preview->content->text(), lines(0, 1200));
  EXPECT_EQ(a.files.file_preview->content->cursor(), caret);
  EXPECT_EQ(first_shown(), scrolled);

  a.files.file_preview = preview_of("/w/other.txt", 4);
  page("/w/other.txt", 1, 800);
  EXPECT_EQ(first_shown(), "line 0");
}

// The lightbox open on the linked picture /w/a.png, a 60 × 40 picture of one colour that arrived.
void show_in_lightbox(App& a, QColor colour) {
  const auto png = png_of(colour, 60, 40);
  a.pictures.loaded_images["/w/a.png"] = Picture{"a.png", std::make_shared<const std::vector<std::uint8_t>>(png)};
  a.pictures.viewer_linked = std::make_pair(std::string("/w/a.png"), std::string("a.png"));
  a.pictures.picture_viewer_open = true;
}

TEST_F(PreviewView, TheLightboxShowsItsPictureAndCastsIt) {
  auto& a = h.app();
  show_in_lightbox(a, QColor(255, 0, 0));
  testing::ViewProbe probe(view_picture_lightbox(a), toolkit::Size{1000, 700});
  const QImage drawn = probe.render();
  testing::save_artefact(drawn, "files", "lightbox");
  EXPECT_TRUE(reddish(drawn.pixel(500, 380)));
  const auto header = sweep(probe, 4, 996, 8, 44);
  EXPECT_TRUE(has(header, msg::PictureCopy()));
  EXPECT_TRUE(has(header, msg::PictureSave()));
  EXPECT_TRUE(has(header, msg::PictureViewerClose()));
  // One picture: it casts on its own; casting all and the picker wait for a second one.
  EXPECT_TRUE(has(header, msg::PictureCastCurrent()));
  for (const auto& m : header) {
    EXPECT_NE(m.kind(), kind::PictureCastAll);
    EXPECT_NE(m.kind(), kind::PicturePickerToggle);
  }
  // A picture whose bytes are not there yet still offers the cast: the press answers that nothing
  // here can be cast.
  LightboxView waiting(a);
  waiting.shown.reset();
  testing::ViewProbe waiting_probe(view_picture_lightbox(waiting), toolkit::Size{1000, 700});
  const auto waiting_header = sweep(waiting_probe, 4, 996, 8, 44);
  EXPECT_TRUE(has(waiting_header, msg::PictureCastCurrent()));
  EXPECT_FALSE(has(waiting_header, msg::PictureCopy()));
}

// A picture still on its way has no title yet: the header and the picture's place both say it is
// loading, in the interface language, and Copy and Save wait for it.
TEST_F(PreviewView, ThePictureOnItsWaySaysLoadingInBothLanguages) {
  auto& a = h.app();
  a.pictures.picture_viewer_open = true;
  a.pictures.viewer_loading = true;
  for (auto [language, word] : {std::pair{UiLanguage::English, "loading…"}, std::pair{UiLanguage::Chinese, "加载中…"}}) {
    SCOPED_TRACE(word);
    a.ui_language = language;
    LightboxView view(a);
    ASSERT_FALSE(view.shown);
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(view_picture_lightbox(view), {1000, 700}, 1, ui::app_theme(a.appearance));
    int said = 0;
    for (const auto& l : drawn.lines()) said += l.text == word;
    EXPECT_EQ(said, 2);
    testing::ViewProbe probe(view_picture_lightbox(view), toolkit::Size{1000, 700});
    EXPECT_FALSE(has(sweep(probe, 4, 996, 8, 44), msg::PictureCopy()));
  }
}

// With several pictures the lightbox casts all of them and opens the picker; the open picker is a
// screen of its own: a grid of every picture, each ticking itself, "Cast selected" waiting for a
// ticked one and "Cancel" leaving it; the lightbox's stepping and casting are not on it.
TEST_F(PreviewView, TheLightboxPickerTicksThumbnailsAndCastsTheTicked) {
  auto& a = h.app();
  show_in_lightbox(a, QColor(0, 0, 255));
  LightboxView view(a);
  for (const char* path : {"/w/a.png", "/w/b.png", "/w/c.png"}) view.gallery.push_back(PictureRecord{std::nullopt, path, std::nullopt, path});
  view.index = 0;
  auto seen = [&] {
    testing::ViewProbe probe(view_picture_lightbox(view), toolkit::Size{1000, 700});
    testing::save_artefact(probe.render(), "files", view.picker ? "lightbox-picker" : "lightbox-three");
    return sweep(probe, 4, 996, 8, 696);
  };
  auto without_picker = seen();
  EXPECT_TRUE(has(without_picker, msg::PictureCastAll()));
  EXPECT_TRUE(has(without_picker, msg::PicturePickerToggle()));
  EXPECT_FALSE(has(without_picker, msg::PicturePickerSelect(0)));
  view.picker = std::vector<bool>{false, false, false};
  auto unticked = seen();
  for (std::uint64_t i : {0u, 1u, 2u}) EXPECT_TRUE(has(unticked, msg::PicturePickerSelect(i))) << i;
  EXPECT_FALSE(has(unticked, msg::PicturePickerCast()));
  EXPECT_TRUE(has(unticked, msg::PicturePickerToggle()));
  EXPECT_FALSE(has(unticked, msg::PictureCastAll()));
  EXPECT_FALSE(has(unticked, msg::PictureStep(1)));
  view.picker = std::vector<bool>{false, true, false};
  EXPECT_TRUE(has(seen(), msg::PicturePickerCast()));
}

// The picker's "Cancel" stands on the picker's own dark ground, in both languages: its dimmed
// label never sits on a filled (blue) button.
TEST_F(PreviewView, ThePickersCancelReadsOnTheDarkGround) {
  auto& a = h.app();
  show_in_lightbox(a, QColor(0, 0, 255));
  for (auto [language, word] : {std::pair{UiLanguage::English, "Cancel"}, std::pair{UiLanguage::Chinese, "取消"}}) {
    a.ui_language = language;
    LightboxView view(a);
    for (const char* path : {"/w/a.png", "/w/b.png"}) view.gallery.push_back(PictureRecord{std::nullopt, path, std::nullopt, path});
    view.index = 0;
    view.picker = std::vector<bool>{false, false};
    toolkit::DrawnTextCollector drawn;
    const QImage image = toolkit::render_to_image(view_picture_lightbox(view), {1000, 700}, 1, ui::app_theme(a.appearance));
    std::optional<toolkit::Rect> cancel;
    for (const auto& l : drawn.lines())
      if (l.text == word) cancel = l.bounds;
    ASSERT_TRUE(cancel) << word;
    const QColor ground = image.pixelColor(int(cancel->x) - 3, int(cancel->y + cancel->height / 2));
    const QColor picker = image.pixelColor(500, 690);  // the picker's ground under its grid
    EXPECT_LE(std::abs(ground.red() - picker.red()) + std::abs(ground.green() - picker.green()) +
                  std::abs(ground.blue() - picker.blue()), 6)
        << word << ": " << ground.name().toStdString() << " on " << picker.name().toStdString();
  }
}

// The plus menu offers Compact and Export log only for an existing session; the link menu's rows
// carry the whole address however much of it is shown.
}  // namespace
}  // namespace veknative::app
