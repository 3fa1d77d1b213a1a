// Real receivers under a virtual X server: `veknative --display` processes started as a desktop
// launcher starts them (env -i with HOME, DISPLAY, PATH, LANG and fresh XDG folders), fed by the
// stores and by a `veknative --cast-serve` process on the same configuration root. Keys and drags
// come from xdotool, the screen is pictured by this process (build/artefacts/receiver-walk), the
// QR corner is read by zbarimg, the screen's words by tesseract, and a screen split by
// `xrandr --setmonitor` gives a second monitor.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <thread>

#include "base/preferences.hpp"
#include "base/process.hpp"
#include "cast/annotation.hpp"
#include "cast/deck.hpp"
#include "cast/display.hpp"
#include "cast/grant.hpp"
#include "cast/session_store.hpp"
#include "host/test_support.hpp"
#include "png_bytes.hpp"
#include "test_paths.hpp"

namespace walk {
namespace {

namespace fs = std::filesystem;
namespace cast = veknative::cast;
namespace base = veknative::base;
using namespace std::chrono_literals;

const std::string kDisplay = "desk/main";

// Waits as a user would, up to 15 s unless told otherwise.
bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = 15s) {
  return vektest::wait_until(ok, limit);
}

std::string run(std::vector<std::string> argv) {
  base::ProcessSpec spec;
  spec.program = argv.front();
  spec.args.assign(argv.begin() + 1, argv.end());
  auto out = base::run_process(spec, 30s);
  return out ? out->out : std::string();
}

struct Walk : ::testing::Test {
  vektest::TempDir tmp{"vek-recv-walk"};
  fs::path home = tmp.path / "home", config = tmp.path / "config";
  fs::path cast_dir = config / "veknative" / "cast";
  std::vector<base::Process> children;

