// Prompts queued behind a running turn, over a quit and a start, with the real program started as a
// desktop launcher starts it (`veknative --url … --session s-main`, nothing in its environment but
// HOME, DISPLAY, PATH, LANG and fresh XDG folders), in English and in Chinese. Four prompts are typed
// behind the running turn; the program quits. Meanwhile the Host ran three of them, each record of a
// prompt naming the request the window sent, with far more records after them than a snapshot
// carries (its last 25; older pages answer "session/page"), and its clock a minute behind the
// window's. The next start offers exactly the one prompt the Host has nowhere (the offer read off
// the screen by tesseract), and Enter on it sends that one prompt, once (the fake Host's request log).
//
//   e2e_walks ran_far_away <fake_host program> <screenshot folder>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/queue_rows.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"
#include "queue_store/queue_store.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace ran_far_away_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace e2e = veknative::e2e;
namespace ui = veknative::ui;
namespace K = ui::text_key;

const std::vector<std::string> kPrompts = {"Run the tests", "Fix the lint", "Write the notes", "Tag the release"};
constexpr std::size_t kRan = 3;          // the Host ran the first three while the window was away
constexpr int kRepliesEach = 12;         // records of each run prompt's answer
constexpr std::size_t kSnapshotRecords = 25;

int fail(const std::string& what) { return e2e::fail("ran_far_away", what); }

json text_content(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

json record(const char* kind, std::size_t seq, double time, json data) {
  return {{"event", {{"type", kind}, {"seq", seq}, {"time", time}, {"data", std::move(data)}}}};
}

// The Host before the quit: a turn running, each prompt it is sent queued behind it (its queue
// names no request; the window knows its own).
json first_script() {
  json s = e2e::one_session_script("Far away");
  json records = e2e::user_chat_records({"Clean the build.", "Cleaning it."});
  records.push_back(record("turn/start", 3, 1.7e12 + 3000, json::object()));
  s["streams"]["session/follow"] = {{"items", e2e::snapshot_items("Far away", "/work/veknative", records)}};
  s["streams"]["session/control"] = e2e::queue_control_stream("s-main", json::array());
  json reactions = json::array();
  for (std::size_t n = 1; n <= kPrompts.size(); ++n) {
    json next = json::array();
    for (std::size_t i = 0; i < n; ++i)
      next.push_back({{"id", "q-" + std::to_string(i + 1)}, {"content", text_content(kPrompts[i])}, {"source", {{"kind", "user"}}}});
    const json item = {{"type", "projection"}, {"sessionId", "s-main"}, {"seq", n}, {"key", "inbox"}, {"value", {{"next-turn", next}}}};
    reactions.push_back({{"on", {{"rpc", "session/prompt"}, {"nth", n}}},
                         {"send", json::array({{{"stream", "session/control"}, {"delayMs", 100}, {"items", json::array({item})}}})}});
  }
  s["reactions"] = std::move(reactions);
  return s;
}

// The Host after the quit: idle, its queue empty, its records showing the first three prompts run
// under the requests the window sent (`requests`), each followed by a long answer, at times a
// minute behind the window's clock. Its follow carries the last 25 records; "session/page" the rest.
json second_script(const std::vector<std::string>& requests) {
  json s = e2e::one_session_script("Far away");
  json records = e2e::user_chat_records({"Clean the build.", "Cleaning it."});
  const double behind = static_cast<double>(veknative::base::unix_ms_now()) - 60000;
  auto add = [&](const char* kind, json data) {
    const std::size_t seq = records.size() + 1;
    records.push_back(record(kind, seq, behind + static_cast<double>(seq) * 10, std::move(data)));
  };
  add("turn/start", json::object());
  add("turn/end", {{"reason", {{"kind", "done"}}}});
  for (std::size_t i = 0; i < kRan; ++i) {
    add("user/message", {{"source", {{"kind", "user"}, {"rpcId", requests[i]}}},
                         {"content", text_content(kPrompts[i])},
                         {"message", {{"role", "user"}, {"content", text_content(kPrompts[i])}}}});
    add("turn/start", json::object());
    for (int r = 0; r < kRepliesEach; ++r)
      add("assistant/message",
          {{"message", {{"role", "assistant"}, {"content", text_content("Step " + std::to_string(r + 1) + " of " + kPrompts[i] + ".")}}}});
    add("turn/end", {{"reason", {{"kind", "done"}}}});
  }
  const json newest(records.end() - kSnapshotRecords, records.end());
  const json older(records.begin(), records.end() - kSnapshotRecords);
  s["streams"]["session/follow"] = {{"items", json::array({{{"type", "snapshot"},
                                                            {"header", {{"title", "Far away"}, {"cwd", "/work/veknative"}}},
                                                            {"cursor", records.size()},
                                                            {"records", newest},
                                                            {"hasMore", true},
                                                            {"projections", json::object()}}})}};
  s["rpc"]["session/page"] = {{"value", {{"records", older}, {"hasMore", false}}}};
  s["streams"]["session/control"] = e2e::queue_control_stream("s-main", json::array());
  return s;
}

// The prompts the window asked the Host to run, as its log holds them: the text, the request id.
std::vector<std::pair<std::string, std::string>> prompts_sent(const fs::path& log) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : e2e::request_log(log)) {
    if (!r.value("target", "").starts_with("/api/session/prompt")) continue;
    const json body = json::parse(r.value("body", ""), nullptr, false);
    const json request = body.is_object() ? body.value("/payload/args/request"_json_pointer, json::object()) : json::object();
    std::string text;
    for (const auto& part : request.value("content", json::array()))
      if (part.value("type", "") == "text") text += part.value("text", "");
    out.emplace_back(text, request.value("requestId", ""));
  }
  return out;
}

