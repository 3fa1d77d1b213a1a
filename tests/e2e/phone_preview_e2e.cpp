// The phone preview as a desktop launcher starts the program: `veknative --url … --session …` with
// nothing in its environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders, against the fake
// Host, with a `preview.json` that turns the preview and remote control on. The walk plays the
// Host's phone-preview plugin in the exchange folder: it asks for frames through `watch.json` and
// reads back `frame.jpg`, which must show what the X server shows of the window; it asks for
// control, drops an input batch of text and Enter into `input`, and the fake Host must receive
// that text as the session's prompt; then it turns the preview off, and the grant is withdrawn
// and no further frame is written.
//
//   e2e_walks phone_preview <fake_host program> <screenshot folder>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "picture/picture.hpp"
#include "platform/screen.hpp"
#include "test_paths.hpp"

namespace phone_preview_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using veknative::e2e::has_request;
using veknative::e2e::wait_for;

constexpr const char* kTyped = "sent from the phone";

int fail(const std::string& what) { return veknative::e2e::fail("phone_preview", what); }


// Writes a file of the exchange folder the way the plugin does: under a name the program skips,
// then renamed into place.
void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  const fs::path part = file.string() + ".part";
  std::ofstream(part, std::ios::binary) << text;
  fs::rename(part, file);
}

// The file's JSON object; an empty object when it is missing or holds none.
json read_json(const fs::path& p) {
  json j = json::parse(veknative::e2e::read_text_or_empty(p), nullptr, false);
  return j.is_object() ? j : json::object();
}

std::uint64_t frame_seq(const fs::path& dir) {
  const auto meta = read_json(dir / "frame.json");
  return meta.contains("seq") && meta["seq"].is_number_unsigned() ? meta["seq"].get<std::uint64_t>() : 0;
}

