// The pictures feature's handlers on the pictures room of standalone records: the record after a
// message, and what it asks of the files pane, of casting and of the Host, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cast/messages.hpp"
#include "app/files/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/update.hpp"
#include "app/pictures/payloads.hpp"
#include "core/media_window.hpp"
#include "model/session_model.hpp"
#include "app_harness.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

namespace pics = pictures_feature;
using PicturesRoomHandler = toolkit::Task (*)(pics::PicturesRoom&, Context&, Message&);

std::shared_ptr<const std::vector<std::uint8_t>> picture_bytes(std::string text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// Session "s1" (folder /w/) whose prompt attaches "a1" (shot.png) and "a2", and whose reply links
// /w/img/x.png and /w/img/y.png.
struct PicturesRun {
  PicturesSlice pictures;
  std::optional<std::vector<bool>> picker;
  model::SessionModel sessions;
  ParsedReplies replies;
  std::optional<Picture> pane_image;
  std::optional<std::string> pane_image_key;
  std::shared_ptr<const std::string> staged;
  CoreFacts facts;
  testing::NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;
  PicturesRun() {
    model::SessionTranscript t;
    t.session_id = "s1";
    t.cwd = "/w/";
    t.items = {testing::media_user(1, "look", {testing::image("a1", std::string("shot.png")), testing::image("a2")}),
               testing::media_reply(2, "![x](img/x.png)\n\n![y](img/y.png)")};
    sessions.selected_session_id = "s1";
    sessions.open_session = std::move(t);
    replies[2] = parse_reply_markdown("![x](img/x.png)\n\n![y](img/y.png)");
  }
  void run(PicturesRoomHandler handler, Message message) {
    pics::PicturesRoom room{pictures, picker, sessions, replies, pane_image, pane_image_key, staged};
    Context context{facts, ask, services, effects, overlay};
    (void)handler(room, context, message);
  }
  const PanePicture* pane_at(std::size_t index) const {
    const Message* m = testing::posted_at(effects, index);
    return m && m->kind() == kind::PanePictureShow ? &m->get<kind::PanePictureShow>() : nullptr;
  }
  // The pictures offered to cast by the posted message at that place: their labels, and each one's
  // path when it is offered as a file of this computer.
  std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>> offered_at(std::size_t index) const {
    const Message* m = testing::posted_at(effects, index);
    if (!m || m->kind() != kind::CastPicturesOffer) return std::nullopt;
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& p : m->get<kind::CastPicturesOffer>()) {
      EXPECT_EQ(p.bytes != nullptr, !p.path) << p.label;  // bytes, else a file
      out.emplace_back(p.label, p.path);
    }
    return out;
  }
};

