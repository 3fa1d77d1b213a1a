#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/files/messages.hpp"
#include "app/git/messages.hpp"
#include "app/core/payload_names.hpp"
#include "app/registry/kinds/count.hpp"
#include "app/core/messages.hpp"
#include "app/core/window_messages.hpp"
#include "app/core/tasks.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/phone_preview/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/payloads.hpp"
#include "app/self_update/messages.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "log_capture.hpp"

namespace veknative::app {
namespace {

TEST(MessageKinds, DenseNumberedAndNamed) {
  EXPECT_EQ(kind_number(kind::Tick), 0u);
  EXPECT_EQ(kind_number(kind::SessionMenuPin), 491u);
  struct Row {
    std::size_t number;
    std::string_view name;
  };
  // The window's fixed order, 0 to 491: these kinds keep the numbers their rows give.
  for (auto [number, name] : {Row{0, "Tick"}, Row{13, "RelayStatusTick"}, Row{60, "SessionOpen"},
                              Row{152, "UpdateCheckResult"}, Row{229, "KeyboardEvent"}, Row{237, "AttachImagePick"},
                              Row{326, "WindowResized"}, Row{375, "GitTaskFinished"}, Row{423, "WheelScrolled"},
                              Row{491, "SessionMenuPin"}}) {
    EXPECT_EQ(message_kind_name(static_cast<MessageKind>(number)), name) << number;
  }
  // The kinds of our own are numbered by the build after the fixed ones, whichever list holds them.
  struct Own {
    MessageKind kind;
    std::string_view name;
  };
  for (auto [own, name] : {Own{kind::HostAddressEdit, "HostAddressEdit"}, Own{kind::HostAddressConnect, "HostAddressConnect"},
                           Own{kind::BranchPanelScrolled, "BranchPanelScrolled"},
                           Own{kind::ProjectTreeScrolled, "ProjectTreeScrolled"}, Own{kind::ServicesReported, "ServicesReported"}}) {
    EXPECT_GE(kind_number(own), 492u) << name;
    EXPECT_LT(kind_number(own), kMessageKindCount) << name;
    EXPECT_EQ(message_kind_name(own), name);
  }
  EXPECT_EQ(message_kind_name(static_cast<MessageKind>(kMessageKindCount)), "?");
  std::set<std::string_view> names;
  std::size_t with_payload = 0;
  for (std::size_t n = 0; n < kMessageKindCount; ++n) {
    auto kind = static_cast<MessageKind>(n);
    names.insert(message_kind_name(kind));
    if (message_kind_has_payload(kind)) ++with_payload;
    EXPECT_EQ(default_message(kind).kind(), kind);
  }
  EXPECT_EQ(names.size(), kMessageKindCount);  // every name is distinct
  // The build counted the rows with a payload in the lists; the table expanded from them agrees.
  EXPECT_EQ(with_payload, kMessageKindsWithPayload);
  EXPECT_GT(kMessageKindCount - with_payload, 0u);
}

TEST(MessageCopy, PayloadsAreCopiedDeep) {
  auto first = msg::SessionOpen("s1");
  auto second = first;
  EXPECT_EQ(first, second);
  second.get<kind::SessionOpen>() = "s2";
  EXPECT_EQ(first.get<kind::SessionOpen>(), "s1");
  EXPECT_NE(first, second);

  auto empty = msg::RenameInput("");
  EXPECT_EQ(Message(empty).get<kind::RenameInput>(), "");
  auto absent = msg::SessionHover(std::nullopt);
  EXPECT_FALSE(Message(absent).get<kind::SessionHover>().has_value());

  // Task results keep whichever side is present.
  auto failed = msg::UpdateDownloadResult(Result<Path>(err("disk full")));
  Message failed_copy = failed;
  ASSERT_FALSE(failed_copy.get<kind::UpdateDownloadResult>().ok());
  EXPECT_EQ(failed_copy.get<kind::UpdateDownloadResult>().error(), "disk full");
  auto done = msg::PreviewPublishResult(std::nullopt);
  EXPECT_FALSE(Message(done).get<kind::PreviewPublishResult>().has_value());

  // Different kinds never compare equal, even with equal payloads.
  EXPECT_NE(msg::LinkCopy("u"), msg::LinkOpenInBrowser("u"));
  EXPECT_EQ(msg::Tick(), Message());
}

TEST(MessageCopy, CapturedFrameSharesItsImageData) {
  ViewportShot frame;
  frame.png = std::make_shared<const std::string>("png-bytes");
  frame.width = 4;
  auto a = msg::PreviewViewportCaptured(Result<ViewportShot>(frame));
  Message b = a;
  b.get<kind::PreviewViewportCaptured>()->width = 8;
  EXPECT_EQ(a.get<kind::PreviewViewportCaptured>()->width, 4);
  EXPECT_EQ(a.get<kind::PreviewViewportCaptured>()->png.get(), b.get<kind::PreviewViewportCaptured>()->png.get());
}

// The kinds still on the shared no-op handler. Remove a kind here when its handler lands.
TEST(Dispatch, KindsWithoutHandlerYet) {
  std::set<std::size_t> unbuilt;
  for (std::size_t n = 1; n <= 236; ++n) unbuilt.insert(n);
  for (std::size_t n = 238; n <= 491; ++n) unbuilt.insert(n);
  // Sessions, the new-session form, projects, search and the session menus.
  for (std::size_t n = 60; n <= 69; ++n) unbuilt.erase(n);
  for (std::size_t n = 102; n <= 107; ++n) unbuilt.erase(n);
  for (std::size_t n = 183; n <= 186; ++n) unbuilt.erase(n);
  for (std::size_t n = 402; n <= 405; ++n) unbuilt.erase(n);
  for (std::size_t n = 479; n <= 491; ++n) unbuilt.erase(n);
  // Window resizing, the splitters and the pointer.
  for (std::size_t n : {326, 330, 331, 332, 408}) unbuilt.erase(n);
  // The phone preview's tick and its auto-configuration answer; the cloud storage page's form.
  for (std::size_t n : {1, 12, 281}) unbuilt.erase(n);
  // Links, the plus menu, keys and chords, workspace administration, the window frame, popovers,
  // jobs, readers and the picture viewer.
  for (auto [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{
           {96, 101}, {139, 149}, {172, 182}, {229, 229}, {243, 253}, {282, 287}, {320, 325}, {327, 329},
           {333, 336}, {344, 350}, {352, 358}, {387, 394}, {406, 407}, {409, 411}, {413, 430}})
    for (std::size_t n = first; n <= last; ++n) unbuilt.erase(n);
  // The composer, the queue, approvals and questions, attachments, drops, screenshots, items.
  for (std::size_t n = 70; n <= 95; ++n) unbuilt.erase(n);
  for (std::size_t n : {169, 170, 171, 230, 231, 232, 233, 234, 235, 236, 238, 239, 240, 241, 242, 254, 255, 256,
                        467, 468, 469, 470, 471})
    unbuilt.erase(n);
  // The files pane, the plugin settings link, attachment previews, the picture list, rewinds from
  // a message and reply exports; the model picker and its new-model form.
  for (std::size_t n : {187, 188, 228, 288, 289, 351, 412, 463, 464, 465, 466, 472, 473, 474, 475, 476, 477, 478})
    unbuilt.erase(n);
  // The header bar's appearance switch and branch panel.
  for (std::size_t n : {362, 363}) unbuilt.erase(n);
  // The conversation cast, the display choice and the pending cast offer.
  for (std::size_t n : {433, 434, 435, 436, 450, 451, 452}) unbuilt.erase(n);
  // The display policy toggle of the settings window.
  unbuilt.erase(223);
  // Update checks, the update dialog, the installer download and the About dialog.
  for (std::size_t n = 150; n <= 167; ++n) unbuilt.erase(n);
  // The mobile access panel, its sign-in form and the relay connect's outcome.
  for (std::size_t n = 13; n <= 35; ++n) unbuilt.erase(n);
  unbuilt.erase(54);
  // The desk's pairing messages: the code tick, the panel's LAN section, removing a phone,
  // allowing and denying a request.
  for (std::size_t n = 55; n <= 59; ++n) unbuilt.erase(n);
  // The tickets list, its form, the ticket detail, the configuration centre, the success rate,
  // their results and the hub's tab switch.
  for (std::size_t n = 36; n <= 53; ++n) unbuilt.erase(n);
  // The settings window: opening and closing it, its sections and drop-downs, the General setters,
  // keep-awake and the Config file page; the About dialog's Copy.
  for (std::size_t n = 257; n <= 280; ++n) unbuilt.erase(n);
  for (std::size_t n : {168, 224, 227}) unbuilt.erase(n);
  // The models page: the wizard, the model-row editor, deletions, the catalogue and endpoint tests.
  for (std::size_t n = 189; n <= 226; ++n)
    if (n != 223 && n != 224) unbuilt.erase(n);
  // The apps surface: the launcher rail, choosing and leaving a page, and the goal control.
  for (std::size_t n = 337; n <= 343; ++n) unbuilt.erase(n);
  // The branch panel, the git jobs' outcome and the git failure dialog.
  for (std::size_t n = 364; n <= 386; ++n) unbuilt.erase(n);
  // The sidebar's group fold, the replies' reasoning switch and the modal backdrops.
  for (std::size_t n : {359, 360, 361}) unbuilt.erase(n);
  // The files feature: the project tree with its menu, name prompt and trash, the file preview's
  // controls and read-only text, the reader and its contents, the Host's desktop capabilities and
  // the side files pane (the cast wait).
  for (std::size_t n = 290; n <= 319; ++n) unbuilt.erase(n);
  for (std::size_t n = 395; n <= 401; ++n)
    if (n != 399) unbuilt.erase(n);
  // The phone preview's window choice, its captures, frames and input.
  unbuilt.erase(3);
  for (std::size_t n = 4; n <= 11; ++n) unbuilt.erase(n);
  // The owner's collaboration: the Host timer and the sharing panel's kind.
  unbuilt.erase(2);
  unbuilt.erase(138);
  // The rooms joined as a guest: the invite form, joins, the composer, the saved rooms and the tabs.
  for (std::size_t n = 108; n <= 137; ++n) unbuilt.erase(n);
  // The cast remote: its view (annotate, zoom, pan, reset, ink) and its page, curtain and end.
  for (std::size_t n : {437, 438, 439, 440, 441, 445, 446, 447, 448}) unbuilt.erase(n);
  // The viewer's casts, the remote's pen and the picture picker; the cast centre's own controls.
  for (std::size_t n : {431, 432, 442, 443, 444, 449, 453, 454, 455, 456, 457, 458, 459, 460, 461, 462}) unbuilt.erase(n);
  for (std::size_t n = 0; n < kMessageKindCount; ++n) {
    EXPECT_EQ(is_unbuilt_kind(static_cast<MessageKind>(n)), unbuilt.count(n) == 1) << n;
  }
  EXPECT_EQ(unbuilt.size(), 490u - 37u - 5u - 104u - 49u - 18u - 2u - 7u - 1u - 18u - 24u - 5u - 17u - 27u - 36u /* models page */ - 7u /* apps surface */ - 1u /* hub tab */ - 23u /* git and the shortcuts' Retry */ - 36u /* files */ - 1u /* preview window */ - 8u /* preview captures, frames and input */ - 3u /* fold, reasoning, backdrop */ - 2u /* collaboration */ - 3u /* preview tick and auto-configuration, cloud page */ - 30u /* guest rooms */ - 9u /* cast remote */ - 16u /* casting */);
}

// A kind of the App's without a handler is dropped and said in the log once for its kind: the
// same again says nothing more. Each window keeps its own memory of what it said, whatever another
// window (or a test before) sent.
TEST(DroppedMessages, AKindWithoutAHandlerIsSaidOnceForEachWindow) {
  std::vector<MessageKind> unbuilt;
  for (std::size_t n = 0; n < kMessageKindCount; ++n)
    if (is_unbuilt_kind(static_cast<MessageKind>(n))) unbuilt.push_back(static_cast<MessageKind>(n));
  vektest::LogCapture log({"VEKNative::app"});
  for (int window = 0; window < 2; ++window) {
    testing::Harness h(testing::english());
    for (int round = 0; round < 3; ++round)
      for (const MessageKind k : unbuilt) h.deliver(Message(k));
  }
  const std::string text = log.text();
  for (const MessageKind k : unbuilt) {
    const std::string line = "(" + std::string(message_kind_name(k)) + ") has no handler";
    std::size_t said = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++said;
    EXPECT_EQ(said, 2u) << "not said once by each window: " << line << "\n" << text;
  }
}

TEST(BackgroundTasks, EveryUnitAnswersOnceAlsoWhenItThrows) {
  testing::TaskRunner runner;
  auto fail_text = [](std::string text) {
    return msg::ScreenshotResult(Result<later::Screenshot>(err(std::move(text))));
  };
  struct Row {
    const char* family_template;
    bool throws;
  };
  for (auto row : {Row{"git task: {}", true}, Row{"delete failed: {}", true}, Row{"git task: {}", false}}) {
    auto task = run_blocking(
        [throws = row.throws]() -> Message {
          if (throws) throw std::runtime_error("boom \"x\"");
          return msg::ScreenshotResult(Result<later::Screenshot>(later::Screenshot{"shot"}));
        },
        row.family_template, fail_text);
    auto out = runner.run(task);
    ASSERT_EQ(out.size(), 1u);
    const auto& result = out[0].get<kind::ScreenshotResult>();
    if (!row.throws) {
      EXPECT_TRUE(result.ok());
      continue;
    }
    ASSERT_FALSE(result.ok());
    std::string prefix = std::string(row.family_template).substr(0, std::string(row.family_template).size() - 2);
    EXPECT_EQ(result.error().rfind(prefix + "task ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("panicked with message \"boom \\\"x\\\"\""), std::string::npos) << result.error();
  }

  // An asynchronous start that throws still answers, with its failure message.
  auto async = run_async([](std::function<void(Message)>) { throw std::runtime_error("no network"); },
                         [&](std::string what) { return fail_text(what); });
  auto out = runner.run(async);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].get<kind::ScreenshotResult>().error(), "no network");
}

}  // namespace
}  // namespace veknative::app
