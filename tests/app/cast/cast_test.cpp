// Casting from the window: pages offered and then confirmed or cancelled, the display choice when
// several displays qualify, failures of the cast service, and the conversation cast, against a
// fake cast service that records what reaches it.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/cast/messages.hpp"
#include "app/kit/layers.hpp"
#include "app/cast/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app/core/view_queries.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"
#include "cast/fake_cast.hpp"
#include "transcript_test_support.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
using testing::display;

struct Fixture {
  std::shared_ptr<testing::FakeCast> cast = std::make_shared<testing::FakeCast>();
  std::unique_ptr<Harness> h;
  explicit Fixture(ui::UiLanguage language = ui::UiLanguage::English) {
    testing::HarnessOptions o;
    o.env = {{"LANG", language == ui::UiLanguage::Chinese ? "zh_CN.UTF-8" : "en_US.UTF-8"}};
    o.prepare_services = [this](Harness& harness) { harness.cast = cast; };
    h = std::make_unique<Harness>(std::move(o));
  }
  App& app() { return h->app(); }
};

CastPage page(std::string label, std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G'}) {
  return CastPage{std::move(label), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), "png"};
}

std::vector<std::string> labels(const CastContent& content) {
  std::vector<std::string> out;
  for (const auto& p : content.pictures) out.push_back(p.label);
  return out;
}

TEST(CastOffer, ConfirmHandsThePagesToTheCastService) {
  Fixture f;
  auto& app = f.app();
  f.cast->monitor = CastMonitor{"HDMI-2", 1920, 0, 1280, 1024};
  app.window.notice_line = "an older notice";
  testing::offer_cast_pages(app, {page("one.png"), page("two.png")});
  ASSERT_TRUE(app.cast.cast_offer);
  // The confirmation reads in Chinese in the English window too.
  EXPECT_EQ(app.cast.cast_offer->label.render(app.ui_language), "将投 2 页到 " + local_display_id());
  EXPECT_TRUE(app.cast.cast_offer->thumbnail.has_value());
  EXPECT_EQ(app.cast.cast_second_screen_target, f.cast->monitor);
  EXPECT_FALSE(app.window.notice_line);
  EXPECT_TRUE(f.cast->casts.empty());  // nothing is cast before the user confirms

  // A second offer replaces the first and has an id of its own; a switch of language leaves its
  // Chinese wording as it is.
  const auto first_id = app.cast.cast_offer->id;
  app.ui_language = ui::UiLanguage::Chinese;
  testing::offer_cast_pages(app, {page("a.png"), page("b.png"), page("c.png")});
  EXPECT_NE(app.cast.cast_offer->id, first_id);
  EXPECT_EQ(cast_offer_view(app)->label, "将投 3 页到 " + local_display_id());
  f.h->deliver(msg::LanguageToggle());
  EXPECT_EQ(cast_offer_view(app)->label, "将投 3 页到 " + local_display_id());
  f.h->deliver(msg::LanguageToggle());

  f.h->deliver(msg::CastSecondScreenToggle());
  EXPECT_TRUE(app.cast.cast_second_screen);
  f.h->deliver(msg::CastPendingConfirm());
  EXPECT_FALSE(app.cast.cast_offer);
  ASSERT_EQ(f.cast->casts.size(), 1u);
  const auto& cast = f.cast->casts[0];
  EXPECT_EQ(labels(cast.content), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_FALSE(cast.content.document);
  EXPECT_EQ(cast.display, local_display_id());
  EXPECT_EQ(cast.second_screen, f.cast->monitor);
  EXPECT_FALSE(app.window.notice_line);

  // With nothing pending a confirmation does nothing; the second screen switches off again.
  f.h->deliver(msg::CastPendingConfirm());
  EXPECT_EQ(f.cast->casts.size(), 1u);
  f.h->deliver(msg::CastSecondScreenToggle());
  EXPECT_FALSE(app.cast.cast_second_screen);
  testing::offer_cast_pages(app, {page("d.png")});
  f.h->deliver(msg::CastPendingConfirm());
  ASSERT_EQ(f.cast->casts.size(), 2u);
  EXPECT_FALSE(f.cast->casts[1].second_screen);
}

TEST(CastOffer, CancelDropsItAndNoPagesIsANotice) {
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    Fixture f(language);
    auto& app = f.app();
    testing::offer_cast_pages(app, {page("one.png", {})});
    ASSERT_TRUE(app.cast.cast_offer);
    EXPECT_FALSE(app.cast.cast_offer->thumbnail.has_value());  // no picture bytes, no thumbnail
    EXPECT_FALSE(app.cast.cast_second_screen_target);          // one monitor only
    f.h->deliver(msg::CastPendingDismiss());
    EXPECT_FALSE(app.cast.cast_offer);
    f.h->deliver(msg::CastPendingConfirm());
    EXPECT_TRUE(f.cast->casts.empty());

    const std::string none = language == ui::UiLanguage::Chinese ? "这里没有可以投屏的图片" : "No picture to cast here";
    testing::offer_cast_pages(app, {});
    EXPECT_FALSE(app.cast.cast_offer);
    EXPECT_EQ(testing::worded_in(app.window.notice_line, language), none);
    EXPECT_EQ(f.cast->monitor_picks, 1);  // no monitor is picked for nothing
    app.window.notice_line.reset();
    // An offer whose pages are gone by the time it is confirmed casts nothing either.
    testing::offer_cast_pages(app, {page("one.png")});
    app.cast.cast_offer->pages.clear();
    app.window.notice_line.reset();
    f.h->deliver(msg::CastPendingConfirm());
    EXPECT_FALSE(app.cast.cast_offer);
    EXPECT_EQ(testing::worded_in(app.window.notice_line, language), none);
    EXPECT_TRUE(f.cast->casts.empty());
  }
}

