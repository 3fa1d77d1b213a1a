// Staging attachments from real files: the size boundary, the image and file counts, bad input
// (missing files, folders, pasted bytes that are no image) and drops on the window.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include <fstream>

#include <QBuffer>
#include <QImage>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/window/view_root.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"
#include "view_probe.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
namespace fs = std::filesystem;

using testing::english;

struct Attach {
  Attach() : h(english()) {
    h.app().attach_layout(&laid);
    testing::connect_chosen(h);
    model::set_selected_session(h.app().session_model, "s1");
    swap_draft(h.app().composer, std::string("s1"));
    h.app().composer.composer_editor.set_text("my text");
  }
  fs::path file(const std::string& name, std::uintmax_t size, char fill = 'a') {
    fs::path p = h.root() / name;
    std::ofstream(p, std::ios::binary) << std::string(static_cast<std::size_t>(std::min<std::uintmax_t>(size, 16)), fill);
    fs::resize_file(p, size);
    return p;
  }
  App& app() { return h.app(); }
  std::string status() { return app().session_model.status_line; }
  // The composer's text and staged names, to show a refusal changed nothing.
  std::string content() {
    std::string s = app().composer.composer_editor.text();
    for (const auto& i : app().composer.composer_images) s += "|i:" + i.name;
    for (const auto& f : app().composer.composer_files) s += "|f:" + f.name;
    return s;
  }
  // Where the window laid the composer out (none until a test says); it outlives the App.
  toolkit::FixedLayout laid;
  Harness h;
};

TEST(Attachments, TheTwentyMebibyteBoundary) {
  Attach a;
  a.h.deliver(msg::AttachPicked(a.file("exact.bin", 20971520)));
  EXPECT_EQ(a.status(), "staged exact.bin (20480 KiB)");
  ASSERT_EQ(a.app().composer.composer_files.size(), 1u);
  EXPECT_EQ(a.app().composer.composer_files[0].size(), 20971520u);

  const auto before = a.content();
  a.h.deliver(msg::AttachPicked(a.file("over.bin", 20971521)));
  EXPECT_EQ(a.status(), "file is larger than 20 MiB: over.bin · 20.0 MB");
  EXPECT_EQ(a.content(), before);
  // A name that is not UTF-8 is named with U+FFFD in place of the bad byte.
  a.h.deliver(msg::AttachPicked(a.file("ov\xFF" "er.bin", 20971521)));
  EXPECT_EQ(a.status(), "file is larger than 20 MiB: ov\uFFFDer.bin · 20.0 MB");

  a.h.deliver(msg::AttachPicked(a.file("exact.PNG", 20971520)));
  EXPECT_EQ(a.app().composer.composer_images.size(), 1u);
  EXPECT_EQ(a.app().composer.composer_images[0].media_type, "image/png");
  a.h.deliver(msg::AttachPicked(a.file("big.jpg", 20971521)));
  EXPECT_EQ(a.status(), "image is larger than 20 MiB");
  EXPECT_EQ(a.app().composer.composer_images.size(), 1u);
}

TEST(Attachments, TheFifthImageAndTheFifthFileAreRefused) {
  Attach a;
  std::vector<Path> images;
  for (int i = 0; i < 5; ++i) images.push_back(a.file("p" + std::to_string(i) + ".jpeg", 1023));
  a.h.deliver(msg::AttachPickedMany(images));
  EXPECT_EQ(a.app().composer.composer_images.size(), 4u);
  EXPECT_EQ(a.status(), "at most 4 images per prompt");
  EXPECT_EQ(a.app().composer.composer_images[3].name, "p3.jpeg");
  EXPECT_EQ(a.app().composer.composer_images[3].media_type, "image/jpeg");

  for (int i = 0; i < 4; ++i) a.h.deliver(msg::AttachPicked(a.file("f" + std::to_string(i) + ".txt", 1023)));
  EXPECT_EQ(a.status(), "staged f3.txt (0 KiB)");
  a.h.deliver(msg::AttachPicked(a.file("f4.txt", 10)));
  EXPECT_EQ(a.status(), "a prompt carries at most 4 files");
  EXPECT_EQ(a.app().composer.composer_files.size(), 4u);
  EXPECT_EQ(a.app().composer.composer_editor.text(), "my text");
}

