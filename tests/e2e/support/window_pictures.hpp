// Pictures of a launched program's window, read from the X server by the walk's own process (a
// QGuiApplication made once the program's window is up), and the keys and pointer that reach the
// window through the X server (xdotool). A walk compares the window's pictures once it has rested.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QChar>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QString>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "test_paths.hpp"

namespace veknative::e2e {

// The letters and digits of a text, ASCII letters in lower case, "×" read as "x": OCR reads
// blanks, cases and punctuation (full-width or not, brackets of one shape or another) loosely.
inline std::u32string read_letters(const std::string& text) {
  std::u32string out;
  for (char32_t c : QString::fromStdString(text).toUcs4()) {
    if (c == U'\u00D7') c = U'x';
    if (!QChar::isLetterOrNumber(c)) continue;
    out.push_back(c < 128 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c);
  }
  return out;
}

// What tesseract writes to its standard output (`options` after it, e.g. "--psm 7 -l eng tsv") for
// the `pages`, read in one run so that its models load once: several go to it as a list of their
// paths written to `list`. tesseract runs on one thread: its other threads spin while they wait for
// work, which doubles its CPU and wins no time on a machine the suite keeps busy.
inline std::string tesseract_output(const std::vector<std::filesystem::path>& pages, const std::string& options,
                                    const std::filesystem::path& list) {
  if (pages.empty()) return {};
  std::filesystem::path input = pages.front();
  if (pages.size() > 1) {
    std::ofstream out(list);
    for (const auto& page : pages) out << page.string() << "\n";
    input = list;
  }
  return command_output("OMP_THREAD_LIMIT=1 tesseract '" + input.string() + "' stdout " + options + " 2>/dev/null");
}

// What a part of a window's picture says, read by tesseract in `languages` ("eng", "chi_sim", …)
// with page segmentation `psm`: the part made dark on light, enlarged three times (each pixel a
// square of nine) and saved as `png` for tesseract to read.
inline std::string ocr_read(const QImage& part, const std::string& languages, int psm, const std::filesystem::path& png) {
  QImage page = part.convertToFormat(QImage::Format_Grayscale8);
  long sum = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) sum += qGray(page.pixel(x, y));
  if (sum / std::max(1, page.width() * page.height()) < 128) page.invertPixels();
  page = page.scaled(page.width() * 3, page.height() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  page.save(QString::fromStdString(png.string()));
  return tesseract_output({png}, "--psm " + std::to_string(psm) + " -l " + languages, {});
}

// The window rests 1.5 s after its last whole frame: a picture unchanged for this long was taken
// after the rest, with room for a whole frame that changed no pixel and for a loaded machine.
inline constexpr std::chrono::seconds kWindowRested{3};
// How often a rested picture is looked for.
inline constexpr std::chrono::milliseconds kWindowLook{200};

// The window of a process on the display: its X id as xdotool writes it, and as Qt takes it.
struct ShownWindow {
  std::string id;
  WId window = 0;
};

// The visible window of `pid`, waited for (xdotool's --sync); none when there is none.
inline std::optional<ShownWindow> find_shown_window(pid_t pid) {
  const std::string id =
      command_output("xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null | head -n 1");
  if (id.empty()) return std::nullopt;
  return ShownWindow{id, static_cast<WId>(std::stoull(id))};
}

// The pointer away in the screen's corner, beyond the window: nothing in it shows what it shows
// under the pointer. False when xdotool could not move it.
inline bool pointer_to_the_corner() {
  return std::system("xdotool mousemove $(xdotool getdisplaygeometry | awk '{print $1 - 1, $2 - 1}')") == 0;
}

// Focuses the window and presses `keys` (xdotool's key names, e.g. "ctrl+Home Prior") at it;
// false when xdotool could not.
inline bool press_keys(const ShownWindow& w, const std::string& keys) {
  return std::system(("xdotool windowfocus --sync " + w.id + " && xdotool key " + keys).c_str()) == 0;
}

// Starts the real program as a desktop launcher does, in `home` (with `lang` as LANG), on the Host
// at `url` with `--session session`, what it says written to `said`; waits until it has opened the
// session (the Host's request `log` holds its projections) and shown its window, and moves the
// pointer off it. What went wrong, else empty.
inline std::string launch_on_session(LaunchedWindow& program, std::optional<ShownWindow>& shown, const LauncherHome& home,
                                     const std::string& url, const std::filesystem::path& log, const std::string& session,
                                     const std::filesystem::path& said, const std::string& lang = "C.UTF-8") {
  using namespace std::chrono_literals;
  program.pid = spawn_with_env({vektest::veknative_bin(), "--url", url, "--session", session}, home.environment(lang), said);
  if (!wait_for([&] { return has_request(log, "/api/session/projections", session); }, 30s))
    return "the launched program never opened " + session + " on the Host; it said: " + read_text_or_empty(said).substr(0, 2000);
  shown = find_shown_window(program.pid);
  if (!shown) return "the window launched on " + session + " was not found on the display";
  if (!pointer_to_the_corner()) return "xdotool could not move the pointer off the window";
  return {};
}

// The program's window as the X server holds it.
// A walk's world in one language: a fresh home under walk_root(name) as a launcher makes it, the
// fake Host serving a script with its requests logged, and the program launched on a session in
// that home. Each step answers "" when it went, else what went wrong. The program ends before
// the Host, on every road out of the walk.
struct SessionWalk {
  std::filesystem::path root;
  LauncherHome home;
  std::filesystem::path log = root / "requests.jsonl";
  std::filesystem::path said = root / "window.log";
  FakeHostProcess host;
  LaunchedWindow program;
  std::optional<ShownWindow> shown;

