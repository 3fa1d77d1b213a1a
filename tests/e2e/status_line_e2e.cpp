// The window's status line at its foot, read off the screen. The real program is started as a
// desktop launcher does (`veknative --url … --session s-main`, nothing in its environment but HOME,
// DISPLAY, PATH, LANG and fresh XDG folders), once in English (LANG=C.UTF-8) and once in Chinese
// (LANG=zh_CN.UTF-8), against the fake Host program. Texts a user reaches show there, the window's
// own in its language and the Host's news in English in both: the session it opened; a screenshot taken with its chord and attached; the
// fifth one refused, the prompt holding four pictures already; a question the Host asks with no
// question in it, which the window cannot show; and an interaction of a kind the window does not
// know. The keys come through the X server (xdotool); the line is read from the window's picture
// (taken from the X server by this process) by an OCR program (tesseract), so what is checked is
// what the screen shows.
//
//   e2e_walks status_line <fake_host program> <screenshot folder>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"
#include "test_paths.hpp"
#include "ui/text_keys/app_core.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/texts.hpp"

namespace status_line_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace e2e = veknative::e2e;
namespace ui = veknative::ui;
namespace K = ui::text_key;

constexpr auto kStepLimit = 20s;
// The line's place in the window: the last 24 px above the window card's 8 px edge.
constexpr int kFrameEdge = 8, kLineHeight = 24;

// The Host: one session; each prompt is taken, and after the first the Host asks a question with
// no question in it, after the second it asks for an interaction of a kind no window knows.
json script() {
  const json records = e2e::chat_records({"Where does the status line go?", "At the foot of the window."});
  auto ask = [](const std::string& event, const std::string& id, json request, int nth) {
    return json{{"on", {{"rpc", "session/prompt"}, {"nth", nth}}},
                {"send", json::array({{{"stream", "$events"},
                                       {"delayMs", 800},
                                       {"items", json::array({{{"type", "waterfall"},
                                                               {"event", event},
                                                               {"eventId", id},
                                                               {"agentId", "s-main"},
                                                               {"clientId", "client-1"},
                                                               {"request", std::move(request)}}})}}})}};
  };
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
            {"session/prompt", {{"value", json::object()}}}}},
          {"streams",
           {{"session/follow", {{"items", e2e::snapshot_items("Status line", "/work/veknative", records)}}},
            {"$events", {{"items", json::array({{{"type", "ready"}, {"clientId", "client-1"}}})}}}}},
          {"reactions", json::array({ask("user-questions/request", "qu-1", {{"questions", json::array()}}, 1),
                                     ask("review/request", "rv-1", json::object(), 2)})}};
}

// How well the read line matches `wanted`: the longest common subsequence of their letters over the
// longer of the two, the read given four letters more for what a text leaves open (a picture's size
// in KiB). A read that holds `wanted` among much else is no match.
double share_read(const std::string& wanted, const std::string& read) {
  const auto a = e2e::read_letters(wanted), b = e2e::read_letters(read);
  if (a.empty()) return 1;
  std::vector<std::size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
    std::swap(row, next);
  }
  const std::size_t over = std::max(a.size(), b.size() > 4 ? b.size() - 4 : 0);
  return static_cast<double>(row[b.size()]) / static_cast<double>(over);
}

// The status line of a picture of the window, read by tesseract as one line of Chinese or of
// English.
std::string read_status_line(const QImage& window, bool chinese, const fs::path& scratch) {
  const QRect strip(kFrameEdge, window.height() - kFrameEdge - kLineHeight, window.width() - 2 * kFrameEdge, kLineHeight);
  return e2e::ocr_read(window.copy(strip), chinese ? "chi_sim" : "eng", 7, scratch / "status-line.png");
}

