// The files feature following a picture the picture viewer opened: which readers close and what
// the pane shows after the message.
#include <gtest/gtest.h>

#include "app/files/messages.hpp"
#include "app/files/update.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

using PaneRun = testing::SliceRun<FilesSlice>;

std::shared_ptr<const std::vector<std::uint8_t>> pane_bytes(std::string text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// The readers all open, the pane showing a file's source with a picture of its own.
PaneRun all_open() {
  PaneRun s;
  s.state.code_view = CodeView{};
  s.state.code_reader = CodeReader{};
  s.state.markdown_reader = MarkdownReader{};
  s.state.pane.source = true;
  s.state.pane.shown = "notes.md";
  s.state.pane.text = "# notes";
  s.state.pane.image = Picture{"old.png", pane_bytes("OLD")};
  // A read of another file on its way, the error of the one before, and the card of a file
  // without text.
  s.state.pane.requested = "report.pdf";
  s.state.pane.loading = true;
  s.state.pane.error = NoticeText("could not read");
  s.state.pane.external = TreePreviewExternal{false, 0, "report.pdf"};
  return s;
}

TEST(PanePicture, TheReadersCloseAndThePaneShowsTheAttachment) {
  const auto bytes = pane_bytes("PNG");
  struct Case {
    const char* name;
    PanePicture shown;
    bool code_reader_stays;
    bool pane_changes;
    bool source_after;
    std::optional<Picture> image_after;
  };
  const std::vector<Case> cases = {
      {"a linked picture", PanePicture{}, false, false, true, std::nullopt},
      {"an attachment that arrived", PanePicture{"a1", "shot.png", "image/png · 1×1", bytes, false}, false, true, true,
       Picture{"shot.png", bytes}},
      {"an attachment on its way", PanePicture{"a1", "shot.png", "image/png · 1×1", std::nullopt, false}, false, true,
       true, std::nullopt},
      {"an attachment's preview", PanePicture{"a1", "shot.png", "image/png · 1×1", bytes, true}, true, true, false,
       Picture{"shot.png", bytes}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaneRun s = all_open();
    const auto before = s.state.pane.image;
    s.run(files_feature::pane_picture_show, msg::PanePictureShow(c.shown));
    EXPECT_FALSE(s.state.code_view);
    EXPECT_FALSE(s.state.markdown_reader);
    EXPECT_EQ(s.state.code_reader.has_value(), c.code_reader_stays);
    EXPECT_EQ(s.state.pane.source, c.source_after);
    EXPECT_EQ(s.state.pane.image, c.image_after ? c.image_after : before);
    if (c.pane_changes) {
      EXPECT_EQ(s.state.pane.open, 1);
      EXPECT_EQ(s.state.pane.image_key, std::optional<std::string>("a1"));
      EXPECT_EQ(s.state.pane.shown, std::optional<std::string>("shot.png"));
      EXPECT_EQ(s.state.pane.text, "image/png · 1×1");
      // Nothing of the file shown before stands beside the attachment or comes back over it.
      EXPECT_FALSE(s.state.pane.loading);
      EXPECT_FALSE(s.state.pane.error);
      EXPECT_FALSE(s.state.pane.requested);
      EXPECT_FALSE(s.state.pane.external);
    } else {
      EXPECT_EQ(s.state.pane.open, 0);
      EXPECT_EQ(s.state.pane.shown, std::optional<std::string>("notes.md"));
      EXPECT_TRUE(s.state.pane.loading);
      EXPECT_EQ(s.state.pane.requested, std::optional<std::string>("report.pdf"));
    }
    EXPECT_TRUE(s.effects.effects().empty());
  }
}

}  // namespace
}  // namespace veknative::app