// Opening a picture: an attachment opens in the viewer and the files pane is asked to show it
// (its bytes once they arrived, else the Host is asked for them first); a linked picture closes
// the files' readers and is fetched; an attachment's preview closes the viewer and shows in the
// pane as a preview.
TEST(PicturesRoom, OpeningAPictureAsksTheFilesPaneAndTheHost) {
  const std::string caption = "image/png · 640×480";
  {
    SCOPED_TRACE("attachment, not arrived");
    PicturesRun r;
    r.run(pics::picture_show_attachment, msg::PictureShowAttachment("a1"));
    EXPECT_TRUE(r.pictures.picture_viewer_open);
    EXPECT_TRUE(r.pictures.viewer_loading);
    ASSERT_EQ(r.effects.effects().size(), 2u);
    const auto* load = testing::command_at<protocol::cmd::LoadAttachment>(r.effects, 0);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->attachment.attachment_id, "a1");
    ASSERT_TRUE(r.pane_at(1));
    EXPECT_EQ(*r.pane_at(1), (PanePicture{"a1", "shot.png", caption, std::nullopt, false}));
  }
  {
    SCOPED_TRACE("attachment, arrived");
    PicturesRun r;
    const auto bytes = picture_bytes("PNG");
    r.pictures.loaded_attachments["a1"] = Picture{"a1", bytes};
    r.pictures.picture_action_status = NoticeText("copied");
    r.run(pics::picture_show, msg::PictureShow(PictureSource{"shot.png", std::string("a1"), std::nullopt}));
    EXPECT_FALSE(r.pictures.viewer_loading);
    EXPECT_FALSE(r.pictures.picture_action_status);
    ASSERT_EQ(r.effects.effects().size(), 1u);
    ASSERT_TRUE(r.pane_at(0));
    EXPECT_EQ(*r.pane_at(0), (PanePicture{"a1", "shot.png", caption, bytes, false}));
  }
  {
    SCOPED_TRACE("an attachment the session does not hold");
    PicturesRun r;
    r.run(pics::picture_show_attachment, msg::PictureShowAttachment("zz"));
    EXPECT_FALSE(r.pictures.picture_viewer_open);
    EXPECT_TRUE(r.effects.effects().empty());
  }
  {
    SCOPED_TRACE("linked");
    PicturesRun r;
    r.pictures.viewer_composer_image = "c.png";
    r.run(pics::picture_show_linked, msg::PictureShowLinked({"/w/img/x.png", "x"}));
    EXPECT_FALSE(r.pictures.viewer_composer_image);
    EXPECT_EQ(r.pictures.viewer_linked, (std::optional<std::pair<std::string, std::string>>{{"/w/img/x.png", "x"}}));
    ASSERT_EQ(r.effects.effects().size(), 2u);
    ASSERT_TRUE(r.pane_at(0));
    EXPECT_EQ(*r.pane_at(0), PanePicture{});
    const auto* fetch = testing::command_at<protocol::cmd::FetchFile>(r.effects, 1);
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->path, "/w/img/x.png");
  }
  {
    SCOPED_TRACE("a picture of the composer");
    PicturesRun r;
    r.pictures.viewer_linked = {"/w/img/x.png", "x"};
    r.pictures.picture_action_status = NoticeText("copied");
    Context context{r.facts, r.ask, r.services, r.effects, r.overlay};
    Message shown = msg::ComposerPictureShow("draft.png");
    (void)pics::composer_picture_show(r.pictures, context, shown);
    EXPECT_TRUE(r.pictures.picture_viewer_open);
    EXPECT_EQ(r.pictures.viewer_composer_image, std::optional<std::string>("draft.png"));
    EXPECT_FALSE(r.pictures.viewer_linked);
    // What the viewer said of the last copy or save was about another picture.
    EXPECT_FALSE(r.pictures.picture_action_status);
  }
  {
    SCOPED_TRACE("an attachment's preview");
    PicturesRun r;
    r.pictures.picture_viewer_open = true;
    r.pictures.viewer_linked = {"/w/img/x.png", "x"};
    r.run(pics::attachment_preview_open, msg::AttachmentPreviewOpen({"a9", "photo.jpg", "image/jpeg", 10, 2, 3}));
    EXPECT_FALSE(r.pictures.picture_viewer_open);
    EXPECT_FALSE(r.pictures.viewer_linked);
    EXPECT_TRUE(r.pictures.requested_attachments.count("a9"));
    ASSERT_EQ(r.effects.effects().size(), 2u);
    EXPECT_TRUE(testing::command_at<protocol::cmd::LoadAttachment>(r.effects, 0));
    ASSERT_TRUE(r.pane_at(1));
    EXPECT_EQ(*r.pane_at(1), (PanePicture{"a9", "photo.jpg", "image/jpeg · 2×3", std::nullopt, true}));
  }
}