// One run of the window in a language: the four texts, each after its step, on the status line.
std::string walk_in(const std::string& fake_program, const fs::path& shots, bool chinese) {
  const ui::UiLanguage language = chinese ? ui::kChinese : ui::kEnglish;
  const std::string tag = chinese ? "zh" : "en";
  const fs::path root = e2e::walk_root("status-line-" + tag);
  const e2e::LauncherHome home{root};
  home.create();
  std::ofstream(root / "script.json") << script().dump();
  e2e::FakeHostProcess host;
  const fs::path log = root / "requests.jsonl";
  if (!e2e::start_fake_host(fake_program, root / "script.json", "--request-log", log, host)) return "the fake Host did not start";
  e2e::LaunchedWindow program;
  program.pid = e2e::spawn_with_env({vektest::veknative_bin(), "--url", host.url, "--session", "s-main"},
                                    home.environment(chinese ? "zh_CN.UTF-8" : "C.UTF-8"), root / "window.log");
  if (!e2e::wait_for([&] { return e2e::has_request(log, "/api/session/projections", "s-main"); }, 30s))
    return "the launched program never opened s-main; it said: " + e2e::read_text_or_empty(root / "window.log").substr(0, 2000);
  const auto shown = e2e::find_shown_window(program.pid);
  if (!shown) return "the launched window was not found on the display";
  if (!e2e::pointer_to_the_corner()) return "xdotool could not move the pointer off the window";

  e2e::WalkPictures taken("status_line_" + tag, shots);

  struct Step {
    std::string name;
    std::string keys;      // pressed at the window first (xdotool key names); none for the first
    std::string typed;     // typed into the composer before the keys
    std::string expected;  // the line the window shows after it
  };
  // A picture of the whole screen; its size in KiB is the picture's own, left out here (the read
  // holds it beside the rest).
  std::string screen = e2e::command_output("xdotool getdisplaygeometry");
  const std::string screen_w = screen.substr(0, screen.find(' ')), screen_h = screen.substr(screen.find(' ') + 1);
  auto screenshot = [&](ui::UiTextKey key) {
    return ui::ui_text_fill(language, key, {{"width", screen_w}, {"height", screen_h}, {"size", ""}}) + "; " +
           ui::ui_text_fill(language, K::CopiedClipboardStatus, {});
  };
  const std::string attached = screenshot(K::ScreenshotAttachedWidthHeight);
  const std::vector<Step> steps = {
      // The Host's news reads in English in both languages, as the Host's own log does.
      {"opened", "", "", ui::ui_text_fill(ui::kEnglish, K::SessionOpened, {})},
      {"screenshot-1", "ctrl+shift+f", "", attached},
      {"screenshot-2", "ctrl+shift+f", "", attached},
      {"screenshot-3", "ctrl+shift+f", "", attached},
      {"screenshot-4", "ctrl+shift+f", "", attached},
      {"screenshot-refused", "ctrl+shift+f", "",
       screenshot(K::ScreenshotCapturedWidthHeight) + "; " + ui::ui_text_fill(language, K::AtMost4Images, {})},
      {"question-without-questions", "Return", "first prompt", ui::ui_text_fill(ui::kEnglish, K::QuestionRequestHadNo, {})},
      {"unknown-interaction", "Return", "second prompt", ui::ui_text_fill(ui::kEnglish, K::UnhandledInteractionEvent, {{"event", "review/request"}})},
  };
  std::optional<QImage> before;
  for (const Step& step : steps) {
    if (!step.typed.empty() &&
        std::system(("xdotool windowfocus --sync " + shown->id + " && xdotool type --delay 20 '" + step.typed + "'").c_str()) != 0)
      return "xdotool could not type at the window";
    if (!step.keys.empty() && !e2e::press_keys(*shown, step.keys)) return "xdotool could not press " + step.keys;
    if (!step.typed.empty() && !e2e::wait_for([&] { return e2e::has_request(log, "/api/session/prompt", step.typed); }, 20s))
      return "the typed prompt \"" + step.typed + "\" never reached the Host";
    // The line is read once the window rests; a text not read yet may still be on its way.
    std::string read;
    double share = 0;
    const auto end = std::chrono::steady_clock::now() + kStepLimit;
    while (std::chrono::steady_clock::now() < end) {
      const std::optional<QImage> picture = e2e::rested_picture(shown->window, before, 10s);
      if (!picture) continue;
      taken.keep(step.name, *picture);
      // Read as the text it should be: Chinese, or the Host's English news (in either window).
      const auto wanted = e2e::read_letters(step.expected);
      const bool cjk = std::any_of(wanted.begin(), wanted.end(), [](char32_t c) { return c >= 0x2E80; });
      read = read_status_line(*picture, cjk, root);
      share = share_read(step.expected, read);
      before = picture;
      if (share >= 0.8) break;
    }
    if (share < 0.8) {
      taken.fail("");
      return "after " + step.name + " the status line did not read \"" + step.expected + "\"; the screen's foot read \"" + read +
             "\" (a match of " + std::to_string(static_cast<int>(share * 100)) + "%)";
    }
    std::cout << "status_line e2e [" << tag << "] " << step.name << ": read \"" << read << "\"\n";
  }
  return {};
}

}  // namespace

int run(int argc, char** argv) {
  return e2e::read_walk_in_both_languages(
      "status_line", argc, argv, walk_in,
      "started as a launcher does, in English and in Chinese, the window's foot read the session "
      "opened, four screenshots attached and the fifth refused, a question without questions and an interaction it "
      "does not know");
}

const veknative::e2e::WalkEntry registered("status_line", run);

}  // namespace status_line_walk