  void SetUp() override {
    fs::create_directories(home);
    // This process reads the same stores as the launched programs.
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::unsetenv("VEK_CONFIG_ROOT");
    fs::create_directories(cast_dir);
  }
  void TearDown() override {
    for (auto& c : children) {
      c.kill_tree();
      c.wait();
    }
  }
  // The program as a desktop launcher starts it.
  base::Process& launch(std::vector<std::string> args, base::Stdio out = base::Stdio::Null,
                        const std::string& lang = "zh_CN.UTF-8") {
    base::ProcessSpec spec;
    spec.program = "/usr/bin/env";
    spec.args = {"-i",
                 "HOME=" + home.string(),
                 std::string("DISPLAY=") + std::getenv("DISPLAY"),
                 "PATH=/usr/local/bin:/usr/bin:/bin",
                 "LANG=" + lang,
                 "XDG_CONFIG_HOME=" + config.string(),
                 "XDG_DATA_HOME=" + (tmp.path / "data").string(),
                 "XDG_CACHE_HOME=" + (tmp.path / "cache").string(),
                 "XDG_STATE_HOME=" + (tmp.path / "state").string(),
                 vektest::veknative_bin()};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.out = out;
    spec.err = base::Stdio::Null;
    auto p = base::Process::spawn(spec);
    EXPECT_TRUE(p.ok());
    children.push_back(std::move(*p));
    return children.back();
  }
  std::vector<std::string> windows() {
    std::vector<std::string> ids;
    std::istringstream in(run({"xdotool", "search", "--name", "^VEK Cast$"}));
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
  }
  QRect geometry(const std::string& window) {
    std::istringstream in(run({"xdotool", "getwindowgeometry", "--shell", window}));
    std::map<std::string, int> v;
    for (std::string line; std::getline(in, line);) {
      auto eq = line.find('=');
      if (eq != std::string::npos) v[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    return QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
  }
  QImage grab(const std::string& name = {}) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage img = screen->grabWindow(0, 0, 0, -1, -1).toImage();
    if (!name.empty()) {
      fs::path dir = fs::path(vektest::test_binary_dir()) / "artefacts" / "receiver-walk";
      fs::create_directories(dir);
      img.save(QString::fromStdString((dir / (name + ".png")).string()));
    }
    return img;
  }
  static bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
  }
  // The words tesseract reads on the screen (`language` "eng" or "chi_sim"), white space removed.
  std::string screen_words(const std::string& name, const char* language) {
    QImage img = grab(name);
    img.invertPixels();  // dark text on a light ground reads best
    const fs::path file = tmp.path / (name + "-ocr.png");
    img.save(QString::fromStdString(file.string()));
    std::string words;
    for (char c : run({"tesseract", file.string(), "-", "-l", language}))
      if (!std::isspace(static_cast<unsigned char>(c))) words += c;
    return words;
  }
  void close_all() {
    for (auto& c : children) {
      c.kill_tree();
      c.wait();
    }
    children.clear();
    ASSERT_TRUE(eventually([&] { return windows().empty(); }));
  }
  std::optional<cast::DisplayInfo> display(const std::string& id = kDisplay) {
    auto d = cast::find_display(cast_dir / "displays.json", id);
    return d ? *d : std::nullopt;
  }
  static std::string png_base64(QColor colour) {
    const std::string png = vektest::png_bytes(1600, 900, colour);
    return QByteArray(png.data(), static_cast<qsizetype>(png.size())).toBase64().toStdString();
  }
  std::string post(std::uint16_t port, const std::string& token, const std::string& path, const nlohmann::json& body) {
    fs::path file = tmp.path / "body.json";
    vektest::write_file(file, body.dump());
    return run({"curl", "-s", "-X", "POST", "-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
                "--data-binary", "@" + file.string(), "http://127.0.0.1:" + std::to_string(port) + path});
  }
};

TEST_F(Walk, ACastPostedToTheCastServerShowsAndFollowsKeysAndDrags) {
  ASSERT_TRUE(cast::register_display(cast_dir / "displays.json",
                                     cast::new_display_info("desk", "main", "书桌", cast::DisplayKind::PcWindow))
                  .ok());
  launch({"--display", "--display-id", kDisplay});
  ASSERT_TRUE(eventually([&] { return windows().size() == 1; }));
  const std::string window = windows().front();
  // Fullscreen with its retries: the window covers the screen.
  EXPECT_TRUE(eventually([&] { return geometry(window) == QRect(0, 0, 1920, 1080); })) << geometry(window).width();
  // Waiting: its heartbeat marks the display online without a session.
  ASSERT_TRUE(eventually([&] { return display() && display()->online && display()->last_seen > 0; }));
  EXPECT_FALSE(display()->rendering_session);
  std::this_thread::sleep_for(500ms);
  grab("waiting");

  // A grant opened while it waits: the QR corner shows, and zbarimg reads the grant's link.
  auto grant = cast::open_grant(cast_dir / "grants.json", kDisplay, 15, 1);
  ASSERT_TRUE(grant.ok());
  fs::path qr_png = tmp.path / "qr.png";
  std::string decoded;
  ASSERT_TRUE(eventually([&] {
    grab().copy(1400, 500, 520, 580).save(QString::fromStdString(qr_png.string()));
    decoded = run({"zbarimg", "--quiet", "--raw", qr_png.string()});
    return !decoded.empty();
  }));
  EXPECT_EQ(decoded, grant->qr_payload + "\n");
  grab("qr-corner");
  ASSERT_TRUE(cast::revoke_grant(cast_dir / "grants.json", grant->id).ok());

  // The cast server on the same configuration root; a phone posts three pages for the display.
  base::Process& server = launch({"--cast-serve"}, base::Stdio::Pipe);
  std::string line;
  std::mutex m;
  server.read_stdout(base::StreamSink{[&](std::string_view chunk) {
                                        std::lock_guard lock(m);
                                        line.append(chunk);
                                      },
                                      nullptr});
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return line.find('\n') != std::string::npos;
  }));
  nlohmann::json ready;
  {
    std::lock_guard lock(m);
    ready = nlohmann::json::parse(line.substr(0, line.find('\n')));
  }
  const auto port = ready["port"].get<std::uint16_t>();
  const auto token = ready["token"].get<std::string>();
  const QColor red(200, 40, 40), green(40, 170, 60), blue(40, 70, 200);
  std::string reply = post(port, token, "/api/cast/sessions",
                           {{"pages", {png_base64(red), png_base64(green), png_base64(blue)}},
                            {"displayId", kDisplay},
                            {"title", "走查"}});
  auto sessions = cast::load_sessions(cast::session_store_in(cast_dir));
  ASSERT_TRUE(sessions.ok() && !sessions->sessions.empty()) << reply;
  const std::string id = sessions->sessions.back().id;
  // Adopted within a tick: casting, and the heartbeat names the session it renders.
  ASSERT_TRUE(eventually([&] { return display() && display()->rendering_session == id; }, 3s));
  EXPECT_EQ(cast::get_session(cast::session_store_in(cast_dir), id).value()->state, cast::SessionState::Casting);
  grab("incoming");
  ASSERT_TRUE(eventually([&] { return near(grab().pixel(960, 540), red); }));
  grab("page-1");

  // A page request from the phone shows at the next tick.
  post(port, token, "/api/cast/sessions/" + id + "/control", {{"op", "page"}, {"page", 2}});
  ASSERT_TRUE(eventually([&] { return near(grab().pixel(960, 540), green); }, 3s));

  // Keys at the receiver: Space turns, B blanks (written to state.json), B again resumes.
  run({"xdotool", "key", "--window", window, "space"});
  ASSERT_TRUE(eventually([&] { return near(grab().pixel(960, 540), blue); }, 3s));
  EXPECT_EQ(cast::read_cast_state(cast_dir, id)->page, 3u);
  run({"xdotool", "key", "--window", window, "b"});
  ASSERT_TRUE(eventually([&] { return cast::read_cast_state(cast_dir, id)->blackout; }, 3s));
  ASSERT_TRUE(eventually([&] { return !near(grab("paused").pixel(960, 540), blue); }, 3s));
  run({"xdotool", "key", "--window", window, "b"});
  ASSERT_TRUE(eventually([&] { return near(grab().pixel(960, 540), blue); }, 3s));

  // D, then a drag: one stroke stored in page fractions; Ctrl+Z takes it away again.
  run({"xdotool", "key", "--window", window, "d"});
  run({"xdotool", "mousemove", "480", "270", "mousedown", "1"});
  for (int x = 500; x <= 1440; x += 40) run({"xdotool", "mousemove", std::to_string(x), std::to_string(270 + (x - 480) / 2)});
  run({"xdotool", "mouseup", "1"});
  auto strokes = [&] { return cast::list_strokes(cast_dir / "annotations.json", id, 3).value_or(std::vector<cast::Stroke>{}); };
  ASSERT_TRUE(eventually([&] { return strokes().size() == 1; }, 3s));
  const auto stroke = strokes().front();
  EXPECT_NEAR(stroke.points.front().first, 0.25, 0.02);
  EXPECT_NEAR(stroke.points.front().second, 0.25, 0.02);
  for (auto [x, y] : stroke.points) {
    EXPECT_GE(x, 0.0);
    EXPECT_LE(x, 1.0);
    EXPECT_GE(y, 0.0);
    EXPECT_LE(y, 1.0);
  }
  grab("drawing");
  run({"xdotool", "key", "--window", window, "ctrl+z"});
  EXPECT_TRUE(eventually([&] { return strokes().empty(); }, 3s));

  // F leaves fullscreen and stays windowed.
  run({"xdotool", "key", "--window", window, "f"});
  EXPECT_TRUE(eventually([&] { return geometry(window).width() < 1920; }, 5s));
  std::this_thread::sleep_for(2s);
  EXPECT_LT(geometry(window).width(), 1920);

  // The session ends: the receiver leaves it and waits again.
  post(port, token, "/api/cast/sessions/" + id + "/control", {{"op", "end"}});
  EXPECT_TRUE(eventually([&] { return display() && !display()->rendering_session; }, 3s));
}