// Steps go round the session's list (a1, a2, x, y) from the picture shown, whichever way; with
// nothing of the list shown there is nothing to step from.
TEST(PicturesRoom, StepsGoRoundTheSessionsPictures) {
  struct Case {
    const char* name;
    std::optional<std::string> pane_key;
    std::optional<std::string> linked;
    std::int32_t step;
    std::optional<std::string> opened;  // the attachment the pane is asked to show
    std::optional<std::string> linked_after;
  };
  const std::vector<Case> cases = {
      {"forward past the end", std::nullopt, "/w/img/y.png", 1, "a1", std::nullopt},
      {"back past the start", "a1", std::nullopt, -1, std::nullopt, "/w/img/y.png"},
      {"many times round", "a2", std::nullopt, 4 * 1000 + 2, std::nullopt, "/w/img/y.png"},
      {"nothing of the list shown", "a7", std::nullopt, 1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PicturesRun r;
    r.pictures.picture_viewer_open = true;
    r.pictures.loaded_images["/w/img/y.png"] = Picture{"y", picture_bytes("PNG")};
    r.pane_image_key = c.pane_key;
    if (c.linked) r.pictures.viewer_linked = {{*c.linked, "l"}};
    r.run(pics::picture_step, msg::PictureStep(c.step));
    if (c.opened) {
      ASSERT_TRUE(r.pane_at(1));
      EXPECT_EQ(r.pane_at(1)->attachment_id, c.opened);
      EXPECT_FALSE(r.pictures.viewer_linked);
    } else if (c.linked_after) {
      ASSERT_TRUE(r.pictures.viewer_linked);
      EXPECT_EQ(r.pictures.viewer_linked->first, *c.linked_after);
      EXPECT_TRUE(r.pane_at(0));  // the files' readers close
    } else {
      EXPECT_TRUE(r.effects.effects().empty());
    }
  }
  // A composer picture stands outside the list.
  PicturesRun r;
  r.pictures.viewer_composer_image = "c.png";
  r.pane_image_key = "a1";
  r.run(pics::picture_step, msg::PictureStep(1));
  EXPECT_TRUE(r.effects.effects().empty());
}

// Casting offers the pictures that can be had: arrived bytes, else a linked file of this computer;
// an attachment that never arrived is left out. The picker opens with a tick per picture, casts
// the ticked ones and closes.
TEST(PicturesRoom, CastingOffersThePicturesThatCanBeHad) {
  PicturesRun r;
  r.pictures.loaded_attachments["a2"] = Picture{"a2", picture_bytes("PNG")};
  r.pictures.loaded_images["/w/img/y.png"] = Picture{"y", picture_bytes("PNG")};
  r.run(pics::picture_cast_all, msg::PictureCastAll());
  using Offer = std::vector<std::pair<std::string, std::optional<std::string>>>;
  EXPECT_EQ(r.offered_at(0), (Offer{{"a2", std::nullopt}, {"x.png", "/w/img/x.png"}, {"y.png", std::nullopt}}));

  r.run(pics::picture_picker_toggle, msg::PicturePickerToggle());
  ASSERT_TRUE(r.picker);
  EXPECT_EQ(*r.picker, std::vector<bool>(4, false));
  (*r.picker)[0] = (*r.picker)[1] = (*r.picker)[3] = true;
  r.run(pics::picture_picker_cast, msg::PicturePickerCast());
  EXPECT_FALSE(r.picker);
  EXPECT_EQ(r.offered_at(1), (Offer{{"a2", std::nullopt}, {"y.png", std::nullopt}}));
  r.run(pics::picture_picker_cast, msg::PicturePickerCast());  // closed: nothing
  EXPECT_EQ(r.effects.effects().size(), 2u);

  // The shown picture: the pane's attachment, or the linked picture, whether it arrived or not.
  r.pane_image_key = "a2";
  r.run(pics::picture_cast_current, msg::PictureCastCurrent());
  EXPECT_EQ(r.offered_at(2), (Offer{{"a2", std::nullopt}}));
  r.pictures.viewer_linked = {{"/w/elsewhere.png", "far"}};
  r.run(pics::picture_cast_current, msg::PictureCastCurrent());
  EXPECT_EQ(r.offered_at(3), (Offer{{"far", "/w/elsewhere.png"}}));
  r.pictures.viewer_linked.reset();
  r.pane_image_key = "a1";  // never arrived
  r.run(pics::picture_cast_current, msg::PictureCastCurrent());
  EXPECT_EQ(r.offered_at(4), Offer{});
}

// Copy and save take the picture the viewer shows: the composer's staged bytes, the linked file's,
// or the pane's attachment as it arrived; nothing while none is there.
TEST(PicturesRoom, CopyAndSaveTakeTheShownPicture) {
  PicturesRun r;
  r.run(pics::picture_copy, msg::PictureCopy());
  r.run(pics::picture_save, msg::PictureSave());
  EXPECT_TRUE(r.effects.effects().empty());  // the viewer is closed
  r.pictures.picture_viewer_open = true;
  r.pane_image = Picture{"shot.png", nullptr};
  r.pane_image_key = "a1";
  r.pictures.loaded_attachments["a1"] = Picture{"a1", picture_bytes("PNG")};
  EXPECT_EQ(viewer_picture(r.pictures, nullptr, r.pane_image, r.pane_image_key),
            (std::optional<Picture>{Picture{"shot.png", r.pictures.loaded_attachments["a1"].bytes}}));
  r.pictures.viewer_composer_image = "c.png";
  EXPECT_EQ(viewer_picture(r.pictures, nullptr, r.pane_image, r.pane_image_key), std::nullopt);
  r.staged = std::make_shared<const std::string>("GIF");
  const auto staged = viewer_picture(r.pictures, r.staged, r.pane_image, r.pane_image_key);
  ASSERT_TRUE(staged && staged->bytes);
  EXPECT_EQ(staged->name, "c.png");
  EXPECT_EQ(*staged->bytes, *picture_bytes("GIF"));
  r.run(pics::picture_copy, msg::PictureCopy());
  r.run(pics::picture_save, msg::PictureSave());
  ASSERT_EQ(r.effects.effects().size(), 2u);
  for (const auto& e : r.effects.effects()) EXPECT_TRUE(std::holds_alternative<toolkit::Task>(e));
}

// The save dialog's answer writes the picture's bytes where it said through the App (the handler
// touches no disk); the write's answer says where it went or why it failed, and a cancelled
// dialog writes nothing.
TEST(PicturesRoom, TheChosenPlaceIsWrittenThroughTheAppAndAnswered) {
  testing::TempRoot root;
  const auto bytes = picture_bytes(std::string("\x89PNG\0\r\n", 7));
  struct Row {
    const char* name;
    std::optional<std::filesystem::path> path;
    bool written;
  };
  const std::filesystem::path blocker = root.path() / "blocker";
  std::ofstream(blocker) << "a file where a folder should be";
  const Row rows[] = {
      {"cancelled", std::nullopt, false},
      {"into a new folder", root.path() / "shots" / "p.png", true},
      {"under a file", blocker / "p.png", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::SliceRun<PicturesSlice> run;
    std::optional<std::string> path;
    if (row.path) path = row.path->string();
    run.run(pics::picture_save_chosen, msg::PictureSaveChosen(PictureSaveTarget{path, bytes}));
    if (!row.path) {
      EXPECT_TRUE(run.effects.effects().empty());
      continue;
    }
    ASSERT_EQ(run.effects.effects().size(), 1u);
    const auto* write = std::get_if<effect::WriteFile>(&run.effects.effects()[0]);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->path, *path);
    EXPECT_FALSE(std::filesystem::exists(*row.path));
    auto answers = testing::write_files(run.effects);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].kind(), kind::PictureSaved);
    const auto& outcome = answers[0].get<kind::PictureSaved>();
    if (row.written) {
      EXPECT_EQ(outcome, (PictureSaveOutcome{path, std::nullopt}));
      std::ifstream in(*row.path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(bytes->begin(), bytes->end()));
    } else {
      EXPECT_FALSE(outcome.path);
      ASSERT_TRUE(outcome.error);
      EXPECT_NE(outcome.error->find(blocker.string()), std::string::npos) << *outcome.error;
    }
  }
}

}  // namespace
}  // namespace veknative::app
