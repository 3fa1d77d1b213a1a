// The phone preview's tick in a running App, against a real exchange folder written in the
// Host plugin's role: control grants only with the control setting and revoked once, the window
// list or its failure in targets.json, web tickets with the launch token and their expiry, the
// auto-configuration's pacing; the frames written from each source (read back from the files),
// and the phone's input batches replayed into the source that the last frame showed.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "picture/picture.hpp"
#include "phone_preview/chromium_page.hpp"
#include "toolkit/runtime/task_impl.hpp"

#include "app/app.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/phone_preview/state.hpp"
#include "app/phone_preview/payloads.hpp"
#include "phone_preview/target.hpp"
#include "app/kit/layers.hpp"
#include "app/relay/state.hpp"
#include "app_harness.hpp"
#include "host/test_support.hpp"

namespace veknative::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Writes each input primitive as a short line.
class RecordingSink final : public platform::InputSink {
 public:
  std::vector<std::string> calls;
  Status raise(const platform::ScreenWindow& w) override { return note(fmt::format("raise {}", w.id)); }
  Status move_pointer(int x, int y) override { return note(fmt::format("move {},{}", x, y)); }
  Status button(int b, bool press) override { return note(fmt::format("button {} {}", b, press ? "down" : "up")); }
  Status key(std::uint32_t keysym, bool press) override { return note(fmt::format("key {:#x} {}", keysym, press ? "down" : "up")); }
  Status type_keysym(std::uint32_t keysym) override { return note(fmt::format("type {:#x}", keysym)); }
  // The editor stays where it was captured, with the focus.
  Result<std::optional<platform::ScreenWindow>> locate(const platform::ScreenWindow& w) override;
  Result<bool> has_focus(const platform::ScreenWindow&) override { return true; }

 private:
  Status note(std::string line) {
    calls.push_back(std::move(line));
    return {};
  }
};

// A window of 300 × 200 at (50, 60): a 30-pixel blue title band above a green client area.
platform::ScreenWindow editor_window() {
  platform::ScreenWindow w;
  w.id = 77;
  w.handle = 77;
  w.title = "Editor";
  w.app_name = "editor";
  w.left = 50;
  w.top = 60;
  w.width = 300;
  w.height = 200;
  w.client_inset_y = 30;
  return w;
}
Result<std::optional<platform::ScreenWindow>> RecordingSink::locate(const platform::ScreenWindow& w) {
  return w.id == 77 ? std::optional(editor_window()) : std::nullopt;
}
platform::Pixels editor_pixels() {
  platform::Pixels p{300, 200, std::vector<std::uint8_t>(300 * 200 * 4)};
  for (std::size_t i = 0; i < 300 * 200; ++i) {
    const bool band = i / 300 < 30;
    p.rgba[i * 4] = 0;
    p.rgba[i * 4 + 1] = band ? 0 : 200;
    p.rgba[i * 4 + 2] = band ? 220 : 0;
    p.rgba[i * 4 + 3] = 255;
  }
  return p;
}

class ListingPreview : public PhonePreview {
 public:
  std::optional<std::string> fail;
  std::optional<std::string> capture_fail;
  bool capture_throws = false;  // the capture worker dies instead of answering
  int autoconfigured = 0;
  int captures = 0;
  RecordingSink sink;
  std::function<void()> while_listing;  // runs inside the tick's window listing
  Result<std::pair<platform::Pixels, platform::ScreenWindow>> capture_window(std::uint32_t id) override {
    ++captures;
    if (capture_throws) throw std::runtime_error("display connection lost");
    if (capture_fail) return err(*capture_fail);
    if (id != 77) return err(fmt::format("window {} is gone", id));
    return std::pair{editor_pixels(), editor_window()};
  }
  std::vector<std::string> matched;  // the texts the window setting asked for
  Result<std::pair<platform::Pixels, platform::ScreenWindow>> capture_matching_window(const std::string& text) override {
    matched.push_back(text);
    return std::pair{editor_pixels(), editor_window()};
  }
  std::optional<std::pair<float, float>> window_origin(std::uint64_t handle) override {
    if (handle != 0x400001) return std::nullopt;
    return std::pair{10.0f, 20.0f};
  }
  platform::InputSink* input_sink() override { return &sink; }
  Result<std::vector<platform::ScreenWindow>> list_windows() override {
    if (while_listing) while_listing();
    if (fail) return err(*fail);
    platform::ScreenWindow w;
    w.id = 77;
    w.title = "Editor";
    w.app_name = "editor";
    w.width = 640;
    w.height = 480;
    return std::vector<platform::ScreenWindow>{w};
  }
  std::pair<std::vector<std::string>, std::optional<std::string>> autoconfigure() override {
    ++autoconfigured;
    return {{"http://127.0.0.1:5173"}, std::string("http://127.0.0.1:9222")};
  }
};

struct PreviewApp {
  std::shared_ptr<ListingPreview> port = std::make_shared<ListingPreview>();
  std::unique_ptr<testing::Harness> h;
  fs::path dir;

