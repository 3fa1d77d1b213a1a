// The deck folder: deck.json and state.json written whole, the page kept in range when a deck is
// rewritten, slides read by page, the newest deck found, and the builders' decks.
#include <gtest/gtest.h>

#include <set>

#include "cast/deck_build.hpp"
#include "cast_test_support.hpp"

namespace veknative::cast {
namespace {

using vektest::CastRoot;
using vektest::PinnedClock;

PageImage page(const std::string& ext, const std::string& bytes = "bytes") {
  return PageImage{"p", ext, bytes, std::nullopt, std::nullopt};
}

struct DeckTest : ::testing::Test {
  CastRoot root;
  PinnedClock clock{6'000'000};
  fs::path base = cast_dir();
  std::string id = deck_dir(base).value();

  Deck deck_of(std::size_t slides) {
    Deck d;
    d.id = id;
    for (std::size_t i = 1; i <= slides; ++i)
      d.pages.push_back(Slide{static_cast<std::uint32_t>(i), SlideKind::Image, "pages/" + std::to_string(i) + ".png"});
    return d;
  }
};

TEST_F(DeckTest, WriteDeckFreshStateAndClamping) {
  ASSERT_TRUE(write_deck(base, id, deck_of(3), {{"pages/1.png", "one"}}).ok());
  EXPECT_EQ(read_cast_state(base, id), (CastState{1, 1, 0, false, clock.now()}));
  EXPECT_EQ(load_deck(base, id), deck_of(3));
  EXPECT_EQ(read_slide_file(base, id, 1), "one");
  EXPECT_FALSE(read_slide_file(base, id, 2).has_value());  // its file is missing
  EXPECT_FALSE(read_slide_file(base, id, 9).has_value());  // no such slide

  struct Row { CastState before; std::size_t slides; CastState after; };
  std::vector<Row> rows = {
      {{1, 5, 9, true, 77}, 3, {1, 3, 9, true, 77}},
      {{1, 2, 4, false, 77}, 0, {1, 1, 4, false, 77}},
      {{1, 0, 4, false, 77}, 3, {1, 0, 4, false, 77}},
      {{2, 2, 4, false, 77}, 3, {2, 2, 4, false, 77}},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(write_cast_state(base, id, r.before).ok());
    ASSERT_TRUE(write_deck(base, id, deck_of(r.slides), {}).ok());
    EXPECT_EQ(read_cast_state(base, id), r.after) << r.before.page << " over " << r.slides;
  }
  vektest::write_file(base / id / "state.json", R"({"version":1,"page":2,"rev":8,"blackout":false})");
  EXPECT_FALSE(read_cast_state(base, id).has_value());
  ASSERT_TRUE(write_deck(base, id, deck_of(3), {}).ok());
  EXPECT_EQ(read_cast_state(base, id)->rev, 0u);
}

// A new deck whose files could not be written leaves no folder behind (the next start's sweep
// would meet an empty one); a deck written whole keeps its folder.
TEST_F(DeckTest, ADeckThatCouldNotBeWrittenLeavesNoFolder) {
  const auto folders = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(base)) names.insert(e.path().filename().string());
    return names;
  };
  const auto before = folders();
  IngestedUpload upload;
  upload.title = "clip";
  upload.kind = DeckKind::Video;
  upload.media = UploadMedia{"../outside.mp4", "bytes", "video/mp4", DeckKind::Video};
  EXPECT_FALSE(deck_from_upload(base, upload).ok());
  EXPECT_EQ(folders(), before) << "the failed deck's folder stayed";
  upload.media->file = "media/clip.mp4";
  auto made = deck_from_upload(base, upload);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(fs::exists(base / made->first / "deck.json"));
}

TEST_F(DeckTest, StateIsWrittenAsGivenAndPagesComeBack) {
  ASSERT_TRUE(write_cast_state(base, id, CastState{1, 0, 3, false, 1}).ok());
  EXPECT_EQ(read_cast_state(base, id)->page, 0u);
  fs::remove_all(base / id / "pages");
  ASSERT_TRUE(write_slide_file(base, id, "pages/0001.png", "x").ok());
  EXPECT_EQ(vektest::read_text(base / id / "pages" / "0001.png"), "x");
  Deck twins = deck_of(0);
  twins.pages = {Slide{1, SlideKind::Image, "a.png"}, Slide{1, SlideKind::Image, "b.png"}};
  ASSERT_TRUE(write_deck(base, id, twins, {{"a.png", "first"}, {"b.png", "second"}}).ok());
  EXPECT_EQ(read_slide_file(base, id, 1), "first");
}