TEST(Attachments, BadInputLeavesTheComposerAsItWas) {
  Attach a;
  a.h.deliver(msg::AttachPicked(a.file("keep.txt", 3)));
  const auto before = a.content();

  a.h.deliver(msg::AttachPicked(a.h.root() / "vanished.txt"));
  EXPECT_EQ(a.status(), "stat file failed: No such file or directory");
  a.h.deliver(msg::AttachPicked(a.h.root() / "vanished.png"));
  EXPECT_EQ(a.status(), "stat image failed: No such file or directory");
  fs::create_directories(a.h.root() / "shots.png");
  a.h.deliver(msg::AttachPicked(a.h.root() / "shots.png"));
  EXPECT_EQ(a.status(), "stat image failed: Is a directory");
  EXPECT_EQ(a.content(), before);

  // Bytes pasted as an image that are no image.
  PastedImage junk;
  junk.png = std::make_shared<const std::string>("this is not a picture");
  junk.width = 3;
  junk.height = 3;
  a.h.deliver(msg::ClipboardImageRead(junk));
  EXPECT_EQ(a.status(), "the pasted data is not an image; nothing was attached");
  PastedImage unreadable;
  unreadable.error = "the pasted data is not an image; nothing was attached";
  a.h.deliver(msg::ClipboardImageRead(unreadable));
  EXPECT_EQ(a.content(), before);

  // A folder dropped on the window, on the composer or beside it.
  const fs::path folder = a.h.root() / "docs.md";
  fs::create_directories(folder);
  for (bool over : {false, true}) {
    a.laid.map().clear();
    if (over) a.laid.map().set(kComposerFrameId, {0, 0, 100, 100});
    a.app().cursor_position = {10, 10};
    a.h.deliver(msg::FileDropped(folder));
    EXPECT_EQ(a.status(), "drop a file, not a folder: " + folder.string());
  }
  EXPECT_EQ(a.content(), before);
}

// A refusal shows where the user acted, under the composer, in the window's language; the next
// attachment that is staged takes it away, and a notice the composer holds for another reason stays.
TEST(Attachments, ARefusalShowsUnderTheComposerUntilTheNextStaging) {
  Attach a;
  a.app().ui_language = UiLanguage::Chinese;
  a.h.deliver(msg::AttachPicked(a.file("big.jpg", 20971521)));
  EXPECT_EQ(testing::worded_in(a.app().composer.composer_notice, UiLanguage::Chinese), std::string(ui::ui_text_zh(ui::text_key::ImageOverSizeLimit)));
  a.h.deliver(msg::AttachPicked(a.file("over.bin", 20971521)));
  EXPECT_EQ(testing::worded_in(a.app().composer.composer_notice, UiLanguage::Chinese), "文件超过 20 MiB： over.bin · 20.0 MB");
  EXPECT_EQ(a.status(), testing::worded_in(a.app().composer.composer_notice, UiLanguage::Chinese));
  a.h.deliver(msg::AttachPicked(a.file("ok.txt", 2048)));
  EXPECT_EQ(a.status(), "已添加 ok.txt（2 KiB）");
  EXPECT_FALSE(a.app().composer.composer_notice);

  a.app().composer.composer_notice = "正在发送给 Host…";
  a.h.deliver(msg::AttachPicked(a.file("ok2.txt", 10)));
  EXPECT_EQ(testing::worded_in(a.app().composer.composer_notice, UiLanguage::Chinese), "正在发送给 Host…");
}

// A square picture of `side` px as the clipboard gives it, encoded as PNG.
PastedImage pasted_picture(int side) {
  QImage picture(side, side, QImage::Format_RGBA8888);
  picture.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, "PNG"));
  PastedImage pasted;
  pasted.png = std::make_shared<const std::string>(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  pasted.width = side;
  pasted.height = side;
  return pasted;
}