  explicit PreviewApp(const std::string& settings, std::optional<std::string> token = std::nullopt) {
    auto o = testing::english();
    if (token) o.inputs.host_endpoint.auth = vek::wire::LaunchTokenAuth{*token};
    o.prepare_root = [settings](const fs::path& root) { vektest::write_file(root / "pc-preview" / "preview.json", settings); };
    o.prepare_services = [this](testing::Harness& harness) { harness.preview = port; };
    h = std::make_unique<testing::Harness>(o);
    dir = h->root() / "pc-preview";
  }
  PreviewSlice& pv() { return h->app().preview; }
  void tick() { h->deliver(msg::PreviewTick()); }
  void settings(const std::string& text) {
    vektest::write_file(dir / "preview.json", text);
    // A later modification time than the one read at start.
    fs::last_write_time(dir / "preview.json", fs::last_write_time(dir / "preview.json") + std::chrono::seconds(2));
  }
  json read(const char* name) { return json::parse(vektest::read_text(dir / name)); }
  // The plugin asks for a frame: `watch.json` written now.
  void watch() { vektest::write_file(dir / "watch.json", "{}"); }
  // The next frame interval (the default 2 frames a second) has passed and the phone still watches.
  void next_frame() {
    h->clock->advance(std::chrono::milliseconds(500));
    watch();
  }
  picture::Rgba frame() {
    auto decoded = picture::decode_picture(vektest::read_text(dir / "frame.jpg"));
    EXPECT_TRUE(decoded.ok());
    return decoded ? *decoded : picture::Rgba{};
  }
  void batch(const std::string& name, const std::string& events) {
    vektest::write_file(dir / "input" / name, R"({"events": )" + events + "}");
  }
  void grant() {
    vektest::write_file(dir / "control-request.json", "{}");
    tick();
    ASSERT_TRUE(pv().control_granted);
  }
};

// The pixel's channels at (x, y).
std::array<int, 3> at(const picture::Rgba& p, std::uint32_t x, std::uint32_t y) {
  const auto i = (static_cast<std::size_t>(y) * p.width + x) * 4;
  return {p.pixels[i], p.pixels[i + 1], p.pixels[i + 2]};
}
bool near(std::array<int, 3> got, std::array<int, 3> want) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 24) return false;
  return true;
}

TEST(PreviewTick, ControlIsGrantedOnlyWithTheSettingAndRevokedOnce) {
  PreviewApp a(R"({"enabled": true, "control": true})");
  vektest::write_file(a.dir / "control-request.json", "{}");
  a.tick();
  ASSERT_TRUE(fs::exists(a.dir / "control.json"));
  const auto grant = a.read("control.json");
  EXPECT_EQ(grant["granted"], true);
  EXPECT_EQ(grant["expiresAt"].get<std::uint64_t>() - grant["since"].get<std::uint64_t>(), 300000u);
  EXPECT_FALSE(fs::exists(a.dir / "control-request.json"));
  EXPECT_TRUE(a.pv().control_granted);

  a.settings(R"({"enabled": true, "control": false})");
  a.tick();
  EXPECT_FALSE(fs::exists(a.dir / "control.json")) << "withdrawn once control is off";
  EXPECT_FALSE(a.pv().control_granted);
  vektest::write_file(a.dir / "control-request.json", "{}");
  a.tick();
  EXPECT_FALSE(fs::exists(a.dir / "control.json")) << "no grant without the setting";
}

TEST(PreviewTick, PairingAloneNeverGrantsControl) {
  // No control setting: the default is off, whoever asks.
  PreviewApp a(R"({"enabled": true})");
  vektest::write_file(a.dir / "control-request.json", "{}");
  a.tick();
  EXPECT_FALSE(fs::exists(a.dir / "control.json"));
}

TEST(PreviewTick, TheWindowListOrItsFailureIsPublished) {
  PreviewApp a(R"({"enabled": true})");
  a.tick();
  const auto listed = vektest::read_text(a.dir / "targets.json");
  EXPECT_NE(listed.find("Editor"), std::string::npos) << listed;
  EXPECT_NE(listed.find("77"), std::string::npos) << listed;

  a.port->fail = "BadAccess";
  a.tick();
  EXPECT_EQ(vektest::read_text(a.dir / "targets.json"), listed) << "listed at most once a second";
  a.h->clock->advance(std::chrono::seconds(1));
  a.tick();
  EXPECT_EQ(a.pv().exchange->last_error, "list windows: BadAccess");
  const auto failed = vektest::read_text(a.dir / "targets.json");
  EXPECT_NE(failed.find("permission"), std::string::npos) << failed;
  EXPECT_NE(failed.find("BadAccess"), std::string::npos) << failed;
}