TEST_F(DeckTest, DeckIdsAndFilesFromOutsideStayInTheFolder) {
  for (std::string bad : {"..", "../x", "/etc", ".hidden", "a/b", "a\\b", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(load_deck(base, bad).has_value());
    EXPECT_FALSE(read_cast_state(base, bad).has_value());
    EXPECT_FALSE(read_slide_file(base, bad, 1).has_value());
    EXPECT_FALSE(write_cast_state(base, bad, CastState{}).ok());
    EXPECT_FALSE(write_slide_file(base, bad, "pages/1.png", "x").ok());
  }
  EXPECT_FALSE(fs::exists(base.parent_path() / "state.json"));
  EXPECT_FALSE(write_slide_file(base, id, "../escape.png", "x").ok());
  EXPECT_FALSE(write_slide_file(base, id, "/tmp/escape.png", "x").ok());
  Deck sneaky = deck_of(0);
  sneaky.pages = {Slide{1, SlideKind::Image, "../../outside.txt"}};
  vektest::write_file(base / "outside.txt", "secret");
  ASSERT_TRUE(write_deck(base, id, sneaky, {}).ok());
  EXPECT_FALSE(read_slide_file(base, id, 1).has_value());
}

TEST_F(DeckTest, LatestDeck) {
  EXPECT_FALSE(latest_deck_dir(base / "missing").has_value());
  vektest::write_file(base / "sessions.json", "{}");
  fs::create_directories(base / "cast-empty");
  ASSERT_TRUE(write_deck(base, id, deck_of(1), {}).ok());
  std::string second = deck_dir(base).value();
  ASSERT_TRUE(write_deck(base, second, deck_of(1), {}).ok());
  fs::last_write_time(base / id / "deck.json", fs::last_write_time(base / second / "deck.json") + std::chrono::seconds(5));
  EXPECT_EQ(latest_deck_dir(base), id);
}

TEST_F(DeckTest, DecksFromPictures) {
  auto one = deck_from_images(base, {page("png")}, std::nullopt).value();
  EXPECT_EQ(one.second.kind, DeckKind::Image);
  EXPECT_EQ(one.second.title, "投屏 · 1 页");
  EXPECT_TRUE(one.second.notes);
  EXPECT_EQ(one.second.id, one.first);
  auto two = deck_from_images(base, {page("png"), page("jpeg")}, std::string()).value();
  EXPECT_EQ(two.second.kind, DeckKind::ImageSet);
  EXPECT_EQ(two.second.title, "");
  EXPECT_EQ(two.second.pages[1].file, "pages/0002.jpeg");
  EXPECT_EQ(deck_from_pages(base, id, {}, std::nullopt).error().message, "a cast deck needs at least one page");

  fs::path pics = root.tmp.path / "pics";
  using namespace std::string_literals;
  vektest::write_file(pics / "A.PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x03"s + std::string(8, '\0'));
  vektest::write_file(pics / "b.Jpeg", "not a picture");
  vektest::write_file(pics / "c.bmp", "BM");
  auto cli = deck_from_cli(base, {pics / "A.PNG", pics / "b.Jpeg", pics / "c.bmp"}, std::nullopt).value();
  EXPECT_EQ(cli.second.pages[0].file, "pages/0001.png");
  EXPECT_EQ(cli.second.pages[0].width, 2u);
  EXPECT_EQ(cli.second.pages[0].height, 3u);
  EXPECT_EQ(cli.second.pages[0].title, "A");
  EXPECT_EQ(cli.second.pages[1].file, "pages/0002.jpeg");
  EXPECT_FALSE(cli.second.pages[1].width.has_value());
  EXPECT_EQ(cli.second.pages[2].file, "pages/0003.png");
  EXPECT_EQ(vektest::read_text(base / cli.first / "pages" / "0003.png"), "BM");

  auto before = std::distance(fs::directory_iterator(base), fs::directory_iterator());
  auto missing = deck_from_cli(base, {pics / "A.PNG", pics / "nope.png"}, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "read " + (pics / "nope.png").string());
  EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), before);
  EXPECT_EQ(deck_from_cli(base, {}, std::nullopt).error().message, "--cast needs at least one image");
}

