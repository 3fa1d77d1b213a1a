// The DevTools client against a real Chromium: a local page that records the input it receives,
// captured and driven as the phone preview does, read back over a connection of the test's own.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "phone_preview/cdp.hpp"
#include "picture/picture.hpp"
#include "phone_preview/viewport.hpp"
#include "chromium_page.hpp"
#include "preview_fixture.hpp"

namespace veknative::phone_preview {
namespace {

namespace fs = std::filesystem;

class CdpOnChromium : public ::testing::Test {
 protected:
  void SetUp() override { page_.start(folder_.dir().parent_path()); }
  nlohmann::json evaluate(const std::string& expression) { return page_.evaluate(expression); }
  nlohmann::json log() { return page_.log(); }

  vektest::ExchangeFolder folder_;
  vektest::ChromiumPage page_;
  const std::string& base_ = page_.base();
};

TEST_F(CdpOnChromium, CapturesThePage) {
  auto shot = cdp_screenshot(base_, 60);
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_EQ(shot->title, "Input log");
  EXPECT_GT(shot->width, 100);
  auto size = picture::picture_size(shot->jpeg);
  ASSERT_TRUE(size) << size.error();
  EXPECT_GT(size->first, 100u);
}

TEST_F(CdpOnChromium, ReplaysPhoneInputIntoThePage) {
  const std::vector<InputEvent> events = {PointerEvent{0.25, 0.1, "down"}, PointerEvent{0.25, 0.1, "up"}, TextEvent{"héllo"},
                                          KeyEvent{"Enter", {"shift"}}};
  ASSERT_TRUE(cdp_dispatch_input(base_, events));
  EXPECT_EQ(evaluate("document.getElementById('box').value"), "héllo");
  const auto logged = log();
  ASSERT_TRUE(logged.is_array());
  ASSERT_EQ(logged.size(), 2u) << logged.dump();
  const auto width = evaluate("window.innerWidth").get<double>();
  EXPECT_EQ(logged[0], fmt::format("down 0 {},{} 1", static_cast<int>(width * 0.25), static_cast<int>(evaluate("window.innerHeight").get<double>() * 0.1)));
  EXPECT_EQ(logged[1], "key Enter true");
  // The first failure ends the batch: what came before it stays delivered.
  auto failed = cdp_dispatch_input(base_, {TextEvent{"!"}, PointerEvent{0.5, 0.5, "Down"}, TextEvent{"never"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "unknown pointer action Down");
  EXPECT_EQ(evaluate("document.getElementById('box').value"), "héllo!");
}

TEST(Cdp, KeysModifiersAndAnEndpointThatIsNotThere) {
  EXPECT_EQ(cdp_key_code("RETURN")->key, "Enter");
  EXPECT_EQ(cdp_key_code("Enter")->virtual_key, 13);
  EXPECT_EQ(cdp_key_code("F5").error(), "unsupported key f5");
  EXPECT_EQ(cdp_modifier_mask({"Shift", "alt"}), 1);
  EXPECT_EQ(cdp_modifier_mask({"ctrl", "meta", "shift", "option"}), 15);
  auto none = cdp_screenshot("http://127.0.0.1:1//", 60);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().rfind("CDP /json/list: ", 0), 0u) << none.error();
}

}  // namespace
}  // namespace veknative::phone_preview

#include "fake_server.hpp"
#include "test_paths.hpp"

namespace veknative::phone_preview {
namespace {

TEST(Cdp, ScriptedEndpointFaults) {
  struct Case {
    const char* mode;
    const char* error;  // nullptr: a 2 × 2 JPEG comes back
    std::chrono::milliseconds limit = kCdpCallLimit;
  };
  const Case cases[] = {
      {"ok", nullptr},
      {"badbase64", "CDP screenshot base64: "},
      // The screenshot is never answered: the call's limit ends it (a short one, to be quick).
      {"silent", "CDP read Page.captureScreenshot: IO error: timed out", std::chrono::milliseconds(300)},
      {"nopage", "CDP has no page target"},
      {"errorreply", "CDP Page.getLayoutMetrics: unknown error"},
      // A list that names a page socket elsewhere (another port, another address) is not followed
      // there: the endpoint's own page is taken, or none.
      {"elsewhere", nullptr},
      {"otherhost", "CDP has no page target"},
      // What is not JSON is said with the JSON reader's own words.
      {"badlist", "CDP /json/list is not JSON: [json.exception.parse_error.101] parse error at line 1, column 11"},
      {"badreply", "CDP Page.getLayoutMetrics reply is not JSON: [json.exception.parse_error.101] parse error at line 1"},
  };
  for (const auto& c : cases) {
    vektest::FakeServerProcess fake(vektest::system_python(), {vektest::test_source_dir() + "/phone_preview/fake_devtools.py", c.mode});
    const auto start = std::chrono::steady_clock::now();
    auto shot = cdp_screenshot(fake.url("//"), 70, c.limit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.limit + std::chrono::seconds(1)) << c.mode;
    if (!c.error) {
      ASSERT_TRUE(shot) << shot.error();
      EXPECT_EQ(shot->title, "CDP page") << c.mode;  // a null title
      EXPECT_EQ(shot->width, 390);
      EXPECT_EQ(picture::picture_size(shot->jpeg)->first, 2u);
    } else {
      ASSERT_FALSE(shot) << c.mode;
      EXPECT_EQ(shot.error().rfind(c.error, 0), 0u) << shot.error();
    }
  }
}

}  // namespace
}  // namespace veknative::phone_preview