TEST(Attachments, PastedImagesNeedNoSessionAndCountTheirKibibytesUp) {
  Attach a;
  a.app().session_model.selected_session_id.reset();
  PastedImage pasted = pasted_picture(1);
  a.h.deliver(msg::ClipboardImageRead(pasted));
  EXPECT_EQ(a.status(), "pasted clipboard image (1×1, 1 KiB)");
  ASSERT_EQ(a.app().composer.composer_images.size(), 1u);
  EXPECT_EQ(a.app().composer.composer_images[0].name, "pasted-image.png");
}

// An image pasted but not sent stays with its session's draft: away to another session and back
// (also by the session's row menu), it is still staged, and the other session never shows it.
TEST(Attachments, APastedImageWaitsInItsSessionAcrossASwitch) {
  Attach a;
  PastedImage pasted = pasted_picture(2);
  a.h.deliver(msg::SessionOpen("s1"));
  a.h.deliver(msg::ClipboardImageRead(pasted));
  ASSERT_EQ(a.content(), "my text|i:pasted-image.png");
  a.h.deliver(msg::SessionOpen("s2"));
  EXPECT_EQ(a.content(), "");
  a.h.deliver(msg::SessionMenuOpen("s1"));
  a.h.deliver(msg::RenameStart());
  EXPECT_EQ(a.app().session_model.selected_session_id, "s1");
  EXPECT_EQ(open_dialog(a.app().overlay), DialogKind::SessionRename);  // the rename bar, for s1
  EXPECT_EQ(a.content(), "my text|i:pasted-image.png");
}

TEST(Attachments, MarkdownDropsOpenTheReaderUnlessDroppedOnTheComposer) {
  Attach a;
  const fs::path doc = a.h.root() / "notes.md";
  std::ofstream(doc) << "# Title\n";
  a.laid.map().set(kComposerFrameId, {0, 600, 800, 200});
  a.app().cursor_position = {800, 700};  // the right edge is outside
  a.h.deliver(msg::FileDropped(doc));
  EXPECT_EQ(a.status(), "opening " + doc.string());
  EXPECT_TRUE(a.app().composer.composer_files.empty());
  // The full-window reader shows it with its path and, the file being read whole, "Add attachment"
  // rather than "(partial)".
  ASSERT_TRUE(a.app().files.code_view);
  EXPECT_EQ(a.app().files.code_view_source, 2);
  {
    testing::offscreen_gui();
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(view_root(a.app()), {1200, 800}, 1, ui::app_theme(a.app().appearance));
    std::vector<std::string> lines;
    for (const auto& l : drawn.lines()) lines.push_back(l.text);
    for (const std::string& said : {std::string("Add attachment"), doc.string(), std::string("1 lines loaded")})
      EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end()) << said;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "(partial)"), lines.end());
  }
  a.h.deliver(msg::AttachPreviewedFile());
  EXPECT_EQ(a.app().composer.composer_files.size(), 1u);
  // Closing the reader lets go of the dropped document.
  a.h.deliver(msg::ReaderClose());
  EXPECT_FALSE(a.app().files.code_view);
  EXPECT_FALSE(a.app().files.markdown_reader);

  a.app().composer.composer_files.clear();
  a.app().cursor_position = {0, 600};  // the top left corner is inside
  a.h.deliver(msg::FileDropped(doc));
  ASSERT_EQ(a.app().composer.composer_files.size(), 1u);
  EXPECT_EQ(a.app().composer.composer_files[0].name, "notes.md");
}

TEST(Attachments, PickedAndDroppedFilesAreReadOnTheBlockingPool) {
  Attach a;
  const fs::path picked = a.file("picked.txt", 5, 'p');
  // The pick itself stages nothing: it starts the read, whose answer is the pick again.
  auto task = a.h.dispatch(msg::AttachPicked(picked));
  EXPECT_TRUE(a.app().composer.composer_files.empty());
  auto out = a.h.runner.run(task);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], msg::AttachPicked(picked));
  a.h.deliver(out[0]);
  ASSERT_EQ(a.app().composer.composer_files.size(), 1u);
  EXPECT_EQ(*a.app().composer.composer_files[0].bytes, "ppppp");

  // A drop is placed where the pointer was when it landed, not where it is when the read is done.
  const fs::path doc = a.file("later.md", 4, '#');
  a.laid.map().set(kComposerFrameId, {0, 600, 800, 200});
  a.app().cursor_position = {10, 610};
  out = a.h.runner.run(a.h.dispatch(msg::FileDropped(doc)));
  a.app().cursor_position = {10, 10};  // moved off the composer meanwhile
  for (const auto& m : out) a.h.deliver(m);
  ASSERT_EQ(a.app().composer.composer_files.size(), 2u);
  EXPECT_EQ(a.app().composer.composer_files[1].name, "later.md");
}