// The index is padded to at least four digits, never cut: the 10,000th page is pages/10000.<ext>.
TEST(CastPageFiles, NamesOfStoredPages) {
  struct Row { std::size_t index; const char* ext; const char* file; };
  for (const auto& r : std::vector<Row>{{1, "png", "pages/0001.png"}, {3, "PNG", "pages/0003.png"},
                                        {9999, "jpeg", "pages/9999.jpeg"}, {10000, "webp", "pages/10000.webp"},
                                        {123456, "png", "pages/123456.png"}, {2, "", "pages/0002.png"},
                                        {2, "../x", "pages/0002.png"}, {2, "p/ng", "pages/0002.png"}})
    EXPECT_EQ(page_file_name(r.index, r.ext), r.file) << r.index << " " << r.ext;
}

TEST_F(DeckTest, DecksFromUploads) {
  IngestedUpload media;
  media.title = "Song";
  media.kind = DeckKind::Audio;
  media.pages = {page("png")};
  media.media = UploadMedia{"media/My-Song--live.mp3", "ID3", "audio/mpeg", DeckKind::Audio};
  auto d = deck_from_upload(base, media).value();
  ASSERT_EQ(d.second.pages.size(), 1u);
  EXPECT_EQ(d.second.pages[0].kind, SlideKind::Media);
  EXPECT_EQ(d.second.pages[0].mime, "audio/mpeg");
  EXPECT_FALSE(d.second.notes);
  EXPECT_EQ(d.second.kind, DeckKind::Audio);
  EXPECT_EQ(read_slide_file(base, d.first, 1), "ID3");

  // Pages converted from a document: the converter's kind is "document", the deck's comes from
  // its page count (the kind only names a media deck).
  IngestedUpload converted;
  converted.title = "talk";
  converted.kind = DeckKind::Document;
  converted.pages = {page("png"), page("png")};
  auto pages = deck_from_upload(base, converted).value();
  EXPECT_EQ(pages.second.kind, DeckKind::ImageSet);
  EXPECT_EQ(pages.second.title, "talk");
  converted.pages.pop_back();
  EXPECT_EQ(deck_from_upload(base, converted).value().second.kind, DeckKind::Image);

  IngestedUpload none;
  none.title = "x";
  EXPECT_EQ(deck_from_upload(base, none).error().message, "a cast deck needs at least one page");
}

// Taking `data` out of the body's own buffer reads exactly what the whole-body reader reads, and
// fails where it fails (the reader's positions then count without the data's text), leaving the
// body as it was.
TEST(CastMediaBody, TakingTheDataReadsAsTheWholeBodyDoes) {
  const std::vector<std::string> bodies = {
      R"({"name":"a.mp4","data":"QUJD"})",
      R"( { "data" : "QUJD" , "name" : "a.mp4", "displayId": null, "title": "T" } )",
      R"({"meta":{"data":"nested","list":["x\"y",{"data":1}]},"name":"a.mp4","data":"QUJD"})",
      R"({"name":"a.mp4","data":"QU\/D"})",        // an escape: read whole
      R"({"name":"a.mp4","d\u0061ta":"QUJD"})",    // an escaped key: read whole
      // Bytes the reader refuses inside the data's text: not UTF-8, a control character.
      "{\"meta\":{\"data\":\"x\",\"l\":[1,\"\\\"\",{}]},\"name\":\"clip.mp4\",\"data\":\"QU"
      "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xffJD\",\"displayId\":null}",
      "{\"name\":\"a.mp4\",\"data\":\"QU\xed\xa0\x80JD\"}",
      std::string("{\"name\":\"a.mp4\",\"data\":\"QU\tJ\0D\"}", 32),
      "{\"name\":\"a.mp4\",\"data\":\"\xe4\xb8\xad\"}",
      R"({"name":"a.mp4","data":"QUJD","data":"QUJD"})",
      R"({"name":"a.mp4","data":"QUJD"} trailing)",
      R"({"name":"a.mp4","data":"QUJD")",
      R"({"name":"a.mp4","data":7})",
      R"({"name":"a.mp4"})",
      R"({"name":1,"data":"QUJD"})",
      R"(["data","QUJD"])",
      "",
  };
  for (const auto& text : bodies) {
    auto whole = read_create_media_body(text);
    std::string body = text;
    auto taken = take_create_media_body(body);
    ASSERT_EQ(whole.ok(), taken.ok()) << text;
    if (!whole.ok()) {
      EXPECT_EQ(body, text);
      continue;
    }
    EXPECT_EQ(taken->name, whole->name) << text;
    EXPECT_EQ(taken->data, whole->data) << text;
    EXPECT_EQ(taken->display_id, whole->display_id) << text;
    EXPECT_EQ(taken->title, whole->title) << text;
  }
}

}  // namespace
}  // namespace veknative::cast