TEST(CastOffer, SeveralDisplaysAskWhereTheCastGoes) {
  Fixture f;
  auto& app = f.app();
  const std::string local = local_display_id();
  f.cast->displays = {testing::display("tv-2", "Living room", DisplayKind::TvMain, true),
                      testing::display("phone-1", "Phone", DisplayKind::Phone, false),  // offline: not offered
                      testing::display("pad-1", "Atelier pad", DisplayKind::Pad, true),
                      testing::display(local, "This PC", DisplayKind::PcWindow, false)};  // this computer's always is
  testing::offer_cast_pages(app, {page("one.png")});
  f.h->deliver(msg::CastPendingConfirm());
  EXPECT_TRUE(f.cast->casts.empty());
  ASSERT_TRUE(app.cast.cast_choice);
  std::vector<std::string> ids;
  for (const auto& d : app.cast.cast_choice->targets) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{local, "pad-1", "tv-2"}));  // this computer first, then by name
  EXPECT_EQ(app.cast.cast_choice->selected, local);
  EXPECT_EQ(labels(app.cast.cast_choice->content), std::vector<std::string>{"one.png"});

  f.h->deliver(msg::CastChoicePickDisplay("tv-2"));
  f.h->deliver(msg::CastChoiceStart());
  EXPECT_FALSE(app.cast.cast_choice);
  ASSERT_EQ(f.cast->casts.size(), 1u);
  EXPECT_EQ(f.cast->casts[0].display, "tv-2");
  EXPECT_EQ(app.cast.last_cast_display, std::optional<std::string>("tv-2"));

  // The display started last is chosen first next time (here for the conversation cast); a
  // cancelled choice casts nothing.
  testing::open_session_with(app, {testing::user(1, "Notes")});
  f.h->deliver(msg::ConversationCast());
  ASSERT_TRUE(app.cast.cast_choice);
  EXPECT_EQ(app.cast.cast_choice->selected, "tv-2");
  ASSERT_TRUE(app.cast.cast_choice->content.document);
  EXPECT_EQ(app.cast.cast_choice->content.document->title, "Conversation");
  f.h->deliver(msg::CastChoiceCancel());
  EXPECT_FALSE(app.cast.cast_choice);
  f.h->deliver(msg::CastChoiceStart());
  f.h->deliver(msg::CastChoicePickDisplay("pad-1"));  // without a choice: dropped
  EXPECT_EQ(f.cast->casts.size(), 1u);
  EXPECT_FALSE(app.cast.cast_choice);
}

TEST(CastOffer, FailuresOfTheCastServiceBecomeTheNotice) {
  struct Case {
    ui::UiLanguage language;
    bool window;
    const char* notice;
    std::string reason = "the store is read-only";
  };
  for (const auto& c : {Case{ui::UiLanguage::English, false, "Cast failed: the store is read-only"},
                        Case{ui::UiLanguage::English, true, "Could not open the cast window: the store is read-only"},
                        Case{ui::UiLanguage::Chinese, false, "投屏失败：the store is read-only"},
                        Case{ui::UiLanguage::Chinese, true, "无法打开投屏窗口：当前程序文件已被重新构建/替换，重启应用后再投屏",
                             std::string(kReceiverProgramReplaced)},
                        Case{ui::UiLanguage::English, false, "Cast failed: Nothing to cast", std::string(kNothingToCast)}}) {
    Fixture f(c.language);
    f.cast->failure = CastFailure{c.window, c.reason};
    testing::offer_cast_pages(f.app(), {page("one.png")});
    f.h->deliver(msg::CastPendingConfirm());
    EXPECT_EQ(f.cast->casts.size(), 1u);
    EXPECT_EQ(testing::worded_in(f.app().window.notice_line, c.language), std::optional<std::string>(c.notice));
  }
}