// The mean difference per channel between the frame and the window's own pixels, sampled on a
// grid of the frame (the frame may be scaled down from the window).
double mean_difference(const veknative::picture::Rgba& frame, const veknative::platform::Pixels& window) {
  double total = 0;
  int samples = 0;
  for (std::uint32_t fy = 4; fy < frame.height; fy += 16)
    for (std::uint32_t fx = 4; fx < frame.width; fx += 16) {
      const auto wx = static_cast<std::uint32_t>(static_cast<double>(fx) * window.width / frame.width);
      const auto wy = static_cast<std::uint32_t>(static_cast<double>(fy) * window.height / frame.height);
      const auto fi = (static_cast<std::size_t>(fy) * frame.width + fx) * 4;
      const auto wi = (static_cast<std::size_t>(wy) * window.width + wx) * 4;
      for (int c = 0; c < 3; ++c) total += std::abs(int(frame.pixels[fi + c]) - int(window.rgba[wi + c]));
      samples += 3;
    }
  return samples ? total / samples : 255;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks phone_preview <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  fs::create_directories(shots);
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  veknative::e2e::LauncherHome home{veknative::e2e::walk_root("phone-preview")};
  home.create();
  const fs::path dir = home.config() / "veknative" / "pc-preview";
  put(dir / "preview.json", R"({"enabled": true, "control": true, "fps": 5})");
  std::ofstream(home.root / "script.json") << veknative::e2e::one_session_script("Phone").dump();

  veknative::e2e::FakeHostProcess host;
  const fs::path log = home.root / "requests.jsonl";
  if (!veknative::e2e::start_fake_host(fake_program, home.root / "script.json", "--request-log", log, host))
    return fail("the fake Host did not start");
  veknative::e2e::LaunchedWindow window;
  window.pid = veknative::e2e::spawn_with_env({vektest::veknative_bin(), "--url", host.url, "--session", "s-main"},
                                              home.environment("C.UTF-8"), home.root / "window.log");
  auto window_says = [&] { return veknative::e2e::read_text_or_empty(home.root / "window.log").substr(0, 2000); };
  if (!wait_for([&] { return has_request(log, "/api/session/list"); }, 60s))
    return fail("the launched window never reached the Host; it said: " + window_says());

  // The phone watches: the plugin rewrites watch.json while it wants frames.
  std::atomic<bool> watching{true};
  std::thread plugin([&] {
    while (watching) {
      put(dir / "watch.json", "{}");
      std::this_thread::sleep_for(500ms);
    }
  });
  struct Join {
    std::atomic<bool>& flag;
    std::thread& t;
    ~Join() {
      flag = false;
      if (t.joinable()) t.join();
    }
  } join{watching, plugin};

  if (!wait_for([&] { return frame_seq(dir) >= 2; }, 30s)) return fail("no frames were written; the window said: " + window_says());
  const auto meta = read_json(dir / "frame.json");
  if (meta.value("label", "") != "VEKNative" || meta.contains("source"))
    return fail("the frame is not the program's own window: " + meta.dump());
  struct stat folder {};
  if (::stat(dir.c_str(), &folder) != 0 || (folder.st_mode & 0777) != 0700) return fail("the exchange folder is not 0700");

  // The frame against the X server's picture of the window.
  auto screen = veknative::platform::Screen::open();
  if (!screen) return fail("cannot open the display: " + screen.error());
  auto listed = (*screen)->list_windows();
  if (!listed) return fail("cannot list the windows: " + listed.error());
  std::optional<veknative::platform::ScreenWindow> ours;
  for (const auto& w : *listed)
    if (w.pid == static_cast<std::uint32_t>(window.pid) && w.width >= 200) ours = w;
  if (!ours) return fail("the program's window is not listed with its pid");
  // A fresh frame against a fresh capture, until the window has settled (its session drawn).
  double diff = 255;
  std::string jpeg;
  std::optional<veknative::picture::Rgba> frame;
  std::uint32_t window_width = 0;
  for (int attempt = 0; attempt < 8 && diff > 12; ++attempt) {
    std::this_thread::sleep_for(500ms);
    const auto seq = frame_seq(dir);
    if (!wait_for([&] { return frame_seq(dir) > seq; }, 10s)) return fail("the frames stopped");
    auto pixels = (*screen)->capture_window(ours->id);
    if (!pixels) return fail("cannot capture the window: " + pixels.error());
    jpeg = veknative::e2e::read_text_or_empty(dir / "frame.jpg");
    auto decoded = veknative::picture::decode_picture(jpeg);
    if (!decoded) return fail("frame.jpg does not decode: " + decoded.error());
    frame = std::move(*decoded);
    window_width = pixels->first.width;
    diff = mean_difference(*frame, pixels->first);
  }
  std::ofstream(shots / "phone_preview_frame.jpg", std::ios::binary) << jpeg;
  const double expected_width = std::min<double>(1280, window_width);
  if (std::abs(double(frame->width) - expected_width) > 1) return fail("the frame is " + std::to_string(frame->width) + " wide");
  if (diff > 12) return fail("the frame differs from the window by " + std::to_string(diff) + " per channel");

  // Control: asked for, granted for 300 s by the `control` setting.
  put(dir / "control-request.json", "{}");
  if (!wait_for([&] { return read_json(dir / "control.json").value("granted", false); }, 10s)) return fail("control was not granted");
  const auto grant = read_json(dir / "control.json");
  if (grant["expiresAt"].get<std::uint64_t>() - grant["since"].get<std::uint64_t>() != 300000) return fail("the grant is not 300 s");

  // The phone's gestures: the pointer over the window's middle, the text, Enter.
  const json events = json::array({{{"kind", "pointer"}, {"u", 0.5}, {"v", 0.5}, {"action", "move"}},
                                    {{"kind", "text"}, {"text", kTyped}},
                                    {{"kind", "key"}, {"key", "Enter"}}});
  put(dir / "input" / "0000000000000001-phone.json", json{{"events", events}}.dump());
  if (!wait_for([&] { return has_request(log, "/api/session/prompt", kTyped); }, 20s))
    return fail("the phone's text did not reach the composer and the Host as a prompt; last error in the window log: " + window_says());
  if (fs::exists(dir / "input" / "0000000000000001-phone.json")) return fail("the batch was not taken");

  // Preview off: the grant goes, and no further frame comes however long the phone watches.
  put(dir / "preview.json", R"({"enabled": false, "control": true})");
  if (!wait_for([&] { return !fs::exists(dir / "control.json"); }, 10s)) return fail("the grant stayed after the preview went off");
  std::this_thread::sleep_for(1s);  // a capture started before may still write its frame
  const auto last = frame_seq(dir);
  std::this_thread::sleep_for(2s);
  if (frame_seq(dir) != last) return fail("frames were still written with the preview off");

  std::error_code ec;
  fs::remove_all(home.root, ec);
  std::cout << "phone_preview e2e: started as a launcher does, frames of the window (mean difference " << diff
            << " per channel), control granted for 300 s, the phone's text sent as the prompt, preview off withdrew the grant\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("phone_preview", run);

}  // namespace phone_preview_walk