// The card in the middle of the window: the pixels joined to its centre's most common colour (the
// card's own ground; the window behind it is dimmed to other colours), boxed.
QRect middle_card(const QImage& window) {
  std::map<QRgb, int> seen;
  const int w = window.width(), h = window.height();
  QPoint seed;
  for (int y = h * 2 / 5; y < h * 3 / 5; ++y)
    for (int x = w * 2 / 5; x < w * 3 / 5; ++x) ++seen[window.pixel(x, y)];
  const QRgb ground = std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  for (int y = h * 2 / 5; y < h * 3 / 5 && seed.isNull(); ++y)
    for (int x = w * 2 / 5; x < w * 3 / 5 && seed.isNull(); ++x)
      if (window.pixel(x, y) == ground) seed = QPoint(x, y);
  std::vector<bool> done(static_cast<std::size_t>(w * h), false);
  std::vector<QPoint> todo{seed};
  int left = w, top = h, right = -1, bottom = -1;
  while (!todo.empty()) {
    const QPoint p = todo.back();
    todo.pop_back();
    if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h) continue;
    const auto at = static_cast<std::size_t>(p.y() * w + p.x());
    if (done[at] || window.pixel(p) != ground) continue;
    done[at] = true;
    left = std::min(left, p.x()), top = std::min(top, p.y()), right = std::max(right, p.x()), bottom = std::max(bottom, p.y());
    for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) todo.push_back(p + d);
  }
  return right < 0 ? window.rect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

