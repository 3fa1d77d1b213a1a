// The window's readers, the picture viewer, the pointer's context and press, local links and the
// pickers of the plus menu, run headless against the fake Host: what each message changes in the
// other features' records, and in which order with what it sends.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "app/app.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/views.hpp"
#include "app/files/payloads.hpp"
#include "app/git/state.hpp"
#include "app/pickers/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/payloads.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app/core/window_payloads.hpp"
#include "app_harness.hpp"
#include "model/transcript.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/helpers.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using Names = std::vector<std::string>;
using testing::english;
namespace tk = toolkit;

// A connected window with session "s1" selected and its transcript open in /work/w1.
struct ReaderWindow {
  ReaderWindow() : h(english()) { testing::open_first_session(h); }
  App& app() { return h.app(); }
  testing::Harness h;
};

Picture reader_png(const std::string& name) {
  return Picture{name, std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'})};
}

TEST(Readers, OpeningOneReaderClosesWhatItCovers) {
  ReaderWindow s;
  auto& a = s.app();
  // The code reader closes the picture viewer with everything it showed.
  a.pictures.picture_viewer_open = true;
  a.pictures.viewer_composer_image = "shot.png";
  a.pictures.picture_action_status = "Copied";
  s.h.deliver(msg::CodeReaderOpen(CodeDoc{"mermaid", "graph TD; a-->b"}));
  ASSERT_TRUE(a.files.code_reader);
  EXPECT_EQ(a.files.code_reader->zoom_level, 2u);
  EXPECT_FALSE(a.files.code_reader->source);
  EXPECT_FALSE(a.pictures.picture_viewer_open);
  EXPECT_FALSE(a.pictures.viewer_composer_image);
  EXPECT_FALSE(a.pictures.picture_action_status);

  a.files.code_reader->zoom_level = 6;
  s.h.deliver(msg::CodeReaderZoomReset());
  EXPECT_EQ(a.files.code_reader->zoom_level, 2u);

  // The markdown reader takes the code reader's and the files pane's place.
  a.files.pane.open = 1;
  s.h.deliver(msg::MarkdownReaderOpen(MarkdownDoc{"Notes", "# Title"}));
  EXPECT_FALSE(a.files.code_reader);
  ASSERT_TRUE(a.files.markdown_reader);
  EXPECT_EQ(a.files.markdown_reader->title, "Notes");
  EXPECT_EQ(a.files.pane.open, 0);
  s.h.deliver(msg::MarkdownReaderClose());
  EXPECT_FALSE(a.files.markdown_reader);

  // A plan takes the side pane at once: the file preview, which stood before it, and the full
  // reader over it close. Opening the file preview or the full reader lets the plan go again.
  a.files.file_preview = FilePreview{"s1", "/work/w1/a.md", "# A"};
  s.h.deliver(msg::ReaderOpen(0));
  ASSERT_TRUE(a.files.code_view);
  s.h.deliver(msg::MarkdownReaderOpen(MarkdownDoc{"Plan", "# Step one"}));
  EXPECT_TRUE(a.files.markdown_reader);
  EXPECT_FALSE(a.files.file_preview);
  EXPECT_FALSE(a.files.code_view);
  s.h.deliver(msg::FilePreviewOpen(ScopedPath{"s1", "/work/w1/b.txt"}));
  EXPECT_FALSE(a.files.markdown_reader) << "the file preview takes the plan's place";
  s.h.deliver(msg::MarkdownReaderOpen(MarkdownDoc{"Plan", "# Step one"}));
  a.files.file_preview = FilePreview{"s1", "/work/w1/a.md", "# A"};
  s.h.deliver(msg::ReaderOpen(0));
  EXPECT_TRUE(a.files.code_view);
  EXPECT_FALSE(a.files.markdown_reader) << "the full reader lets the plan go";

  // The two full-window readers are never open together: a diagram opened from the markdown
  // reader's code block is not left under it, and the markdown reader closes the diagram reader.
  s.h.deliver(msg::CodeReaderOpen(CodeDoc{"mermaid", "graph TD; a-->b"}));
  EXPECT_TRUE(a.files.code_reader);
  EXPECT_FALSE(a.files.code_view);
  s.h.deliver(msg::ReaderOpen(0));
  EXPECT_TRUE(a.files.code_view);
  EXPECT_FALSE(a.files.code_reader);
  s.h.deliver(msg::ReaderClose());

  // Without a code reader its messages change nothing.
  for (const Message& m : {Message(msg::CodeReaderZoomReset()), Message(msg::CodeReaderSourceToggle()),
                           Message(msg::CodeReaderZoomStep(1)), Message(msg::CodeReaderClose())}) {
    s.h.deliver(m);
    EXPECT_FALSE(a.files.code_reader) << m.name();
  }
  s.h.deliver(msg::CodeReaderOpen(CodeDoc{"rust", "fn main() {}"}));
  s.h.deliver(msg::CodeReaderClose());
  EXPECT_FALSE(a.files.code_reader);

  const bool source = a.files.pane.source;
  s.h.deliver(msg::FilePreviewToggle());
  EXPECT_EQ(a.files.pane.source, !source);
  s.h.deliver(msg::FilePreviewToggle());
  EXPECT_EQ(a.files.pane.source, source);
}

TEST(PictureViewer, OpensOnAPictureHidesKeepingItAndCopiesOrSavesWhatItShows) {
  ReaderWindow s;
  auto& a = s.app();
  // Nothing to show: the viewer stays closed, and copy and save start nothing.
  s.h.deliver(msg::PictureViewerOpen());
  EXPECT_FALSE(a.pictures.picture_viewer_open);
  EXPECT_TRUE(s.h.dispatch(msg::PictureCopy()).empty());
  EXPECT_TRUE(s.h.dispatch(msg::PictureSave()).empty());

  // The files pane's picture: the viewer opens on it, and a composer picture it showed goes, as
  // does the markdown reader that would cover it.
  a.files.file_preview = FilePreview{"s1", "/work/w1/a.md", "# A"};
  s.h.deliver(msg::ReaderOpen(0));
  ASSERT_TRUE(a.files.code_view);
  a.files.pane.image = reader_png("pane.png");
  a.pictures.viewer_composer_image = "draft.png";
  s.h.deliver(msg::PictureViewerOpen());
  EXPECT_TRUE(a.pictures.picture_viewer_open);
  EXPECT_FALSE(a.pictures.viewer_composer_image);
  EXPECT_FALSE(a.files.code_view);
  EXPECT_FALSE(s.h.dispatch(msg::PictureCopy()).empty());
  EXPECT_FALSE(s.h.dispatch(msg::PictureSave()).empty());

  // Hiding keeps the status; closing forgets it.
  a.pictures.picture_action_status = "Copied";
  s.h.deliver(msg::PictureViewerHide());
  EXPECT_FALSE(a.pictures.picture_viewer_open);
  EXPECT_EQ(a.pictures.picture_action_status, "Copied");
  EXPECT_TRUE(s.h.dispatch(msg::PictureCopy()).empty());  // hidden: nothing shown
  s.h.deliver(msg::PictureViewerOpen());
  s.h.deliver(msg::PictureViewerClose());
  EXPECT_FALSE(a.pictures.picture_viewer_open);
  EXPECT_FALSE(a.pictures.picture_action_status);
}

TEST(Pointer, TheContextMenuAnchorsAtThePointerAndTheSidebarKeepsHoverAndPress) {
  ReaderWindow s;
  auto& a = s.app();
  a.cursor_position = {12, 34};
  s.h.deliver(msg::TranscriptContextSet(TranscriptContext{3, 9}));
  EXPECT_EQ(a.transcript.transcript_context_tag, 3u);
  EXPECT_EQ(a.transcript.transcript_context, 9u);
  ASSERT_TRUE(a.transcript.transcript_context_anchor);
  EXPECT_EQ(a.transcript.transcript_context_anchor->x, 12);
  EXPECT_EQ(a.transcript.transcript_context_anchor->y, 34);

  s.h.deliver(msg::SidebarPressSet(true));
  EXPECT_TRUE(a.window.sidebar_pressed);
  s.h.deliver(msg::SidebarPressSet(false));
  EXPECT_FALSE(a.window.sidebar_pressed);
  s.h.deliver(msg::SidebarHoverSet(std::string("w1")));
  EXPECT_EQ(a.sessions.hovered_workspace, "w1");
  s.h.deliver(msg::SidebarHoverSet(std::nullopt));
  EXPECT_FALSE(a.sessions.hovered_workspace);
}

// A local link opens in the files pane under the session's folder. The press that clicked it
// left a selection of nothing, which goes; a selection of text stays.
TEST(Links, ALocalLinkOpensInTheFilesPaneAndDropsOnlyAnEmptySelection) {
  ReaderWindow s;
  auto& a = s.app();
  struct Row {
    const char* name;
    double start, current;
    bool kept;
  };
  for (const auto& r : {Row{"empty", 4, 4, false}, Row{"text", 4, 9, true}}) {
    a.window.text_selection = TextSelection{1, 2, 7, r.start, r.current};
    s.h.deliver(msg::LinkOpen("docs/notes.txt"));
    EXPECT_EQ(a.window.text_selection.has_value(), r.kept) << r.name;
    EXPECT_EQ(a.files.pane.open, 1) << r.name;
    EXPECT_EQ(a.files.pane.requested, "/work/w1/docs/notes.txt") << r.name;
    EXPECT_EQ(s.h.take_command_names(), Names{"ReadWorkspaceFile"}) << r.name;
  }
}

// The plan pane, the diagram reader's source and the markdown reader hold selectable text: a
// drag over a block selects part of it, the view hands the range back to that block, and the
// copy key copies exactly that part.
TEST(Readers, DraggedTextOfEveryReaderIsSelectedAndCopied) {
  testing::gui();
  const std::string plan = "# Rollout plan\n\nMove the settings page first and keep the old one until the release.\n";
  const std::string code = "def selected_source(rows):\n    return [row for row in rows if row.visible and row.kept]\n";
  const std::string notes = "# Meeting notes of the week\n\nThe team agreed to ship the reader after the review round.\n";
  struct Surface {
    const char* name;
    std::function<void(testing::Harness&)> open;
    std::function<tk::Element(const App&)> view;
    std::string text;  // the text the selection is part of
    std::optional<std::uint64_t> key;  // the key its one block is known by, where it has one
  };
  namespace ff = files_feature;
  const std::vector<Surface> surfaces = {
      {"plan pane", [&](testing::Harness& h) { h.deliver(msg::MarkdownReaderOpen(MarkdownDoc{"Plan", plan})); },
       [](const App& a) { return ff::view_plan_pane(a.files, ViewFacts(a), ui::kEnglish, ui::palette_for(false)); }, plan,
       std::nullopt},
      {"diagram reader source", [&](testing::Harness& h) { h.deliver(msg::CodeReaderOpen(CodeDoc{"python", code})); },
       [](const App& a) { return *ff::view_diagram_reader(a.files, ViewFacts(a), ui::palette_for(false)); }, code,
       ui::text_cache_key("code-preview", "reader", code)},
      {"markdown reader",
       [&](testing::Harness& h) {
         h.app().files.file_preview = FilePreview{"s1", "/work/w1/notes.md", notes};
         h.deliver(msg::ReaderOpen(0));
       },
       [](const App& a) { return *ff::view_markdown_reader(a.files, ViewFacts(a), ui::kEnglish, ui::palette_for(false)); },
       notes, std::nullopt},
  };
  // Each surface on its own window: a failed assertion ends only its own check.
  auto check = [](const Surface& surface) {
    ReaderWindow s;
    auto& a = s.app();
    auto clip = std::make_shared<testing::FakeClipboard>();
    a.window.clipboard = clip;
    surface.open(s.h);
    const tk::Size size = a.window_size;
    // The first line down the view where the drag covers text.
    std::vector<Message> grabs;
    auto covers_text = [](const std::vector<Message>& g) {
      return g.size() >= 2 && g.front().get<kind::PointerGrab>().value != g.back().get<kind::PointerGrab>().value;
    };
    for (float y = 20; y < size.height && !covers_text(grabs); y += 4) {
      grabs.clear();
      testing::ViewProbe probe(surface.view(a), size);
      for (auto& m : probe.drag({200, y}, {480, y}))
        if (m.kind() == kind::PointerGrab) grabs.push_back(m);
    }
    ASSERT_TRUE(covers_text(grabs)) << "no selectable text found";
    const QImage unselected = testing::ViewProbe(surface.view(a), size).render();
    for (auto& m : grabs) s.h.deliver(std::move(m));
    ASSERT_TRUE(a.window.text_selection);
    ASSERT_FALSE(a.window.text_selection->text.empty());
    EXPECT_NE(surface.text.find(a.window.text_selection->text.view()), std::string::npos);
    if (surface.key) {
      EXPECT_EQ(a.window.text_selection->id, *surface.key);
    }
    // The block shows the stored range again when the view is built anew.
    EXPECT_TRUE(testing::ViewProbe(surface.view(a), size).render() != unselected);
    s.h.deliver(msg::KeyboardEvent(tk::Event(tk::ev::KeyPressed{tk::Key{tk::NamedKey::None, "c"}, tk::kCtrl, ""})));
    ASSERT_EQ(clip->written.size(), 1u) << a.session_model.status_line;
    EXPECT_GE(clip->written[0].size(), 5u);
    EXPECT_LT(clip->written[0].size(), a.window.text_selection->text.size());
    EXPECT_NE(a.window.text_selection->text.view().find(clip->written[0]), std::string::npos) << clip->written[0];
  };
  for (const auto& surface : surfaces) {
    SCOPED_TRACE(surface.name);
    check(surface);
  }
}

// A source longer than one paragraph is ever shaped, in the code reader: its last line shows once
// the reader is scrolled to its end, can be selected and copied there, and the Copy button copies
// the whole source.
TEST(Readers, TheCodeReaderShowsEveryLineOfALongSourceAndCopiesIt) {
  testing::gui();
  constexpr std::size_t kLines = 4000;
  auto line = [](std::size_t i) { return "+    kept_rows[" + std::to_string(i) + "] = measure(row_" + std::to_string(i) + ", width); # line " + std::to_string(i); };
  std::string code;
  for (std::size_t i = 0; i < kLines; ++i) code += line(i) + "\n";
  ASSERT_GT(code.size(), 200'000u);
  ReaderWindow s;
  auto& a = s.app();
  auto clip = std::make_shared<testing::FakeClipboard>();
  a.window.clipboard = clip;
  s.h.deliver(msg::CodeReaderOpen(CodeDoc{"diff", code}));
  const tk::Size size = a.window_size;
  testing::ViewProbe probe(*files_feature::view_diagram_reader(a.files, ViewFacts(a), ui::palette_for(false)), size);
  auto drawn = [&](const std::string& text) -> std::optional<tk::Rect> {
    for (const tk::DrawnLine& l : probe.drawn_lines())
      if (l.text == text || l.text == text + "\u2028") return l.bounds;
    return std::nullopt;
  };
  EXPECT_TRUE(drawn(line(0)));
  EXPECT_LT(probe.drawn_lines().size(), 120u);  // a screenful, not the source
  for (int i = 0; i < 40 && !drawn(line(kLines - 1)); ++i) probe.wheel({size.width / 2, size.height / 2}, -20000);
  const auto last = drawn(line(kLines - 1));
  ASSERT_TRUE(last) << "the last line never showed";
  EXPECT_TRUE(drawn(line(kLines - 10)));

  // A drag over the last line selects it, and the copy key copies it.
  for (auto& m : probe.drag({last->x + 1, last->y + last->height / 2}, {last->x + last->width + 40, last->y + last->height / 2}))
    if (m.kind() == kind::PointerGrab) s.h.deliver(std::move(m));
  s.h.deliver(msg::KeyboardEvent(tk::Event(tk::ev::KeyPressed{tk::Key{tk::NamedKey::None, "c"}, tk::kCtrl, ""})));
  ASSERT_EQ(clip->written.size(), 1u) << a.session_model.status_line;
  EXPECT_EQ(clip->written[0], line(kLines - 1));

  // The Copy button, on the header's row: the whole source.
  std::vector<Message> copies;
  for (float x = size.width / 2; x < size.width && copies.empty(); x += 4)
    for (float y = 40; y < 120 && copies.empty(); y += 4)
      for (auto& m : probe.press(x, y))
        if (m.kind() == kind::CodeCopy) copies.push_back(std::move(m));
  ASSERT_EQ(copies.size(), 1u) << "no Copy button found";
  s.h.deliver(std::move(copies[0]));
  ASSERT_EQ(clip->written.size(), 2u) << a.session_model.status_line;
  EXPECT_EQ(clip->written[1], code);
}

// The plan pane and the markdown reader draw a document's inline code and links alike: the code on
// a chip of the hover colour, the links teal (the transcript's links are blue). Each surface is
// drawn with the document and with its plain words alone, so that the header's own colours count
// for nothing.
TEST(Readers, PlanAndReaderDrawInlineCodeAndLinksAlike) {
  testing::gui();
  const std::string marked = "Run `make check` and `make lint` first, then read [the release guide](https://example.com/guide) "
                             "and [the notes](https://example.com/notes) again.\n";
  const std::string plain = "Run make check and make lint first, then read the release guide and the notes again.\n";
  const ui::Palette p = ui::palette_for(true);
  namespace ff = files_feature;
  struct Surface {
    const char* name;
    std::function<void(testing::Harness&, const std::string&)> open;
    std::function<tk::Element(const App&)> view;
  };
  const std::vector<Surface> surfaces = {
      {"plan pane",
       [](testing::Harness& h, const std::string& doc) { h.deliver(msg::MarkdownReaderOpen(MarkdownDoc{"Plan", doc})); },
       [&](const App& a) { return ff::view_plan_pane(a.files, ViewFacts(a), ui::kEnglish, p); }},
      {"markdown reader",
       [](testing::Harness& h, const std::string& doc) {
         h.app().files.file_preview = FilePreview{"s1", "/work/w1/notes.md", doc};
         h.deliver(msg::ReaderOpen(0));
       },
       [&](const App& a) { return *ff::view_markdown_reader(a.files, ViewFacts(a), ui::kEnglish, p); }},
  };
  auto eight = [](float v) { return int(std::lround(v * 255)); };
  // Pixels within `tolerance` of the colour on every channel (text is smoothed).
  auto count = [&](const QImage& image, tk::Color c, int tolerance) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor q = image.pixelColor(x, y);
        n += std::abs(q.red() - eight(c.r)) <= tolerance && std::abs(q.green() - eight(c.g)) <= tolerance &&
             std::abs(q.blue() - eight(c.b)) <= tolerance;
      }
    return n;
  };
  auto picture = [](const Surface& surface, const std::string& doc) {
    ReaderWindow s;
    surface.open(s.h, doc);
    return testing::ViewProbe(surface.view(s.app()), s.app().window_size).render();
  };
  for (const auto& surface : surfaces) {
    SCOPED_TRACE(surface.name);
    const QImage with = picture(surface, marked), without = picture(surface, plain);
    EXPECT_GT(count(with, p.hover, 0) - count(without, p.hover, 0), 1000) << "inline code's ground";
    EXPECT_GT(count(with, p.teal, 12) - count(without, p.teal, 12), 50) << "teal links";
    EXPECT_EQ(count(with, p.blue, 12), 0) << "no blue links";
  }
}

