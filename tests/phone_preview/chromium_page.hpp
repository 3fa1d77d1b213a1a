// A headless Chromium of the test's own on a local page that records the input it receives, its
// DevTools endpoint on loopback, and the page's values read back over a connection of the test's
// own.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "phone_preview/cdp.hpp"
#include "phone_preview/viewport.hpp"

namespace vektest {

inline const char* kInputLogPage = R"(<html><head><title>Input log</title></head>
<body style="margin:0;background:#ffffff">
<input id="box" style="position:absolute;left:0;top:0;width:400px;height:100px">
<script>
window.log = [];
document.addEventListener('mousedown', e => log.push('down ' + e.button + ' ' + e.clientX + ',' + e.clientY + ' ' + e.detail));
document.addEventListener('keydown', e => log.push('key ' + e.key + ' ' + e.shiftKey));
document.getElementById('box').focus();
</script></body></html>)";

class ChromiumPage {
 public:
  // Starts the browser on the input-log page with its profile and temporary files under `folder`
  // (the test's own, removed after the browser has ended); a test failure when
  // no browser is installed or it names no DevTools port.
  void start(const std::filesystem::path& folder) {
    namespace phone_preview = veknative::phone_preview;
    auto browser = phone_preview::find_browser();
    if (!browser) FAIL() << "no Chromium here: scripts/setup installs it";
    std::ofstream(folder / "page.html") << kInputLogPage;
    veknative::base::ProcessSpec spec;
    spec.program = *browser;
    spec.args = {"--headless=new", "--disable-gpu", "--no-first-run", "--remote-debugging-address=127.0.0.1",
                 "--remote-debugging-port=0", "--user-data-dir=" + (folder / "profile").string(),
                 "--window-size=800,600", "file://" + (folder / "page.html").string()};
    if (::geteuid() == 0) spec.args.insert(spec.args.begin(), "--no-sandbox");
    // Its own temporary folder too: a browser that is killed leaves its singleton's folder there.
    spec.env = {{"TMPDIR", folder.string()}};
    auto started = veknative::base::Process::spawn(spec);
    ASSERT_TRUE(started.ok());
    browser_ = std::move(started.value());
    browser_.read_stdout({});
    browser_.read_stderr({});
    // The browser names its port in the profile once it listens.
    const auto port_file = folder / "profile" / "DevToolsActivePort";
    for (int i = 0; i < 300 && base_.empty(); ++i) {
      std::ifstream in(port_file);
      std::string port;
      if (in >> port && !port.empty()) base_ = "http://127.0.0.1:" + port + "/";
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(base_.empty()) << "the browser named no DevTools port";
    // Wait until the page has loaded its script.
    for (int i = 0; i < 100 && log().is_null(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~ChromiumPage() {
    if (browser_.valid()) {
      browser_.kill_tree();
      browser_.wait();
    }
  }

  const std::string& base() const { return base_; }

  // The page's value of `expression`, read over a connection of the test's own.
  nlohmann::json evaluate(const std::string& expression) {
    namespace phone_preview = veknative::phone_preview;
    auto targets = phone_preview::cdp_page_targets(base_);
    if (!targets) return nullptr;
    auto c = phone_preview::cdp_connect(targets->front().ws_url);
    if (!c) return nullptr;
    auto r = (*c)->call("Runtime.evaluate", 1, {{"expression", expression}, {"returnByValue", true}});
    if (!r || !r->contains("result") || !(*r)["result"].contains("value")) return nullptr;
    return (*r)["result"]["value"];
  }
  nlohmann::json log() { return evaluate("window.log"); }

 private:
  veknative::base::Process browser_;
  std::string base_;
};

}  // namespace vektest
