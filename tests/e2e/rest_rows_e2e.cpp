// Rows let go at rest come back drawn as they were, seen from outside the program. The real program
// is started as a desktop launcher does (`veknative --url … --session s-main`, nothing in its
// environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders) on a session many window heights
// tall, each reply its own. Once the window rests, the rows more than a window's height from the
// view let go of what they built. The walk goes to the top (rows let go at the first rest, built
// again), back to the end (the end's rows let go while the window rested at the top) and to the
// top again, waiting each time for the window to rest; the pictures of the window, read from the X
// server by this process, are the same pixel for pixel wherever the window shows the same place.
// The keys come through the X server (xdotool).
//
//   e2e_walks rest_rows <fake_host program> <screenshot folder>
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

namespace rest_rows_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepLimit = 14s;
constexpr int kReplies = 90;

int fail(const std::string& what) { return veknative::e2e::fail("rest_rows", what); }

// A long chat, a prompt and a reply in turn: each reply its own heading, one to three paragraphs,
// a list and every third one a code block (with its buttons), so that no two screens look alike.
std::vector<std::string> long_chat() {
  static const char* const kTopics[] = {"the scroll offset", "the row cache", "the font atlas", "the layout pass",
                                        "the event queue",   "the clip stack", "the glyph runs", "the frame timer"};
  static const char* const kVerbs[] = {"keeps", "measures", "draws", "lets go of", "builds", "moves"};
  std::vector<std::string> texts;
  for (int i = 0; i < kReplies; ++i) {
    const std::string n = std::to_string(i + 1), topic = kTopics[i % 8], other = kTopics[(i * 5 + 3) % 8];
    texts.push_back("Question " + n + ": how does " + topic + " work with " + other + "?");
    std::string reply = "## Answer " + n + " on " + topic + "\n\n";
    for (int p = 0; p <= i % 3; ++p) {
      reply += "Paragraph " + std::to_string(p + 1) + " of answer " + n + ": " + topic + " " + kVerbs[(i + p) % 6] +
               " what " + other + " " + kVerbs[(i * 7 + p) % 6] + ", step " + std::to_string(i * 3 + p) + ".";
      for (int s = 0; s < (i + p) % 4; ++s) reply += " It goes on for another sentence, number " + std::to_string(s + 1) + ".";
      reply += "\n\n";
    }
    for (int l = 0; l < 1 + i % 4; ++l) reply += "- point " + std::to_string(l + 1) + " about " + kTopics[(i + l) % 8] + "\n";
    if (i % 3 == 1) reply += "\n```cpp\nfor (int k = 0; k < " + std::to_string(i * 11) + "; ++k) visit(rows[k]);\n```\n";
    texts.push_back(reply);
  }
  return texts;
}

json long_session_script() {
  const json records = veknative::e2e::chat_records(long_chat());
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
                   {"session/prompt", {{"value", json::object()}}}}},
          {"streams", {{"session/follow", {{"items", veknative::e2e::snapshot_items("Long chat", "/work/veknative", records)}}}}}};
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks rest_rows <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  // The program and the Host end with the walk, on every road out of it: the program first.
  veknative::e2e::SessionWalk walk("rest-rows");
  if (const std::string problem = walk.serve(fake_program, long_session_script().dump()); !problem.empty())
    return fail(problem);
  if (const std::string problem = walk.launch("s-main"); !problem.empty()) return fail(problem);
  const auto& shown = walk.shown;

  QGuiApplication qapp(argc, argv);
  veknative::e2e::WalkPictures taken("rest_rows", shots);
  // One step: the keys at the window, then its picture once it has moved off `before` and rested.
  bool keys_refused = false;
  auto step = [&](const std::string& name, const std::string& keys, const std::optional<QImage>& before) {
    keys_refused = !keys.empty() && !veknative::e2e::press_keys(*shown, keys);
    if (keys_refused) return std::optional<QImage>();
    std::optional<QImage> picture = veknative::e2e::rested_picture(shown->window, before, kStepLimit);
    if (picture) taken.keep(name, *picture);
    return picture;
  };
  auto not_rested = [&](const std::string& keys, const std::string& place) -> std::string {
    if (keys_refused) return "xdotool could not focus the window and press " + keys;
    return "after " + keys + " the window did not move off the last picture to " + place + " and rest there (" +
           std::to_string(veknative::e2e::kWindowRested.count()) + " s with no pixel changed)";
  };

  // The end as the window opens it is not the one to compare with: there the buttons' antialiased
  // icons can come out a level or two of colour off the same end reached with Ctrl+End, rows let go
  // or not (a Page Up and back shows it as well). The end compared is Ctrl+End's from a page up,
  // where every row of the end stayed within a window's height of the view and was kept.
  const auto opened = step("opened", "", std::nullopt);
  if (!opened) return taken.fail("the window never drew the session and rested");
  const auto page_up = step("page-up", "Prior", opened);
  if (!page_up) return taken.fail(not_rested("Page Up", "a page above the end"));
  const auto end = step("end", "ctrl+End", page_up);
  if (!end) return taken.fail(not_rested("Ctrl+End", "the end"));
  // At rest at the end, the top's rows were let go: the top is drawn by rows built again.
  const auto top = step("top", "ctrl+Home", end);
  if (!top) return taken.fail(not_rested("Ctrl+Home", "the top"));
  // At rest at the top, the end's rows were let go.
  const auto end_again = step("end-again", "ctrl+End", top);
  if (!end_again) return taken.fail(not_rested("the second Ctrl+End", "the end"));
  if (*end_again != *end)
    return taken.fail("the end, its rows let go while the window rested at the top, was drawn otherwise: " + taken.differs("end-again", *end, *end_again));
  const auto top_again = step("top-again", "ctrl+Home", end_again);
  if (!top_again) return taken.fail(not_rested("the second Ctrl+Home", "the top"));
  if (*top_again != *top)
    return taken.fail("the top, its rows let go again while the window rested at the end, was drawn otherwise: " + taken.differs("top-again", *top, *top_again));

  std::cout << "rest_rows e2e: started as a launcher does, the window drew its end and its top pixel for pixel as "
               "before after resting at the other, their rows let go and built again\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("rest_rows", run);

}  // namespace rest_rows_walk