TEST(PreviewTick, WebTicketsCarryTheLaunchTokenAndExpire) {
  {
    PreviewApp a(R"({"enabled": true})", std::string("launch-tok-3"));
    vektest::write_file(a.dir / "web-request.json", "{}");
    a.tick();
    const auto ticket = a.read("web-ticket.json");
    EXPECT_EQ(ticket["token"], "launch-tok-3");
    EXPECT_EQ(fs::status(a.dir / "web-ticket.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(a.dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(a.dir / "web-request.json"));
    // A ticket whose time is over is removed, so the token does not stay on disk.
    vektest::write_file(a.dir / "web-ticket.json", R"({"token": "launch-tok-3", "expiresAt": 1000})");
    a.tick();
    EXPECT_FALSE(fs::exists(a.dir / "web-ticket.json"));
  }
  PreviewApp plain(R"({"enabled": true})");
  vektest::write_file(plain.dir / "web-request.json", "{}");
  plain.tick();
  EXPECT_EQ(plain.read("web-ticket.json")["error"], "no_launch_token");
}

// The tick only decides: right after it nothing of the exchange folder is written, the phone's
// choice is in force at once; the phone preview's lane writes the answers, and its answer brings
// the grant and the ticket's end back. A file that cannot be written is the preview's last error,
// and the phone's request is taken all the same.
TEST(PreviewTick, TheExchangeFolderIsWrittenOnTheLaneAndItsAnswerApplies) {
  PreviewApp a(R"({"enabled": true, "control": true})", std::string("launch-tok-5"));
  vektest::write_file(a.dir / "target-request.json", R"({"kind": "window", "id": 77, "label": "Editor"})");
  vektest::write_file(a.dir / "control-request.json", "{}");
  vektest::write_file(a.dir / "web-request.json", "{}");
  const toolkit::Task started = a.h->dispatch(msg::PreviewTick());
  for (const char* name : {"target.json", "targets.json", "control.json", "web-ticket.json"})
    EXPECT_FALSE(fs::exists(a.dir / name)) << name << " was written by the tick itself";
  for (const char* name : {"target-request.json", "control-request.json", "web-request.json"})
    EXPECT_TRUE(fs::exists(a.dir / name)) << name;
  const phone_preview::SelectedTarget editor = phone_preview::WindowTarget{77, "Editor"};
  EXPECT_EQ(a.pv().exchange->selected, editor);
  EXPECT_FALSE(a.pv().control_granted);
  EXPECT_FALSE(a.pv().web_ticket_expires_at);

  for (auto& answer : a.h->runner.run(started)) a.h->deliver(answer);
  EXPECT_EQ(a.read("target.json")["id"], 77);
  EXPECT_EQ(a.read("targets.json")["selected"]["id"], 77) << "the list carries the choice written before it";
  EXPECT_EQ(a.read("control.json")["granted"], true);
  EXPECT_EQ(a.read("web-ticket.json")["token"], "launch-tok-5");
  for (const char* name : {"target-request.json", "control-request.json", "web-request.json"})
    EXPECT_FALSE(fs::exists(a.dir / name)) << name;
  EXPECT_TRUE(a.pv().control_granted);
  ASSERT_TRUE(a.pv().web_ticket_expires_at);
  EXPECT_EQ(*a.pv().web_ticket_expires_at - a.h->clock->now(), std::chrono::seconds(120));
  EXPECT_EQ(a.pv().exchange->last_error, std::nullopt);

  fs::remove(a.dir / "target.json");
  fs::create_directory(a.dir / "target.json");
  vektest::write_file(a.dir / "target-request.json", R"({"kind": "selfApp"})");
  a.tick();
  EXPECT_EQ(a.pv().exchange->last_error, fmt::format("write {}: Is a directory", (a.dir / "target.json").string()));
  EXPECT_EQ(a.pv().exchange->selected, phone_preview::SelectedTarget(phone_preview::SelfAppTarget{}));
  EXPECT_FALSE(fs::exists(a.dir / "target-request.json"));
  EXPECT_TRUE(a.pv().control_granted) << "the other writes went on";
}

// The lane may answer two ticks out of their order: the older answer, which says what the folder
// held before the later tick's writes, is not taken.
TEST(PreviewTick, AnAnswerOlderThanTheLastTakenIsLeft) {
  PreviewApp a(R"({"enabled": true, "control": true})");
  vektest::write_file(a.dir / "control-request.json", "{}");
  const toolkit::Task granting = a.h->dispatch(msg::PreviewTick());
  a.settings(R"({"enabled": true, "control": false})");
  const toolkit::Task withdrawing = a.h->dispatch(msg::PreviewTick());
  // The later task writes both ticks' files, in their order, and answers first.
  const auto later = a.h->runner.run(withdrawing);
  const auto earlier = a.h->runner.run(granting);
  EXPECT_FALSE(fs::exists(a.dir / "control.json")) << "granted, then withdrawn";
  for (const auto& answers : {later, earlier})
    for (const auto& answer : answers) a.h->deliver(answer);
  EXPECT_FALSE(a.pv().control_granted);
}

TEST(PreviewTick, AutoConfigurationRunsThirtySecondsAfterItsLastAnswer) {
  PreviewApp a(R"({"enabled": true})");
  EXPECT_TRUE(a.pv().autoconfig_running) << "start-up runs the first one";
  a.tick();
  EXPECT_EQ(a.port->autoconfigured, 0) << "never two at once";
  a.h->deliver(msg::PreviewAutoConfigResult(PreviewAutoconfig{{"http://127.0.0.1:3000"}, std::nullopt}));
  EXPECT_FALSE(a.pv().autoconfig_running);
  EXPECT_NE(vektest::read_text(a.dir / "web.json").find("3000"), std::string::npos);
  a.h->clock->advance(std::chrono::seconds(29));
  a.tick();
  EXPECT_EQ(a.port->autoconfigured, 0);
  a.h->clock->advance(std::chrono::seconds(1));
  a.tick();
  EXPECT_EQ(a.port->autoconfigured, 1);
  EXPECT_EQ(a.pv().exchange->detected_cdp_endpoint, "http://127.0.0.1:9222");
  EXPECT_NE(vektest::read_text(a.dir / "web.json").find("5173"), std::string::npos);
}

// The preview on, no phone asking for anything: forty seconds of its 200 ms ticks (the window
// list each second, the display power, an auto-configuration) and their answers build no view
// and start no frame ticks, once the first tick has written the display's state.
TEST(PreviewTick, AStillPreviewBuildsNoView) {
  PreviewApp a(R"({"enabled": true, "control": true})");
  a.h->deliver(msg::PreviewAutoConfigResult(PreviewAutoconfig{}));
  for (auto& answer : a.h->runner.run(a.h->dispatch(msg::PreviewTick()))) a.h->deliver(answer);
  for (int i = 0; i < 100 && a.h->app().wants_frame_ticks(); ++i) a.h->tick();
  ASSERT_FALSE(a.h->app().wants_frame_ticks());
  int views = 0, answers = 0;
  for (int i = 0; i < 200; ++i) {
    a.h->clock->advance(std::chrono::milliseconds(200));
    toolkit::Task started = a.h->dispatch(msg::PreviewTick());
    views += started.changes_view();
    for (auto& answer : a.h->runner.run(started)) {
      ++answers;
      views += a.h->dispatch(answer).changes_view();
    }
  }
  EXPECT_EQ(views, 0);
  EXPECT_GE(answers, 1) << "the auto-configuration ran and answered";
  EXPECT_GE(a.port->autoconfigured, 1);
  EXPECT_FALSE(a.h->app().wants_frame_ticks());
}

TEST(PreviewFrames, TheProgramWindowIsCapturedThroughTheToolkitAndPacedByWatch) {
  PreviewApp a(R"({"enabled": true, "control": true})");
  toolkit::Screenshot shot;
  shot.width = 200;
  shot.height = 100;
  shot.scale = 2.0f;
  shot.rgba.assign(200 * 100 * 4, 255);
  for (std::size_t i = 0; i < 200 * 100; ++i) shot.rgba[i * 4 + 1] = shot.rgba[i * 4 + 2] = 30;  // red
  a.h->runner.handle_answer = toolkit::NativeHandle{"xcb", 0x400001, 2.0f};
  a.h->runner.screenshot_answer = shot;

  a.tick();
  EXPECT_FALSE(fs::exists(a.dir / "frame.jpg")) << "no frame before the phone watches";
  a.watch();
  // Nothing of the capture is drawn: the window builds no view for the tick or its answers.
  const auto started = a.h->dispatch(msg::PreviewTick());
  EXPECT_FALSE(started.changes_view());
  for (auto& answer : a.h->runner.run(started)) EXPECT_FALSE(a.h->dispatch(answer).changes_view()) << static_cast<int>(answer.kind());
  a.pv().exchange->capture_in_flight = false;
  a.pv().exchange->capture_started_at -= std::chrono::seconds(1);
  a.tick();
  ASSERT_TRUE(fs::exists(a.dir / "frame.jpg"));
  auto meta = a.read("frame.json");
  EXPECT_EQ(meta["seq"], 1);
  EXPECT_EQ(meta["label"], "VEKNative");
  EXPECT_FALSE(meta.contains("source"));
  EXPECT_EQ(meta["client"], json({{"h", 100}, {"scale", 2.0}, {"w", 200}}));
  EXPECT_EQ(meta["controlAllowed"], true);
  EXPECT_EQ(meta["interactive"], false);
  EXPECT_TRUE(near(at(a.frame(), 100, 50), {255, 30, 30}));
  EXPECT_FALSE(a.pv().exchange->capture_in_flight);
  EXPECT_EQ(a.pv().program_window, 0x400001u);

  // Within the frame interval nothing new; once it passed the next frame, which now also knows
  // where the window lies and that the phone holds control.
  a.tick();
  EXPECT_EQ(a.read("frame.json")["seq"], 1);
  EXPECT_EQ(a.pv().exchange->app_window_x, 10.0f);
  EXPECT_EQ(a.pv().exchange->app_window_y, 20.0f);
  a.grant();
  a.next_frame();
  a.tick();
  meta = a.read("frame.json");
  EXPECT_EQ(meta["seq"], 2);
  EXPECT_EQ(meta["interactive"], true);

  // A screenshot that is not whole keeps the pair and says why; a window that the toolkit cannot
  // name ends the capture.
  const auto before = vektest::read_text(a.dir / "frame.json");
  a.h->runner.screenshot_answer->rgba.pop_back();
  a.next_frame();
  a.tick();
  EXPECT_EQ(a.pv().exchange->last_error, "screenshot buffer is 79999 bytes, expected 80000");
  EXPECT_EQ(vektest::read_text(a.dir / "frame.json"), before);
  a.h->runner.handle_answer = toolkit::NativeHandle{"offscreen", 0, 1.0f};
  a.next_frame();
  a.tick();
  EXPECT_EQ(a.pv().exchange->last_error, "no window available for preview");
  EXPECT_FALSE(a.pv().exchange->capture_in_flight);
}

TEST(PreviewFrames, AChosenWindowShowsItsClientAreaAndAGoneWindowKeepsThePair) {
  PreviewApp a(R"({"enabled": true, "insetTop": 10})");
  vektest::write_file(a.dir / "target-request.json", R"({"kind": "window", "id": 77, "label": "editor — Editor"})");
  a.watch();
  a.tick();
  const auto meta = a.read("frame.json");
  EXPECT_EQ(meta["source"], "window");
  EXPECT_EQ(meta["label"], "editor — Editor");
  // The title band (30) and the configured band (10) are left out.
  EXPECT_EQ(meta["client"], json({{"h", 160}, {"scale", 1.0}, {"w", 300}}));
  EXPECT_EQ(meta["frame"], json({{"h", 160}, {"w", 300}}));
  const auto frame = a.frame();
  EXPECT_TRUE(near(at(frame, 150, 0), {0, 200, 0})) << "the first row is the client area's";
  EXPECT_TRUE(near(at(frame, 150, 159), {0, 200, 0}));
  ASSERT_TRUE(a.pv().captured_window);
  EXPECT_EQ(a.pv().captured_window->id, 77u);

  const auto before = vektest::read_text(a.dir / "frame.json");
  vektest::write_file(a.dir / "target-request.json", R"({"kind": "window", "id": 78, "label": "gone"})");
  a.next_frame();
  a.tick();
  EXPECT_EQ(a.pv().exchange->last_error, "window 78 is gone");
  EXPECT_EQ(vektest::read_text(a.dir / "frame.json"), before);
  // Until the failed capture was recorded no second one started; now the next may.
  EXPECT_FALSE(a.pv().exchange->capture_in_flight);

  // A capture worker that dies names the window capture, not the frame write.
  a.port->capture_throws = true;
  vektest::write_file(a.dir / "target-request.json", R"({"kind": "window", "id": 77})");
  a.next_frame();
  a.tick();
  const std::string failed = a.pv().exchange->last_error.value_or("");
  EXPECT_EQ(failed.rfind("window capture worker failed: task ", 0), 0u) << failed;
  EXPECT_NE(failed.find("panicked with message \"display connection lost\""), std::string::npos) << failed;
  EXPECT_FALSE(a.pv().exchange->capture_in_flight);
}

TEST(PreviewFrames, TheWindowSettingNamesTheSourceUnlessThePhoneChoseAWindow) {
  PreviewApp a(R"({"enabled": true, "window": "  Edit  "})");
  a.watch();
  a.tick();
  EXPECT_EQ(a.port->matched, std::vector<std::string>{"Edit"});
  EXPECT_EQ(a.port->captures, 0);
  EXPECT_EQ(a.read("frame.json")["label"], "editor — Editor");
  ASSERT_TRUE(a.pv().captured_window);

  vektest::write_file(a.dir / "target-request.json", R"({"kind": "window", "id": 77})");
  a.next_frame();
  a.tick();
  EXPECT_EQ(a.port->captures, 1) << "the phone's choice comes first";
  EXPECT_EQ(a.port->matched.size(), 1u);
  EXPECT_EQ(a.read("frame.json")["seq"], 2);
}

TEST(PreviewFrames, PageAndViewportPicturesBecomeFramesOfTheirOwn) {
  PreviewApp a(R"({"enabled": true, "viewport": {"url": "http://127.0.0.1:5173/", "width": 100, "height": 5000, "dpr": 10}})");
  picture::Rgba page{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 128)};
  const auto jpeg = picture::encode_jpeg(page, 80);
  ASSERT_TRUE(jpeg.ok());
  a.h->deliver(msg::PreviewPageScreenshot(Result<PageShot>(PageShot{std::make_shared<const std::string>(*jpeg), "Shop", 390.4, 843.6})));
  auto meta = a.read("frame.json");
  EXPECT_EQ(meta["source"], "cdp");
  EXPECT_EQ(meta["label"], "Shop");
  EXPECT_EQ(meta["client"], json({{"h", 844}, {"scale", 1.0}, {"w", 390}}));
  EXPECT_EQ(vektest::read_text(a.dir / "frame.jpg"), *jpeg) << "the page's JPEG goes out as it came";
  EXPECT_EQ(a.pv().exchange->frame_source_width, 390u);

  picture::Rgba rendered{240, 640, std::vector<std::uint8_t>(240 * 640 * 4, 200)};
  const auto png = picture::encode_png(rendered, true);
  ASSERT_TRUE(png.ok());
  a.h->deliver(msg::PreviewViewportCaptured(Result<ViewportShot>(ViewportShot{std::make_shared<const std::string>(*png), 240, 640})));
  meta = a.read("frame.json");
  EXPECT_EQ(meta["label"], "Viewport 240×3840");
  EXPECT_EQ(meta["source"], "window");
  EXPECT_EQ(meta["frame"], json({{"h", 640}, {"w", 240}}));

  a.h->deliver(msg::PreviewViewportCaptured(Result<ViewportShot>(err("run chrome headless: timed out after 20 s"))));
  EXPECT_EQ(a.pv().exchange->last_error, "run chrome headless: timed out after 20 s");
  EXPECT_EQ(a.read("frame.json"), meta);
}

// Whatever answers on a usual DevTools port (here a real browser, which could as well be anyone's
// program showing a sign-in page) is found by probing, and yet the phone sees the program's own
// window and its typing never reaches that page.
TEST(PreviewFrames, ABrowserFoundByProbingNeverTakesTheProgramWindowsPlace) {
  testing::TempRoot browser_root;
  vektest::ChromiumPage page;
  page.start(browser_root.path());
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  PreviewApp a(R"({"enabled": true, "control": true})");
  toolkit::Screenshot shot;
  shot.width = 200;
  shot.height = 100;
  shot.scale = 1.0f;
  shot.rgba.assign(200 * 100 * 4, 255);
  a.h->runner.handle_answer = toolkit::NativeHandle{"xcb", 0x400001, 1.0f};
  a.h->runner.screenshot_answer = shot;
  a.h->deliver(msg::PreviewAutoConfigResult(PreviewAutoconfig{{}, page.base()}));
  ASSERT_EQ(a.pv().exchange->detected_cdp_endpoint, page.base());

  a.watch();
  a.tick();
  auto meta = a.read("frame.json");
  EXPECT_EQ(meta["label"], "VEKNative");
  EXPECT_FALSE(meta.contains("source")) << meta.dump();
  a.grant();
  a.batch("0000000000000001-a.json", R"([{"kind": "text", "text": "from the phone"}])");
  a.h->deliver(msg::PreviewInputTick());
  EXPECT_EQ(page.evaluate("document.getElementById('box').value"), "") << "nothing was typed into the probed page";
}

TEST(PreviewFrames, ADevToolsPageIsCapturedAndDrivenThroughTheBrowser) {
  testing::TempRoot browser_root;
  vektest::ChromiumPage page;
  page.start(browser_root.path());
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  PreviewApp a(json{{"enabled", true}, {"control", true}, {"cdp", page.base()}}.dump());
  a.watch();
  a.tick();
  ASSERT_EQ(a.pv().exchange->last_error, std::nullopt);
  const auto meta = a.read("frame.json");
  EXPECT_EQ(meta["source"], "cdp");
  EXPECT_EQ(meta["label"], "Input log");
  EXPECT_GT(meta["client"]["w"].get<int>(), 100);
  EXPECT_GT(a.frame().width, 100u);

  a.grant();
  a.batch("0000000000000001-a.json", R"([{"kind": "text", "text": "from the phone"}, {"kind": "key", "key": "Enter"}])");
  a.h->deliver(msg::PreviewInputTick());
  EXPECT_EQ(a.pv().exchange->last_error, std::nullopt);
  EXPECT_EQ(page.evaluate("document.getElementById('box').value"), "from the phone");
  EXPECT_EQ(page.log(), json::array({"key Enter false"}));
  EXPECT_TRUE(a.port->sink.calls.empty()) << "nothing went to the desktop";

  // Once the phone chose a window and sees it, its input goes to that window, not to the page.
  vektest::write_file(a.dir / "target-request.json", R"({"kind": "window", "id": 77})");
  a.next_frame();
  a.tick();
  ASSERT_EQ(a.read("frame.json")["source"], "window");
  a.batch("0000000000000002-b.json", R"([{"kind": "text", "text": "x"}])");
  a.h->deliver(msg::PreviewInputTick());
  EXPECT_EQ(a.port->sink.calls, (std::vector<std::string>{"raise 77", "raise 77", "type 0x78"}));
  EXPECT_EQ(page.evaluate("document.getElementById('box').value"), "from the phone");
}

TEST(PreviewInput, BatchesReachTheSourceOfTheLastFrameWhileControlIsHeld) {
  PreviewApp a(R"({"enabled": true, "control": true})");
  a.batch("0000000000000001-a.json", R"([{"kind": "pointer", "u": 0.5, "v": 0.5, "action": "down"}])");
  a.h->deliver(msg::PreviewInputTick());
  EXPECT_TRUE(a.port->sink.calls.empty()) << "nothing without a grant";
  EXPECT_TRUE(fs::exists(a.dir / "input" / "0000000000000001-a.json"));

  a.grant();
  // The program's own window before any frame: refused, the batch spent.
  a.h->deliver(msg::PreviewInputTick());
  EXPECT_EQ(a.pv().exchange->last_error, "no frame has been captured yet");
  EXPECT_TRUE(a.port->sink.calls.empty());
  EXPECT_FALSE(fs::exists(a.dir / "input" / "0000000000000001-a.json"));

  // After a frame of the chosen window the batch lands in its client area, raised first.
  vektest::write_file(a.dir / "target-request.json", R"({"kind": "window", "id": 77})");
  a.watch();
  a.tick();
  ASSERT_TRUE(a.pv().captured_window);
  a.batch("0000000000000002-b.json", R"([{"kind": "pointer", "u": 0.5, "v": 0.5, "action": "down"}, {"kind": "text", "text": "hi"}])");
  a.h->deliver(msg::PreviewInputTick());
  // Raised once for the check of its place and focus, then before each event.
  const std::vector<std::string> want = {"raise 77", "raise 77",  "move 200,175", "button 1 down",
                                         "raise 77", "type 0x68", "type 0x69"};
  EXPECT_EQ(a.port->sink.calls, want);

  // The program's own window after its frame: the rectangle at the window's origin.
  a.port->sink.calls.clear();
  a.pv().captured_window.reset();
  a.pv().exchange->frame_source_known = true;
  a.pv().exchange->frame_source_width = 400;
  a.pv().exchange->frame_source_height = 200;
  a.pv().exchange->frame_source_scale = 2.0f;
  a.pv().exchange->app_window_x = 10;
  a.pv().exchange->app_window_y = 20;
  a.batch("0000000000000003-c.json", R"([{"kind": "pointer", "u": 1, "v": 1, "action": "up"}, {"kind": "key", "key": "F5"}, {"kind": "text", "text": "x"}])");
  a.h->deliver(msg::PreviewInputTick());
  EXPECT_EQ(a.port->sink.calls, (std::vector<std::string>{"move 210,120", "button 1 up"}));
  EXPECT_EQ(a.pv().exchange->last_error, "unsupported key F5") << "the first failure ends the batch";
}

// The phone's batches are read and taken from the folder on the input's lane, not by the tick
// itself, one read at a time; what the read brought is replayed when it answers.
TEST(PreviewInput, TheBatchesAreReadOnTheirLaneNotByTheTick) {
  PreviewApp a(R"({"enabled": true, "control": true})");
  vektest::write_file(a.dir / "target-request.json", R"({"kind": "window", "id": 77})");
  a.watch();
  a.tick();
  ASSERT_TRUE(a.pv().captured_window);
  a.grant();
  a.port->sink.calls.clear();
  a.batch("0000000000000001-a.json", R"([{"kind": "text", "text": "hi"}])");
  const toolkit::Task read = a.h->dispatch(msg::PreviewInputTick());
  EXPECT_TRUE(fs::exists(a.dir / "input" / "0000000000000001-a.json")) << "the tick read the folder itself";
  EXPECT_TRUE(a.port->sink.calls.empty());
  EXPECT_TRUE(a.h->dispatch(msg::PreviewInputTick()).empty()) << "a second read while the first is under way";

  for (auto& answer : a.h->runner.run(read)) a.h->deliver(answer);
  EXPECT_FALSE(fs::exists(a.dir / "input" / "0000000000000001-a.json"));
  EXPECT_EQ(a.port->sink.calls, (std::vector<std::string>{"raise 77", "raise 77", "type 0x68", "type 0x69"}));
  EXPECT_FALSE(a.h->dispatch(msg::PreviewInputTick()).empty()) << "the next tick reads again";
}

TEST(PreviewInput, TheInputTimerRunsOnlyWhileThePhoneHoldsControl) {
  using std::chrono::milliseconds;
  PreviewApp a(R"({"enabled": true, "control": true})");
  a.tick();
  EXPECT_TRUE(testing::timers_of(a.h->app(), kind::PreviewTick).empty()) << "no phone: the exchange folder's writes wake the window";
  EXPECT_TRUE(testing::timers_of(a.h->app(), kind::PreviewInputTick).empty());
  a.grant();
  EXPECT_EQ(testing::timers_of(a.h->app(), kind::PreviewTick), std::vector<milliseconds>{milliseconds(200)});
  EXPECT_EQ(testing::timers_of(a.h->app(), kind::PreviewInputTick), std::vector<milliseconds>{milliseconds(33)});
  a.settings(R"({"enabled": true, "control": false})");
  a.tick();
  EXPECT_TRUE(testing::timers_of(a.h->app(), kind::PreviewInputTick).empty());
  a.settings(R"({"enabled": false})");
  a.tick();
  EXPECT_TRUE(testing::timers_of(a.h->app(), kind::PreviewTick).empty());
}

TEST(PreviewInput, SettingsTurnedOffWhileATickRunsStillWithdrawTheGrant) {
  // The pacing check reads the settings again late in the tick; no tick follows once the preview
  // is off, so that same tick must withdraw the grant.
  PreviewApp a(R"({"enabled": true, "control": true})");
  a.grant();
  a.h->clock->advance(std::chrono::seconds(1));
  a.port->while_listing = [&] { a.settings(R"({"enabled": false, "control": true})"); };
  a.tick();
  EXPECT_FALSE(fs::exists(a.dir / "control.json"));
  EXPECT_FALSE(a.pv().control_granted);
  EXPECT_TRUE(testing::timers_of(a.h->app(), kind::PreviewTick).empty());
}

// A LAN pairing service as the window holds it once it started; nothing else of it counts here.
class RunningPairing : public PairingService {
 public:
  PairingSnapshot snapshot() const override { return {}; }
  bool approve(const std::string&) override { return false; }
  bool deny(const std::string&) override { return false; }
};
class PairingWindowServices : public WindowServices {
 public:
  std::shared_ptr<PairingService> start_pairing(const PairingHost&, std::optional<std::uint16_t>) override {
    return std::make_shared<RunningPairing>();
  }
};

// No settings file, the pairing service running from the start: the preview is on at once, its
// tick runs, and a paired phone that watches gets the window list and a frame.
TEST(PreviewTick, APairedPhoneStartsThePreviewWithNoSettingsFile) {
  auto port = std::make_shared<ListingPreview>();
  auto o = testing::english();
  o.prepare_services = [port](testing::Harness& harness) {
    harness.preview = port;
    harness.window = std::make_shared<PairingWindowServices>();
  };
  testing::Harness h(o);
  const fs::path dir = h.root() / "pc-preview";
  ASSERT_FALSE(fs::exists(dir / "preview.json"));
  ASSERT_TRUE(h.app().relay.pairing_service);
  ASSERT_TRUE(h.app().preview.exchange_watch) << "the preview is on: its folder is watched";
  EXPECT_EQ(testing::timers_of(h.app(), kind::PreviewTick).size(), 1u) << "the first tick, due at once";
  vektest::write_file(dir / "target-request.json", R"({"kind": "window", "id": 77})");
  vektest::write_file(dir / "watch.json", "{}");
  h.deliver(msg::PreviewTick());
  EXPECT_NE(vektest::read_text(dir / "targets.json").find("Editor"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "frame.jpg"));
  EXPECT_EQ(testing::timers_of(h.app(), kind::PreviewTick), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200)})
      << "a watching phone is paced by the 200 ms tick";
}

