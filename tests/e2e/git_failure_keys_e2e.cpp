// The git failure dialog put away by Escape, seen from outside the program: the real program is
// started as a desktop launcher does (`veknative --url … --session s-git`, nothing in its
// environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders) on a session in a real git
// repository whose remote's hook declines every push. A click on the header's branch chip opens
// Branches, a click on main's Push pushes it, and the failure dialog stands over the window; Escape
// (through the X server) puts it away as its Close button does, so that Branches, still open under
// it, offers "Show why". The words are read off the window's picture by tesseract, in English and
// in Chinese.
//
//   e2e_walks git_failure_keys <fake_host program> <screenshot folder>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"

namespace git_failure_keys_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepLimit = 20s;
constexpr int kScale = 4;

int fail(const std::string& what) { return veknative::e2e::fail("git_failure_keys", what); }

json script(const std::string& cwd) {
  const json records = veknative::e2e::chat_records({"Push the notes.", "Pushing them now."});
  json catalog = {{"default", {{"provider", "acme"}, {"model", "acme-large"}}},
                  {"groups", json::array({{{"id", "acme"},
                                           {"name", "Acme"},
                                           {"models", json::array({{{"id", "acme-large"}, {"name", "Acme Large"}}})}}})},
                  {"failures", json::array()}};
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-git"}, {"cwd", cwd}}})}}}}},
            {"session/modelCatalog", {{"value", catalog}}},
            {"llm/complete", {{"value", {{"text", "Adds the release notes."}}}}}}},
          {"streams", {{"session/follow", {{"items", veknative::e2e::snapshot_items("Notes", cwd, records)}}}}}};
}

// A word tesseract read, where it stands in the window.
struct Word {
  std::string text;
  QRect box;
};

