// A prompt whose answer is slow, sent while a turn streams its reply, seen from outside the
// program: the real program is started as a desktop launcher does (`veknative --url … --session
// s-main`, nothing in its environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders), once in
// English and once in Chinese, on the fake Host program. The session's turn runs, its reply
// streaming a word every 150 ms; a prompt typed through the X server (xdotool) reaches the Host,
// which answers it only after 8 s. While that answer waits the reply goes on growing on the screen:
// of the pictures taken each second for 6 s after the prompt left, the reply's area changes from
// one to the next at least 4 times; and the window, read by an OCR program (tesseract), does not
// say that the Host is not answering.
//
//   e2e_walks slow_call <fake_host program> <screenshot folder>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"

namespace slow_call_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace e2e = veknative::e2e;

constexpr const char* kPrompt = "Then write the notes.";
constexpr int kWords = 200;                // the reply streams this many words…
constexpr int kWordEveryMs = 150;          // …one every 150 ms: 30 s of reply
constexpr int kAnswerAfterMs = 8000;       // the prompt's answer waits this long
constexpr int kPictures = 6;               // pictures taken a second apart once the prompt left
constexpr int kChangesWanted = 4;          // of which at least this many differ from the one before

json stream_frame(json frame) { return {{"type", "assistant-stream"}, {"frame", std::move(frame)}}; }

// One session whose turn runs: once it is followed, its reply streams a word at a time for 30 s.
// A prompt is taken, but answered only after 8 s.
json script() {
  json records = e2e::user_chat_records({"Clean the build.", "The build is clean."});
  records.push_back(e2e::user_chat_records({"Now run every test and say what each one does."})[0]);
  records.back()["event"]["seq"] = 3;
  records.push_back({{"event", {{"type", "turn/start"}, {"seq", 4}, {"time", 1.7e12 + 4000}, {"data", {{"turn", 2}}}}}});
  json s = e2e::one_session_script("Slow call");
  s["streams"]["session/follow"] = {{"items", e2e::snapshot_items("Slow call", "/work/veknative", records)}};
  s["rpc"]["session/prompt"] = {{"value", json::object()}, {"delayMs", kAnswerAfterMs}};
  json sends = json::array();
  sends.push_back({{"stream", "session/follow"},
                   {"delayMs", 300},
                   {"items", json::array({stream_frame({{"type", "start"}, {"attemptId", "at-2"}, {"turn", 2}, {"step", 1}})})}});
  for (int i = 1; i <= kWords; ++i)
    sends.push_back(
        {{"stream", "session/follow"},
         {"delayMs", kWordEveryMs},
         {"items", json::array({stream_frame(
                       {{"type", "chunk"}, {"chunk", {{"type", "text-delta"}, {"text", "test" + std::to_string(i) + " passes; "}}}})})}});
  s["reactions"] = json::array({{{"on", {{"open", "session/follow"}}}, {"send", std::move(sends)}}});
  return s;
}

// The reply's area in a picture of the window: the transcript, right of the sessions' rail (whose
// running session's mark turns of itself), below the header and its tabs, above the composer and
// its notice.
QRect reply_area(const QImage& window) {
  const int left = window.width() * 22 / 100, top = 140;
  return QRect(left, top, window.width() - left, window.height() * 3 / 4 - top);
}

// What tesseract reads in each of the whole pictures, enlarged twice, in `lang`: one run reads them
// all, each page's text ended by a form feed.
std::vector<std::string> read_windows(const std::vector<QImage>& pictures, const std::string& lang, const fs::path& scratch) {
  std::vector<fs::path> pages;
  for (const QImage& picture : pictures) {
    pages.push_back(scratch / ("window-read-" + std::to_string(pages.size()) + ".png"));
    picture.scaled(picture.width() * 2, picture.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(QString::fromStdString(pages.back().string()));
  }
  std::vector<std::string> texts(pictures.size());
  std::istringstream in(e2e::tesseract_output(pages, "-l " + lang, scratch / "window-read.txt"));
  std::size_t page = 0;
  for (std::string text; page < texts.size() && std::getline(in, text, '\f'); ++page) texts[page] = text;
  return texts;
}

// The text without blanks, so that OCR's spacing does not matter.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  return out;
}