// The plus menu and its pickers open at the pointer and close the branch panel with its listing;
// closing them leaves the branch panel's record alone.
TEST(PlusMenu, OpeningAPickerClosesTheBranchPanel) {
  ReaderWindow s;
  auto& a = s.app();
  struct Row {
    const char* name;
    Message toggle;
    Names commands;  // sent as it opens
  };
  const std::vector<Row> rows = {
      {"plus menu", msg::PlusMenuToggle(), {}},
      {"reasoning", msg::ReasoningPickerToggle(), {}},
      {"permission", msg::PermissionPickerToggle(), {"LoadPermissionCatalog"}},
  };
  for (const auto& r : rows) {
    a.overlay = overlay::BranchPanel{};
    a.git.branch_notice = "listed";
    a.git.branch_listing = true;
    s.h.deliver(r.toggle);
    EXPECT_TRUE(a.overlay) << r.name;
    EXPECT_FALSE(overlay_is<overlay::BranchPanel>(a.overlay)) << r.name;
    EXPECT_FALSE(a.git.branch_notice) << r.name;
    EXPECT_FALSE(a.git.branch_listing) << r.name;
    EXPECT_EQ(s.h.take_command_names(), r.commands) << r.name;

    a.git.branch_notice = "listed";
    s.h.deliver(r.toggle);
    EXPECT_FALSE(a.overlay) << r.name;
    EXPECT_EQ(a.git.branch_notice, "listed") << r.name;
    EXPECT_TRUE(s.h.take_commands().empty()) << r.name;
  }
  // The reasoning picker's close also closes the model picker; a link prompt's dismissal closes it.
  for (const Overlay& open : {Overlay(overlay::ReasoningPicker{}), Overlay(overlay::ModelPicker{})}) {
    a.overlay = open;
    s.h.deliver(msg::ReasoningPickerClose());
    EXPECT_FALSE(a.overlay);
  }
  a.overlay = overlay::LinkPrompt{"https://example.com", {}};
  s.h.deliver(msg::LinkPromptDismiss());
  EXPECT_FALSE(a.overlay);
}

}  // namespace
}  // namespace veknative::app