std::string walk_in(const std::string& fake_program, e2e::WalkPictures& taken, bool chinese) {
  const std::string tag = chinese ? "zh" : "en";
  const ui::UiLanguage language = chinese ? ui::kChinese : ui::kEnglish;
  const std::string lang = chinese ? "zh_CN.UTF-8" : "C.UTF-8";
  e2e::SessionWalk walk("ran-far-away-" + tag);
  const fs::path database = walk.home.config() / "veknative" / veknative::queue_store::kQueueDatabaseName;

  // ---- run 1: four prompts typed behind the running turn, kept, then the program quits ----
  if (const std::string problem = walk.serve(fake_program, first_script().dump()); !problem.empty()) return problem;
  if (const std::string problem = walk.launch("s-main", lang); !problem.empty()) return "run 1: " + problem;
  // The running turn moves (it never rests): its picture is kept as it stands after a while.
  taken.rested(walk.shown->window, tag + "-running", std::nullopt, 5s);
  for (const auto& prompt : kPrompts) {
    if (std::system(("xdotool windowfocus --sync " + walk.shown->id + " && xdotool type --delay 20 '" + prompt + "'").c_str()) != 0 ||
        !e2e::press_keys(*walk.shown, "Return"))
      return "run 1: xdotool could not type at the window";
    if (!e2e::wait_for([&] { return e2e::has_request(walk.log, "/api/session/prompt", prompt); }, 15s))
      return "run 1: the prompt \"" + prompt + "\" typed behind the running turn never reached the Host";
  }
  if (!e2e::wait_for([&] { return e2e::stored_queue_rows(database, "s-main") == kPrompts.size(); }, 15s))
    return "run 1: the window did not keep the four queued prompts in " + database.string() + " (it holds " +
           std::to_string(e2e::stored_queue_rows(database, "s-main")) + ")";
  const auto sent = prompts_sent(walk.log);
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < kRan && i < sent.size(); ++i) {
    if (sent[i].first != kPrompts[i] || sent[i].second.empty())
      return "run 1: the Host's log holds no request id for \"" + kPrompts[i] + "\"; it holds: " +
             e2e::read_text_or_empty(walk.log).substr(0, 3000);
    requests.push_back(sent[i].second);
  }
  if (requests.size() != kRan) return "run 1: the Host's log holds " + std::to_string(sent.size()) + " prompts";
  taken.keep(tag + "-queued", e2e::picture_of(walk.shown->window));
  { e2e::LaunchedWindow quit; std::swap(quit.pid, walk.program.pid); }  // SIGTERM, waited for
  walk.host.stop();

  // ---- run 2: the Host ran three of them, far back and on a clock a minute behind ----
  const fs::path log = walk.root / "requests-2.jsonl";
  std::ofstream(walk.root / "script-2.json") << second_script(requests).dump();
  if (!e2e::start_fake_host(fake_program, walk.root / "script-2.json", "--request-log", log, walk.host))
    return "run 2: the fake Host did not start again";
  if (const std::string problem = e2e::launch_on_session(walk.program, walk.shown, walk.home, walk.host.url, log, "s-main",
                                                         walk.root / "window-2.log", lang);
      !problem.empty())
    return "run 2: " + problem;
  const std::string title = ui::ui_text_fill(language, K::QueueFromLastRun, {});
  const std::string count = ui::ui_text_fill(language, K::CountQueuedMessageS, {{"count", "1"}});
  std::string read;
  bool seen = false;
  std::optional<QImage> before;
  const auto end = std::chrono::steady_clock::now() + 40s;
  while (!seen && std::chrono::steady_clock::now() < end) {
    const auto picture = e2e::rested_picture(walk.shown->window, before, 10s);
    if (!picture) continue;
    before = picture;
    taken.keep(tag + "-offer", *picture);
    read = e2e::ocr_read(picture->copy(middle_card(*picture)), chinese ? "chi_sim+eng" : "eng", 6, walk.root / "card.png");
    const auto got = e2e::read_letters(read);
    seen = got.find(e2e::read_letters(title)) != std::u32string::npos && got.find(e2e::read_letters(count)) != std::u32string::npos &&
           got.find(e2e::read_letters(kPrompts[kRan])) != std::u32string::npos;
  }
  if (!seen)
    return "run 2: the screen did not read \"" + title + "\" with \"" + count + "\" and \"" + kPrompts[kRan] + "\" (the Host was asked to page back " +
           std::to_string(e2e::has_request(log, "/api/session/page")) + " time(s)); tesseract read: " + read.substr(0, 1500);
  for (std::size_t i = 0; i < kRan; ++i)
    if (e2e::read_letters(read).find(e2e::read_letters(kPrompts[i])) != std::u32string::npos)
      return "run 2: the offer lists \"" + kPrompts[i] + "\", which the Host ran; tesseract read: " + read;
  if (prompts_sent(log).size() != 0) return "run 2: the window sent a prompt before the offer was taken";

  // ---- Enter takes the offer: the one prompt is sent, once ----
  if (!e2e::press_keys(*walk.shown, "Return")) return "run 2: xdotool could not press Enter";
  e2e::wait_for([&] { return !prompts_sent(log).empty(); }, 10s);
  std::this_thread::sleep_for(2s);  // room for a second prompt that should not come
  taken.rested(walk.shown->window, tag + "-taken", std::nullopt, 10s);
  const auto again = prompts_sent(log);
  std::string texts;
  for (const auto& [text, id] : again) texts += " \"" + text + "\"";
  if (again.size() != 1 || again[0].first != kPrompts[kRan])
    return "run 2: Enter on the offer sent" + (texts.empty() ? std::string(" nothing") : texts) + ", not \"" + kPrompts[kRan] +
           "\" once";
  std::replace(read.begin(), read.end(), '\n', ' ');
  std::cout << "ran_far_away e2e [" << tag << "]: the offer read \"" << read << "\"; Enter sent \"" << again[0].first << "\" once\n";
  return {};
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks ran_far_away <fake_host> <screenshot folder>");
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  if (e2e::command_output("command -v tesseract").empty()) return fail("tesseract, which reads the screen, is not installed");
  QGuiApplication qapp(argc, argv);
  e2e::WalkPictures taken("ran_far_away", argv[2]);
  for (const bool chinese : {false, true})
    if (const std::string failure = walk_in(argv[1], taken, chinese); !failure.empty())
      return taken.fail(std::string(chinese ? "in Chinese: " : "in English: ") + failure);
  std::cout << "ran_far_away e2e: started as a launcher does, in English and in Chinese, four prompts typed behind a running "
               "turn were kept over a quit; the Host ran three of them further back than its snapshot reaches and on a clock "
               "a minute behind, and the next start offered only the fourth, which Enter sent once\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("ran_far_away", run);

}  // namespace ran_far_away_walk
