// The headless viewport render: how the browser is found, its command line's scale factor, and a
// real Chromium rendering a local page at a phone's viewport.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "picture/picture.hpp"
#include "phone_preview/viewport.hpp"
#include "preview_fixture.hpp"

namespace veknative::phone_preview {
namespace {

namespace fs = std::filesystem;

// Saves and restores the variables the lookup reads.
struct EnvGuard {
  std::optional<std::string> chrome, path;
  EnvGuard() {
    if (const char* c = std::getenv("VEK_CHROME")) chrome = c;
    if (const char* p = std::getenv("PATH")) path = p;
  }
  ~EnvGuard() {
    chrome ? (void)::setenv("VEK_CHROME", chrome->c_str(), 1) : (void)::unsetenv("VEK_CHROME");
    path ? (void)::setenv("PATH", path->c_str(), 1) : (void)::unsetenv("PATH");
  }
};

void executable(const fs::path& p, const std::string& text = "#!/bin/sh\n") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  ::chmod(p.c_str(), 0755);
}

TEST(PreviewViewport, BrowserLookupOrder) {
  EnvGuard env;
  vektest::ExchangeFolder folder;
  const auto first = folder.dir() / "first", second = folder.dir() / "second";
  executable(first / "chromium");
  executable(second / "google-chrome");
  ::setenv("PATH", (first.string() + ":" + second.string()).c_str(), 1);
  ::unsetenv("VEK_CHROME");
  EXPECT_EQ(*find_browser(), second / "google-chrome");  // the names decide before the folders
  ::setenv("VEK_CHROME", ("  " + (first / "chromium").string() + " ").c_str(), 1);
  EXPECT_EQ(*find_browser(), first / "chromium");
  ::setenv("VEK_CHROME", first.c_str(), 1);  // a folder is passed over
  EXPECT_EQ(*find_browser(), second / "google-chrome");
  ::setenv("PATH", "", 1);
  ::unsetenv("VEK_CHROME");
  auto none = find_browser();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no Chrome/Chromium found for viewport preview; set VEK_CHROME");
}

TEST(PreviewViewport, ScaleFactorTextAndFailures) {
  for (auto [dpr, text] : {std::pair{1.0, "1"}, {1.25, "1.25"}, {2.625, "2.625"}, {3.0, "3"}}) EXPECT_EQ(dpr_text(dpr), text);
  EnvGuard env;
  vektest::ExchangeFolder folder;
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"#!/bin/sh\nexit 3\n", "chrome headless exited with exit code: 3"},
      {"#!/bin/sh\nexit 0\n", "read viewport png: "},
      {"#!/bin/sh\nfor a; do case $a in --screenshot=*) : > \"${a#--screenshot=}\";; esac; done\n", "viewport screenshot is empty"},
      {"#!/bin/sh\nsleep 30\n", "chrome headless did not finish within 1 s"},
  };
  for (const auto& c : cases) {
    const auto fake = folder.dir() / "fake-browser";
    executable(fake, c.script);
    ::setenv("VEK_CHROME", fake.c_str(), 1);
    auto shot = capture_viewport_png({"http://127.0.0.1:1/"}, std::chrono::seconds(1));
    ASSERT_FALSE(shot) << c.script;
    EXPECT_EQ(shot.error().rfind(c.error, 0), 0u) << shot.error();
  }
}

// The real browser: a page of one colour at 390 × 844 and a device pixel ratio of 3.
TEST(PreviewViewport, ChromiumRendersThePhoneViewport) {
  EnvGuard env;
  ::unsetenv("VEK_CHROME");
  auto browser = find_browser();
  if (!browser) FAIL() << "no Chromium here: scripts/setup installs it";
  vektest::ExchangeFolder folder;
  if (::geteuid() == 0) {
    // The browser's sandbox refuses to run as root: a wrapper adds --no-sandbox, as a root user would.
    const auto wrapper = folder.dir() / "chromium-as-root";
    executable(wrapper, "#!/bin/sh\nexec '" + browser->string() + "' --no-sandbox \"$@\"\n");
    ::setenv("VEK_CHROME", wrapper.c_str(), 1);
  }
  const auto page = folder.dir() / "page.html";
  std::ofstream(page) << "<html><body style='margin:0;background:#1e90ff'></body></html>";
  auto shot = capture_viewport_png({"file://" + page.string(), 390, 844, 3.0});
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_EQ(shot->width, 390);
  EXPECT_EQ(shot->height, 844);
  auto png = picture::decode_picture(shot->png);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->width, 390u * 3);
  EXPECT_EQ(png->height, 844u * 3);
  const auto* mid = &png->pixels[(static_cast<std::size_t>(png->height / 2) * png->width + png->width / 2) * 4];
  EXPECT_NEAR(mid[0], 0x1e, 3);
  EXPECT_NEAR(mid[1], 0x90, 3);
  EXPECT_NEAR(mid[2], 0xff, 3);
}

}  // namespace
}  // namespace veknative::phone_preview