// Switching the cast mode over settings that could not be read says on the status line where the
// damaged file went, in the window's language; a switch that found them fine says nothing.
TEST(CastServiceMode, ASwitchOverDamagedSettingsSaysWhereTheyWent) {
  const std::string kept = "/home/u/.config/veknative/cast/config.json.damaged";
  for (const auto language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    Fixture f(language);
    f.app().cast.cast_service_mode = 3;
    const std::string before = f.app().session_model.status_line;
    f.h->deliver(msg::CastServiceModeSet(1));
    EXPECT_EQ(f.app().session_model.status_line, before);
    EXPECT_FALSE(f.app().window.status_notice);
    f.cast->damaged_config_kept_as = kept;
    f.h->deliver(msg::CastServiceModeSet(2));
    EXPECT_EQ(f.cast->modes, (std::vector<std::uint8_t>{1, 2}));
    const std::string said = language == ui::UiLanguage::English
                                 ? "The cast settings could not be read; the file is kept as " + kept +
                                       " and the new mode is saved with the defaults."
                                 : "无法读取投屏设置，原文件已保留为 " + kept + "，新模式已与默认设置一同保存。";
    EXPECT_EQ(f.app().session_model.status_line, said);
    ASSERT_TRUE(f.app().window.status_notice);
    EXPECT_EQ(f.app().window.status_notice->text.render(language), said);
  }
}

// A mode that could not be saved (a write error, not damaged settings) is said where the user
// switched it, in their language, with the system's reason; the service still switches.
TEST(CastServiceMode, ASwitchThatCannotBeSavedSaysSo) {
  const std::string reason = "cannot write /home/u/.config/veknative/cast/config.json: No space left on device";
  for (const auto language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    Fixture f(language);
    f.app().cast.cast_service_mode = 0;
    f.cast->mode_save_error = reason;
    f.h->deliver(msg::CastServiceModeSet(1));
    EXPECT_EQ(f.cast->modes, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(f.app().cast.cast_service_mode, 1);
    const std::string said = language == ui::UiLanguage::English
                                 ? "The cast mode could not be saved (" + reason + "); it stays in use until the window closes."
                                 : "无法保存投屏模式（" + reason + "），在窗口关闭前仍会使用该模式。";
    EXPECT_EQ(f.app().session_model.status_line, said);
    ASSERT_TRUE(f.app().window.status_notice);
    EXPECT_EQ(f.app().window.status_notice->text.render(language), said);
  }
}

TEST(ConversationCast, CastsTheTranscriptAsADocument) {
  using testing::reply;
  using testing::user;
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    Fixture f(language);
    auto& app = f.app();
    app.cast.cast_second_screen = true;
    app.cast.cast_second_screen_target = CastMonitor{"HDMI-2", 1920, 0, 1280, 1024};
    testing::open_session_with(app, {user(1, "  Why is the build red?\n"), reply(2, "The runner is old."),
                                     user(3, "   "), reply(4, "")});
    f.h->deliver(msg::ConversationCast());
    ASSERT_EQ(f.cast->casts.size(), 1u);
    const auto& cast = f.cast->casts[0];
    ASSERT_TRUE(cast.content.document);
    const bool chinese = language == ui::UiLanguage::Chinese;
    const std::string title = chinese ? "对话记录" : "Conversation";
    EXPECT_EQ(cast.content.document->title, title);
    // The speakers' headings read in Chinese in either language; the title follows the interface.
    const std::string you = "你";
    const std::string assistant = "助手";
    EXPECT_EQ(cast.content.document->text, "# " + title + "\n\n## " + you + "\n\nWhy is the build red?\n\n## " + assistant +
                                               "\n\nThe runner is old.\n\n");
    EXPECT_EQ(cast.display, local_display_id());
    EXPECT_FALSE(cast.second_screen);  // only pages go to the second screen
    EXPECT_FALSE(app.window.notice_line);
  }
  // Nothing to cast: only blank items, or no open session.
  Fixture f;
  testing::open_session_with(f.app(), {testing::user(1, " "), testing::reply(2, "\n")});
  f.h->deliver(msg::ConversationCast());
  EXPECT_EQ(testing::worded_in(f.app().window.notice_line), std::optional<std::string>("No picture to cast here"));
  f.app().window.notice_line.reset();
  f.app().session_model.open_session.reset();
  f.h->deliver(msg::ConversationCast());
  EXPECT_EQ(testing::worded_in(f.app().window.notice_line), std::optional<std::string>("No picture to cast here"));
  EXPECT_TRUE(f.cast->casts.empty());
}

}  // namespace
}  // namespace veknative::app