// The receiver's texts are fixed Chinese: neither an English locale nor a stored English choice of
// the main window changes them.
TEST_F(Walk, TheReceiverSpeaksChineseWhateverTheLocaleOrTheStoredChoice) {
  struct Case {
    std::string lang;
    std::optional<std::string> stored;
    const char* ocr;
    std::string want;
  } cases[] = {
      {"en_US.UTF-8", std::nullopt, "chi_sim", "准备接收投屏"},
      {"zh_CN.UTF-8", std::nullopt, "chi_sim", "准备接收投屏"},
      {"en_US.UTF-8", "en", "chi_sim", "准备接收投屏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang + " " + c.stored.value_or("-"));
    const auto prefs_file = base::preferences_path();
    ASSERT_TRUE(prefs_file);
    std::error_code ec;
    fs::remove(*prefs_file, ec);
    if (c.stored) {
      base::Preferences prefs = base::default_preferences();
      prefs.language = c.stored;
      ASSERT_TRUE(base::save_preferences(prefs).ok());
    }
    launch({"--display", "--display-id", kDisplay}, base::Stdio::Null, c.lang);
    ASSERT_TRUE(eventually([&] { return windows().size() == 1; }));
    std::string words;
    EXPECT_TRUE(eventually([&] {
      words = screen_words("language-" + c.lang + (c.stored ? "-stored" : ""), c.ocr);
      return words.find(c.want) != std::string::npos;
    })) << words;
    close_all();
  }
}

TEST_F(Walk, APositionedReceiverGoesFullscreenOnTheSecondMonitor) {
  run({"xrandr", "--setmonitor", "left", "960/254x1080/286+0+0", "screen"});
  run({"xrandr", "--setmonitor", "right", "960/254x1080/286+960+0", "none"});
  launch({"--display", "--display-id", "desk/second", "--display-position", "960,0"});
  ASSERT_TRUE(eventually([&] { return windows().size() == 1; }));
  const std::string window = windows().front();
  EXPECT_TRUE(eventually([&] { return geometry(window) == QRect(960, 0, 960, 1080); }))
      << geometry(window).x() << "," << geometry(window).y() << " " << geometry(window).width() << "x"
      << geometry(window).height();
  grab("second-monitor");
  run({"xrandr", "--delmonitor", "left"});
  run({"xrandr", "--delmonitor", "right"});
}

TEST_F(Walk, WindowedStartFormsAndBadOptions) {
  // Windowed at a position written with spaces; a position that does not read is centred.
  launch({"--display", "--display-windowed", "--display-position", " 100 , 200 "});
  ASSERT_TRUE(eventually([&] { return windows().size() == 1; }));
  EXPECT_TRUE(eventually([&] { return geometry(windows().front()).topLeft() == QPoint(100, 200); }))
      << geometry(windows().front()).x();
  EXPECT_EQ(geometry(windows().front()).size(), QSize(1024, 768));
  children.back().kill_tree();
  children.back().wait();
  ASSERT_TRUE(eventually([&] { return windows().empty(); }));
  // A session id that climbs out of the cast folder: the waiting screen, nothing written outside.
  launch({"--display", "--display-windowed", "--display-position", "x", "--cast-session", "../x"});
  ASSERT_TRUE(eventually([&] { return windows().size() == 1; }));
  const QRect g = geometry(windows().front());
  EXPECT_NEAR(g.center().x(), 960, 2);
  EXPECT_NEAR(g.center().y(), 540, 2);
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(fs::exists(cast_dir.parent_path() / "x"));
  grab("bad-options");
}

}  // namespace
}  // namespace walk

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