toolkit::EditorAction paste(std::string text) {
  toolkit::EditorAction a;
  a.kind = toolkit::EditorAction::Kind::Paste;
  a.text = std::move(text);
  return a;
}

TEST(Attachments, PastedPathsAreReadOnTheBlockingPool) {
  Attach a;
  const fs::path one = a.file("one.txt", 3, '1');
  const fs::path two = a.file("two.png", 4, '2');
  // The paste stages nothing and leaves the text alone: it starts the read of both files.
  auto task = a.h.dispatch(msg::ComposerEdit(paste("\"" + one.string() + "\"\r\n\n" + two.string())));
  EXPECT_EQ(a.content(), "my text");
  auto out = a.h.runner.run(task);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], msg::ComposerEdit(paste(one.string() + "\n" + two.string())));
  for (const auto& m : out) a.h.deliver(m);
  EXPECT_EQ(a.content(), "my text|i:two.png|f:one.txt");
  EXPECT_EQ(*a.app().composer.composer_files[0].bytes, "111");
  EXPECT_EQ(*a.app().composer.composer_images[0].bytes, "2222");

  // A relative path is taken in the session's folder, and the paste comes back naming it in full.
  a.app().session_model.open_session.emplace();
  a.app().session_model.open_session->session_id = "s1";
  a.app().session_model.open_session->cwd = a.h.root().string();
  const fs::path three = a.file("three.txt", 2, '3');
  out = a.h.runner.run(a.h.dispatch(msg::ComposerEdit(paste("three.txt"))));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], msg::ComposerEdit(paste(three.string())));
  a.app().session_model.open_session->cwd = "/elsewhere";  // the folder changes while the file is read
  for (const auto& m : out) a.h.deliver(m);
  EXPECT_EQ(a.content(), "my text|i:two.png|f:one.txt|f:three.txt");
}

TEST(Attachments, APasteWhoseReadFailsLeavesTheComposerAsItWas) {
  Attach a;
  a.h.deliver(msg::AttachPicked(a.file("keep.txt", 3)));
  const auto before = a.content();
  // The file goes between the paste and its read: the paste is refused, never typed in.
  const fs::path gone = a.file("gone.txt", 3);
  auto task = a.h.dispatch(msg::ComposerEdit(paste(gone.string())));
  fs::remove(gone);
  for (const auto& m : a.h.runner.run(task)) a.h.deliver(m);
  EXPECT_EQ(a.status(), "stat file failed: No such file or directory");
  EXPECT_EQ(a.content(), before);

  // A file over the limit is refused by its size; text naming no file is typed in as usual.
  a.h.deliver(msg::ComposerEdit(paste(a.file("big.bin", 20971521).string())));
  EXPECT_EQ(a.status(), "file is larger than 20 MiB: big.bin · 20.0 MB");
  EXPECT_EQ(a.content(), before);
  a.h.deliver(msg::ComposerEdit(paste(" and " + (a.h.root() / "missing.txt").string())));
  EXPECT_EQ(a.app().composer.composer_editor.text(), "my text and " + (a.h.root() / "missing.txt").string());
}