// One part of the window's picture for tesseract: `area` grey, dark on light, black letters on white
// when `sharp` (the panels' fills, greys of their own, would hide them from tesseract), enlarged
// `scale` times.
QImage page_of(const QImage& window, const QRect& area, bool sharp, int scale) {
  QImage part = window.copy(area).convertToFormat(QImage::Format_Grayscale8);
  long sum = 0;
  int darkest = 255, lightest = 0;
  for (int y = 0; y < part.height(); ++y) {
    const uchar* row = part.constScanLine(y);
    for (int x = 0; x < part.width(); ++x) sum += row[x], darkest = std::min<int>(darkest, row[x]), lightest = std::max<int>(lightest, row[x]);
  }
  if (sum < long(part.width()) * part.height() * 128) {
    part.invertPixels();
    std::tie(darkest, lightest) = std::pair(255 - lightest, 255 - darkest);
  }
  const int middle = (darkest + lightest) / 2;
  for (int y = 0; sharp && y < part.height(); ++y) {
    uchar* row = part.scanLine(y);
    for (int x = 0; x < part.width(); ++x) row[x] = row[x] < middle ? 0 : 255;
  }
  return part.scaled(part.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A part of the window to read, and whether it is read sharp.
struct Part {
  QRect area;
  bool sharp = true;
};

// The words of the window's picture within the `parts`, in their order, read by one run of
// tesseract: each part a page (page_of), enlarged four times and read as sparse text, or enlarged
// more and read as one line.
std::vector<Word> read_words(const QImage& window, const std::vector<Part>& parts, bool chinese, const fs::path& scratch,
                             int scale = kScale) {
  std::vector<fs::path> pages;
  for (const Part& part : parts) {
    pages.push_back(scratch / ("read-" + std::to_string(pages.size()) + ".png"));
    page_of(window, part.area, part.sharp, scale).save(QString::fromStdString(pages.back().string()));
  }
  const std::string options = std::string("--psm ") + (scale > kScale ? "7" : "11") + " -l " +
                              (chinese ? (scale > kScale ? "chi_sim" : "chi_sim+eng") : "eng") + " tsv";
  std::vector<Word> out;
  std::istringstream in(veknative::e2e::tesseract_output(pages, options, scratch / "read.txt"));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream cells(line);
    for (std::string c; std::getline(cells, c, '\t');) f.push_back(c);
    if (f.size() < 12 || f[0] != "5" || f[11].find_first_not_of(' ') == std::string::npos) continue;
    const std::size_t page = std::stoul(f[1]) - 1;
    if (page >= parts.size()) continue;
    const QRect& area = parts[page].area;
    const int l = std::stoi(f[6]) / scale, t = std::stoi(f[7]) / scale, w = std::stoi(f[8]) / scale, h = std::stoi(f[9]) / scale;
    out.push_back({f[11], QRect(area.left() + l, area.top() + t, std::max(1, w), std::max(1, h))});
  }
  return out;
}

// All the words read, run together without blanks.
std::string joined(const std::vector<Word>& words) {
  std::string s;
  for (const auto& w : words) s += w.text;
  return s;
}

std::string spaceless(std::string s) {
  std::erase(s, ' ');
  return s;
}

// Where the words stand that read `text` (blanks aside) in a run of their order: the boxes of the
// run united, the smallest such place; empty when no run reads it.
QRect place_of(const std::vector<Word>& words, const std::string& text) {
  const std::string wanted = spaceless(text);
  QRect best;
  for (std::size_t first = 0; first < words.size(); ++first) {
    std::string run;
    QRect box;
    for (std::size_t i = first; i < words.size(); ++i) {
      run += spaceless(words[i].text);
      box = box.united(words[i].box);
      if (run.find(wanted) == std::string::npos) continue;
      if (best.isEmpty() || box.width() * box.height() < best.width() * best.height()) best = box;
      break;
    }
  }
  return best;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks git_failure_keys <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  if (veknative::e2e::command_output("command -v tesseract").empty()) return fail("tesseract, which reads the screen, is not installed");
  QGuiApplication qapp(argc, argv);
  veknative::e2e::WalkPictures taken("git_failure_keys", shots);
  struct Language {
    std::string lang, name, title, show_why;
    bool chinese;
  };
  const std::vector<Language> languages = {{"C.UTF-8", "en", "Branch operation needs attention", "Show why", false},
                                           {"zh_CN.UTF-8", "zh", "分支操作需要处理", "查看原因", true}};
  for (const auto& l : languages) {
    veknative::e2e::SessionWalk walk("git-failure-keys-" + l.name);
    const fs::path& root = walk.root;
    // One branch, main, pushed once; then the remote's hook declines every push and main moves on.
    const fs::path repo = root / "parser", origin = root / "origin.git";
    fs::create_directories(repo);
    const std::string who = "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c user.name=Tester -c user.email=t@example.invalid ";
    const std::string setup = "cd '" + root.string() + "' && " + who + "init -q --bare origin.git && cd parser && " + who +
                              "init -q -b main && echo one > notes.txt && " + who + "add notes.txt && " + who +
                              "commit -qm 'first notes' && " + who + "remote add origin 'file://" + origin.string() + "' && " +
                              who + "push -q -u origin main && echo two >> notes.txt && " + who + "commit -qam 'release notes'";
    if (std::system(("(" + setup + ") >/dev/null 2>&1").c_str()) != 0) return fail(l.name + ": could not set up the repositories");
    std::ofstream(origin / "hooks" / "pre-receive") << "#!/bin/sh\necho 'the branch is frozen' >&2\nexit 1\n";
    fs::permissions(origin / "hooks" / "pre-receive", fs::perms::owner_all);
    if (const std::string problem = walk.serve(fake_program, script(repo.string()).dump()); !problem.empty())
      return fail(problem);
    if (const std::string problem = walk.launch("s-git", l.lang); !problem.empty()) return fail(l.name + ": " + problem);
    const auto& shown = walk.shown;
    const fs::path& log = walk.log;
    auto rested = [&](const std::string& step, const std::optional<QImage>& before) {
      return taken.rested(shown->window, l.name + "-" + step, before, kStepLimit);
    };
    auto click = [&](QPoint at) {
      const std::string to = "mousemove --window " + shown->id + " " + std::to_string(at.x()) + " " + std::to_string(at.y());
      return std::system(("xdotool " + to + " sleep 0.3 mousedown 1 sleep 0.15 mouseup 1 sleep 0.2").c_str()) == 0 &&
             veknative::e2e::pointer_to_the_corner();
    };
    const std::string shot = " (git-failure-keys-" + l.name + "-";

    // ---- the header's branch chip, "main", opens Branches ----
    const auto opened = rested("opened", std::nullopt);
    if (!opened) return taken.fail(l.name + ": the window never drew the session and rested");
    std::optional<QPoint> chip;
    const auto header_words = read_words(*opened, {{QRect(0, 0, opened->width(), 90), false}}, l.chinese, root);
    for (const auto& w : header_words)
      if (w.text == "main" && w.box.left() > 250) chip = w.box.center();
    if (!chip) return taken.fail(l.name + ": no branch chip reading \"main\" in the header" + shot + "opened.png); read: " + joined(header_words));
    if (!click(*chip)) return taken.fail("xdotool could not click the branch chip");
    const auto panel = rested("branches", opened);
    if (!panel) return taken.fail(l.name + ": a click on the branch chip changed nothing" + shot + "branches.png)");

    // ---- main's Push: the remote declines, the failure dialog stands ----
    // The panel is what the click changed below the header.
    const QRect below(0, chip->y() + 12, panel->width(), panel->height() / 2);
    const QRect panel_area = veknative::e2e::changed_area(*opened, *panel, below);
    if (panel_area.isEmpty()) return taken.fail(l.name + ": no panel opened under the branch chip" + shot + "branches.png)");
    const auto panel_words = read_words(*panel, {{panel_area}}, l.chinese, root);
    // main's row: its name the leftmost "main", its Push button the last word on its line.
    std::optional<Word> row;
    for (const auto& w : panel_words)
      if (w.text == "main" && (!row || w.box.left() < row->box.left())) row = w;
    std::optional<Word> push;
    for (const auto& w : panel_words)
      if (row && std::abs(w.box.center().y() - row->box.center().y()) <= 6 && (!push || w.box.left() > push->box.left())) push = w;
    if (!push || push->box.left() - row->box.right() < 100)
      return taken.fail(l.name + ": Branches shows no row of main with its buttons" + shot + "branches.png); read: " + joined(panel_words));
    if (!l.chinese && push->text != "Push")
      return taken.fail(l.name + ": the last button of main's row reads \"" + push->text + "\", not \"Push\"" + shot + "branches.png)");
    if (!click(push->box.center())) return taken.fail("xdotool could not click Push");
    if (!veknative::e2e::wait_for([&] { return veknative::e2e::has_request(log, "/api/llm/complete"); }, 15s))
      return taken.fail(l.name + ": the push never asked the Host for its summary");
    std::optional<QImage> dialog, last_read;
    std::vector<Word> dialog_words;
    std::string read;
    const bool seen = veknative::e2e::wait_for(
        [&] {
          dialog = rested("dialog", panel);
          if (!dialog || (last_read && *dialog == *last_read)) return false;  // a picture read already says what it said
          last_read = dialog;
          // A dialog stands in the window's middle, its title at its top: the title is looked for
          // in the middle of the window's upper half first, then in the whole window.
          const QRect middle(dialog->width() / 4, 0, dialog->width() / 2, dialog->height() / 2);
          for (const QRect& where : {middle, dialog->rect()}) {
            dialog_words = read_words(*dialog, {{where}}, l.chinese, root);
            read = spaceless(joined(dialog_words));
            if (read.find(spaceless(l.title)) != std::string::npos) return true;
          }
          return false;
        },
        40s);
    if (!seen) return taken.fail(l.name + ": the declined push showed no failure dialog reading \"" + l.title + "\"" + shot + "dialog.png); read: " + read);

    // ---- Escape: the dialog away, Branches offers "Show why" ----
    if (!veknative::e2e::press_keys(*shown, "Escape")) return taken.fail("xdotool could not press Escape");
    const auto closed = rested("escaped", dialog);
    if (!closed) return taken.fail(l.name + ": Escape changed nothing in the window" + shot + "escaped.png)");
    // The title is read again where the dialog showed it, with room around it.
    const QRect title = place_of(dialog_words, l.title);
    const QRect title_area = title.isEmpty() ? closed->rect() : title.adjusted(-title.width() / 4, -title.height(), title.width() / 4, title.height()).intersected(closed->rect());
    const std::string after = spaceless(joined(read_words(*closed, {{title_area}}, l.chinese, root)));
    if (after.find(spaceless(l.title)) != std::string::npos)
      return taken.fail(l.name + ": after Escape the failure dialog still stands" + shot + "escaped.png)");
    // Branches has grown by the failure's line: it is what the window shows now beyond the session.
    const QRect grown = veknative::e2e::changed_area(*opened, *closed, panel_area.united(QRect(panel_area.left(), below.top(), panel_area.width(), below.height())));
    // Read a line at a time, at its right end where the button stands: the panel's small words
    // read as a whole lose the button's. Only lines that changed since Branches opened can hold it.
    std::vector<Part> lines;
    const int right_part = grown.width() * 9 / 20;
    for (int top = grown.top(); top + 28 <= grown.bottom(); top += 14)
      if (const QRect line(grown.right() - right_part, top, right_part, 28); !veknative::e2e::changed_area(*panel, *closed, line).isEmpty())
        for (bool sharp : {true, false}) lines.push_back({line, sharp});
    const std::string in_panel = spaceless(joined(read_words(*closed, lines, l.chinese, root, 6)));
    if (in_panel.find(spaceless(l.show_why)) == std::string::npos)
      return taken.fail(l.name + ": after Escape Branches does not offer \"" + l.show_why + "\"" + shot + "escaped.png); read: " + in_panel);
  }

  std::cout << "git_failure_keys e2e: started as a launcher does, in English and Chinese, a push declined by the remote's hook "
               "opened the failure dialog, Escape put it away and Branches offered \"Show why\"\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("git_failure_keys", run);

}  // namespace git_failure_keys_walk