// One run in a language: the prompt leaves, and the reply keeps moving while its answer waits.
std::string walk_in(const std::string& fake_program, const fs::path& shots, bool chinese) {
  const std::string tag = chinese ? "zh" : "en";
  e2e::SessionWalk walk("slow-call-" + tag);
  if (std::string failure = walk.serve(fake_program, script().dump()); !failure.empty()) return failure;
  if (std::string failure = walk.launch("s-main", chinese ? "zh_CN.UTF-8" : "C.UTF-8"); !failure.empty()) return failure;
  e2e::WalkPictures taken("slow_call_" + tag, shots);
  const auto& shown = *walk.shown;
  // What went wrong, the pictures taken so far saved beside it.
  auto kept = [&taken](std::string what) {
    taken.fail(what);
    return what;
  };

  // The reply is streaming before anything is typed: the window, once drawn, changes.
  std::optional<QImage> opened;
  const auto streaming_end = std::chrono::steady_clock::now() + 15s;
  bool streaming = false;
  while (!streaming && std::chrono::steady_clock::now() < streaming_end) {
    const QImage now = e2e::picture_of(shown.window);
    streaming = opened && now != *opened;
    if (e2e::drawn(now) && !opened) opened = now;
    std::this_thread::sleep_for(500ms);
  }
  taken.keep("streaming", e2e::picture_of(shown.window));
  if (!streaming) return kept("the running turn's reply did not move on the screen before the prompt");

  if (std::system(("xdotool windowfocus --sync " + shown.id + " && xdotool type --delay 20 '" + kPrompt + "' && xdotool key Return").c_str()) != 0)
    return "xdotool could not type the prompt at the window";
  if (!e2e::wait_for([&] { return e2e::has_request(walk.log, "/api/session/prompt", kPrompt); }, 10s))
    return kept("the typed prompt never reached the Host");
  const auto sent = std::chrono::steady_clock::now();

  // A picture a second for 6 s.
  std::vector<QImage> pictures;
  for (int i = 0; i <= kPictures; ++i) {
    std::this_thread::sleep_until(sent + std::chrono::seconds(i));
    pictures.push_back(e2e::picture_of(shown.window));
    taken.keep("after-" + std::to_string(i) + "s", pictures.back());
  }
  if (std::chrono::steady_clock::now() - sent >= std::chrono::milliseconds(kAnswerAfterMs))
    return kept("the pictures were not all taken before the prompt's answer came");
  int changes = 0;
  std::string seen;
  for (std::size_t i = 1; i < pictures.size(); ++i) {
    const QImage& a = pictures[i - 1];
    const QImage& b = pictures[i];
    const QRect reply = reply_area(a);
    const bool changed = a.size() == b.size() && !e2e::changed_area(a, b, reply).isEmpty();
    changes += changed;
    seen += changed ? "+" : "-";
  }
  std::cout << "slow_call e2e [" << tag << "]: the reply's area changed between pictures " << seen << " (" << changes << " of "
            << kPictures << ") while the prompt's answer waited\n";
  if (changes < kChangesWanted)
    return kept("while the prompt's answer waited the reply's area changed only " + std::to_string(changes) + " times in " +
                                std::to_string(kPictures) + " s (" + seen + "): the stream stood still");

  // The window does not say that the Host is not answering; the reader reads the window (the
  // chat's first prompt) so that its silence means something.
  for (const std::string& text : read_windows({pictures[3], pictures.back()}, chinese ? "chi_sim+eng" : "eng", walk.root)) {
    const std::string read = squeezed(text);
    if (read.find("Cleanthebuild") == std::string::npos)
      return kept("the reader did not read the chat in the window; it read \"" + read.substr(0, 400) + "\"");
    for (const char* wrong : {"Notanswering", "notanswering", "没有响应"})
      if (read.find(wrong) != std::string::npos)
        return kept(std::string("the window said \"") + wrong + "\" while the Host streamed the reply");
  }
  return {};
}

}  // namespace

int run(int argc, char** argv) {
  return e2e::read_walk_in_both_languages(
      "slow_call", argc, argv, walk_in,
      "started as a launcher does, in English and in Chinese, a prompt typed while a turn streamed its "
      "reply was sent, and while its answer waited 8 s the reply kept moving on the screen and the window did not say "
      "the Host was not answering");
}

const veknative::e2e::WalkEntry registered("slow_call", run);

}  // namespace slow_call_walk