// The exchange folder's source in the window's subscription, attached as the toolkit attaches it:
// true once its waker ran, within `limit`.
struct ExchangeSource {
  toolkit::Subscription::Recipe::Source source;
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);

  explicit ExchangeSource(const App& app) {
    const auto subscription = app.subscription();
    for (const auto& recipe : subscription.recipes())
      if (const auto* s = std::get_if<toolkit::Subscription::Recipe::Source>(&recipe->what); s && s->id.starts_with("preview-exchange"))
        source = *s;
    if (source.attach) source.attach([wakes = wakes] { ++*wakes; });
  }
  ~ExchangeSource() {
    if (source.detach) source.detach();
  }
  bool woken(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (wakes->load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return wakes->exchange(0) > 0;
  }
};

// No phone watching: the preview's tick polls nothing (no 200 ms timer, no deadline), and each of
// the phone's requests, written as the plugin writes it, wakes the window through the exchange
// folder's channel; the tick that wake brings answers the request.
TEST(PreviewTick, APhonesRequestWakesTheWindowWithoutAPolledTick) {
  PreviewApp a(R"({"enabled": true})", std::string("launch-tok-9"));
  a.tick();
  ASSERT_TRUE(testing::timers_of(a.h->app(), kind::PreviewTick).empty());
  ExchangeSource exchange(a.h->app());
  ASSERT_TRUE(exchange.source.drain) << "the exchange folder is watched while the preview is on";
  const auto answer = [&] {
    const auto messages = exchange.source.drain();
    EXPECT_EQ(messages.size(), 1u) << "one tick for what the wake found";
    for (const auto& m : messages) a.h->deliver(*m.get<Message>());
  };
  struct Case {
    const char* request;
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      {"target-request.json", R"({"kind": "window", "id": 77})", "target.json"},
      {"web-request.json", "{}", "web-ticket.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // The plugin writes whole files through a rename.
    vektest::write_file(a.dir / (std::string(c.request) + ".tmp"), c.body);
    fs::rename(a.dir / (std::string(c.request) + ".tmp"), a.dir / c.request);
    ASSERT_TRUE(exchange.woken());
    answer();
    EXPECT_TRUE(fs::exists(a.dir / c.answer));
    EXPECT_FALSE(fs::exists(a.dir / c.request));
  }
  EXPECT_EQ(a.read("target.json")["id"], 77);
  EXPECT_EQ(a.read("web-ticket.json")["token"], "launch-tok-9");
  // The ticket's end is a deadline of its own, so the token leaves the disk without a poll.
  const auto due = testing::timers_of(a.h->app(), kind::PreviewTick);
  EXPECT_EQ(due, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(120000)});
  // What the window writes itself wakes nothing; a phone that starts watching does, and from then on
  // the tick paces the frames.
  (void)exchange.woken(std::chrono::milliseconds(200));
  vektest::write_file(a.dir / "targets.json", "{}");
  EXPECT_FALSE(exchange.woken(std::chrono::milliseconds(300)));
  a.watch();
  ASSERT_TRUE(exchange.woken());
}

}  // namespace
}  // namespace veknative::app