  explicit SessionWalk(const std::string& name) : root(walk_root(name)), home{root} { home.create(); }

  std::string serve(const std::string& fake_program, const std::string& script) {
    std::ofstream(root / "script.json") << script;
    if (!start_fake_host(fake_program, root / "script.json", "--request-log", log, host)) return "the fake Host did not start";
    return {};
  }
  std::string launch(const std::string& session, const std::string& lang = "C.UTF-8") {
    return launch_on_session(program, shown, home, host.url, log, session, said, lang);
  }
};

inline QImage picture_of(WId window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

// More than one colour in the picture: the window drew something.
inline bool drawn(const QImage& image) {
  if (image.isNull()) return false;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) return true;
  return false;
}

// Waits until the window shows something other than `before` (when given) and then changes
// nothing for `rested`: the picture of the rested window, or none when that did not come by `limit`.
inline std::optional<QImage> rested_picture(WId window, const std::optional<QImage>& before, std::chrono::milliseconds limit,
                                            std::chrono::milliseconds rested = kWindowRested) {
  const auto end = std::chrono::steady_clock::now() + limit;
  bool moved = false;
  QImage last;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    const QImage now = picture_of(window);
    const auto at = std::chrono::steady_clock::now();
    moved = moved || (drawn(now) && (!before || now != *before));
    if (now != last) {
      last = now;
      since = at;
    } else if (moved && at - since >= rested) {
      return last;
    }
    std::this_thread::sleep_for(kWindowLook);
  }
  return std::nullopt;
}

// The bounding box of the pixels within `within` where two pictures of one size differ (empty
// when none do), and how many they are when asked.
inline QRect changed_area(const QImage& a, const QImage& b, const QRect& within, long* count = nullptr) {
  int left = a.width(), top = a.height(), right = -1, bottom = -1;
  long n = 0;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        ++n;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
      }
  if (count) *count = n;
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Where two pictures differ: "N pixels within WxH+X+Y".
inline std::string difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size())
    return "a picture of " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " against one of " +
           std::to_string(b.width()) + "x" + std::to_string(b.height());
  long count = 0;
  const QRect box = changed_area(a, b, a.rect(), &count);
  return std::to_string(count) + " pixels within " + std::to_string(box.width()) + "x" + std::to_string(box.height()) +
         "+" + std::to_string(box.left()) + "+" + std::to_string(box.top());
}

// `a` dimmed, the pixels where `b` differs from it red.
inline QImage marked(const QImage& a, const QImage& b) {
  QImage out = a.copy();
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = out.pixel(x, y);
      const bool differs = x < b.width() && y < b.height() && b.pixel(x, y) != p;
      out.setPixel(x, y, differs ? qRgb(255, 0, 0) : qRgb(qRed(p) / 3, qGreen(p) / 3, qBlue(p) / 3));
    }
  return out;
}

// A walk whose window is read off the screen by an OCR program (tesseract), in English and then in
// Chinese: `walk_in(fake Host program, screenshot folder, chinese)` gives what went wrong in that
// language, else empty. The walk's status, `success` said when both languages went.
template <class WalkIn>
int read_walk_in_both_languages(const std::string& name, int argc, char** argv, WalkIn walk_in, const std::string& success) {
  if (argc < 3) return e2e::fail(name, "usage: e2e_walks " + name + " <fake_host> <screenshot folder>");
  if (!std::getenv("DISPLAY")) return e2e::fail(name, "no DISPLAY");
  if (command_output("command -v tesseract").empty()) return e2e::fail(name, "tesseract, which reads the screen, is not installed");
  QGuiApplication qapp(argc, argv);  // made before a window is looked for; the X server is the program's
  for (const bool chinese : {false, true})
    if (const std::string failure = walk_in(argv[1], argv[2], chinese); !failure.empty())
      return e2e::fail(name, std::string(chinese ? "in Chinese: " : "in English: ") + failure);
  std::cout << name << " e2e: " << success << "\n";
  return 0;
}

// The pictures a walk took, saved into the screenshot folder as `<walk>-<name>.png` (the walk's
// name with dashes) when it fails, so that what the window showed can be looked at.
class WalkPictures {
 public:
  WalkPictures(std::string walk, std::filesystem::path folder) : walk_(std::move(walk)), folder_(std::move(folder)) {}

  void keep(std::string name, QImage image) { taken_.emplace_back(std::move(name), std::move(image)); }

  // The window's picture once it has moved off `before` (any picture, when none) and rested,
  // within `limit`; kept as `step` either way (the picture as it stands, when it never rested).
  std::optional<QImage> rested(WId window, const std::string& step, const std::optional<QImage>& before,
                               std::chrono::milliseconds limit) {
    auto picture = rested_picture(window, before, limit);
    keep(step, picture ? *picture : picture_of(window));
    return picture;
  }

  // A step's picture `got` against the `expected` one: a picture marking where they differ kept
  // as `<name>-differs`, and where they differ, in words.
  std::string differs(const std::string& name, const QImage& expected, const QImage& got) {
    keep(name + "-differs", marked(expected, got));
    return difference(expected, got) + " (" + prefix() + "-" + name + "-differs.png marks them)";
  }

  // Saves every picture kept and reports `what`: the walk's failing status.
  int fail(const std::string& what) const {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    for (const auto& [name, image] : taken_)
      image.save(QString::fromStdString((folder_ / (prefix() + "-" + name + ".png")).string()));
    return e2e::fail(walk_, what);
  }

 private:
  std::string prefix() const {
    std::string p = walk_;
    std::replace(p.begin(), p.end(), '_', '-');
    return p;
  }

  std::string walk_;
  std::filesystem::path folder_;
  std::vector<std::pair<std::string, QImage>> taken_;
};

}  // namespace veknative::e2e