TEST(Attachments, ThePreviewedFileIsReadOnTheBlockingPool) {
  Attach a;
  const fs::path doc = a.file("doc.md", 5, '#');
  a.app().files.reader_pending_document = doc;
  auto task = a.h.dispatch(msg::AttachPreviewedFile());
  EXPECT_TRUE(a.app().composer.composer_files.empty());
  auto out = a.h.runner.run(task);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], msg::AttachPreviewedFile());
  a.app().files.reader_pending_document.reset();  // the reader closes while the file is read
  for (const auto& m : out) a.h.deliver(m);
  ASSERT_EQ(a.app().composer.composer_files.size(), 1u);
  EXPECT_EQ(*a.app().composer.composer_files[0].bytes, "#####");
  EXPECT_FALSE(a.app().files.previewed_file_reading);

  // A file that cannot be read is refused with the reason; the composer keeps what it had.
  const auto before = a.content();
  a.app().files.reader_pending_document = a.h.root() / "vanished.md";
  a.h.deliver(msg::AttachPreviewedFile());
  EXPECT_EQ(a.status(), "stat file failed: No such file or directory");
  EXPECT_EQ(a.content(), before);
  EXPECT_FALSE(a.app().files.previewed_file_reading);
}

TEST(Attachments, SavedImageNamesAndScreenshots) {
  EXPECT_EQ(image_save_name("shot.", "\x89PNG...."), "shot.png");
  EXPECT_EQ(image_save_name("/x/y/pic.webp", "anything"), "pic.webp");
  EXPECT_EQ(image_save_name("", "\xFF\xD8"), "image.jpg");
  EXPECT_EQ(image_save_name("a", "RIFF1234WEBPxx"), "a.webp");
  EXPECT_EQ(image_save_name("a", "B"), "a.png");

  Attach a;
  a.h.deliver(msg::ScreenshotStart(true));
  EXPECT_EQ(a.app().composer.screenshot_busy, false);  // the answer came at once in the harness
  EXPECT_EQ(a.status(), "screenshot failed: screen capture is not supported on this platform");
  EXPECT_TRUE(a.h.runner.delays.empty());  // answered by the capture itself, not by a timer

  // A screen that can be captured: its picture is attached, its failure shown.
  struct Screen : PhonePreview {
    ScreenPicture picture;
    bool dies = false;  // the capture throws instead of answering
    std::chrono::steady_clock::time_point captured_at;
    ScreenPicture capture_screen() override {
      captured_at = std::chrono::steady_clock::now();
      if (dies) throw std::runtime_error("no X connection");
      return picture;
    }
  };
  auto screen = std::make_shared<Screen>();
  a.app().services.preview = screen;
  screen->picture = ScreenPicture{{}, 0, 0, std::string("X get-image failed (error 8)"), false};
  const auto asked_at = std::chrono::steady_clock::now();
  a.h.deliver(msg::ScreenshotStart(false));
  // The screen is taken once the window has had time to draw itself without the menu.
  EXPECT_GE(screen->captured_at - asked_at, std::chrono::milliseconds(140));
  EXPECT_EQ(a.status(), "screenshot failed: X get-image failed (error 8)");
  // A capture that dies is answered too: its failure is told and the next screenshot may start.
  screen->dies = true;
  a.h.deliver(msg::ScreenshotStart(false));
  EXPECT_FALSE(a.app().composer.screenshot_busy);
  EXPECT_EQ(a.status().rfind("screenshot failed: screenshot task failed: task ", 0), 0u) << a.status();
  EXPECT_NE(a.status().find("panicked with message \"no X connection\""), std::string::npos) << a.status();
  screen->dies = false;
  screen->picture = ScreenPicture{std::string(2048, 'p'), 640, 480, std::nullopt, false};
  const auto actions = a.h.runner.other_actions;
  a.h.deliver(msg::ScreenshotStart(true));
  EXPECT_EQ(a.h.runner.other_actions, actions + 1);  // the picture goes to the clipboard, as the status says
  EXPECT_EQ(a.status().rfind("screenshot attached (640×480, 2 KiB)", 0), 0u) << a.status();

  a.h.deliver(msg::ScreenshotResult(Result<later::Screenshot>({"x", 4, 3, std::nullopt})));
  EXPECT_EQ(a.status(), "screenshot attached (4×3, 1 KiB); copied to clipboard");
  a.app().session_model.selected_session_id.reset();
  a.h.deliver(msg::ScreenshotResult(Result<later::Screenshot>({"x", 4, 3, "busy"})));
  EXPECT_EQ(a.status(), "screenshot captured (4×3, 1 KiB); clipboard copy failed: busy");
}

}  // namespace
}  // namespace veknative::app
