// The headless viewport render.
#include "phone_preview/viewport.hpp"

#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/atomic_file.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "phone_preview/files.hpp"

namespace veknative::phone_preview {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A private folder of its own under the system's temporary folder, removed with what it holds.
class PrivateTemp {
 public:
  PrivateTemp() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "vek-viewport-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir_ = pattern;  // mkdtemp makes it 0700
  }
  ~PrivateTemp() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

}  // namespace

Result<fs::path> find_browser() {
  if (const char* env = std::getenv("VEK_CHROME")) {
    const auto t = base::trim_unicode(env);
    if (!t.empty() && regular_file(fs::path(std::string(t)))) return fs::path(std::string(t));
  }
  for (const char* p : {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                        "/Applications/Chromium.app/Contents/MacOS/Chromium",
                        "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge"})
    if (regular_file(p)) return fs::path(p);
  if (const char* path = std::getenv("PATH")) {
    const std::string_view list(path);
    for (const char* name :
         {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "msedge", "microsoft-edge"}) {
      std::size_t start = 0;
      while (start <= list.size()) {
        const auto end = std::min(list.find(':', start), list.size());
        const auto dir = list.substr(start, end - start);
        if (!dir.empty() && regular_file(fs::path(std::string(dir)) / name)) return fs::path(std::string(dir)) / name;
        start = end + 1;
      }
    }
  }
  return err("no Chrome/Chromium found for viewport preview; set VEK_CHROME");
}

std::string dpr_text(double dpr) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, dpr, std::chars_format::fixed);
  std::string text(buf, r.ptr);
  // The shortest fixed form that reads back the same already has no trailing zeros.
  return text;
}

Result<ViewportPng> capture_viewport_png(const ViewportConfig& viewport, std::chrono::milliseconds limit) {
  const auto v = clamp_viewport(viewport);
  const fs::path browser = VEK_TRY(find_browser());
  PrivateTemp temp;
  if (temp.dir().empty()) return err(fmt::format("run chrome headless: {}", std::strerror(errno)));
  const fs::path shot =
      temp.dir() / fmt::format("vek-viewport-{}-{}.png", ::getpid(), base::unix_ms(std::chrono::system_clock::now()));
  base::ProcessSpec spec;
  spec.program = browser;
  spec.args = {"--headless=new",
               "--disable-gpu",
               "--hide-scrollbars",
               "--no-first-run",
               "--disable-extensions",
               "--virtual-time-budget=3000",
               fmt::format("--window-size={},{}", v.width, v.height),
               "--force-device-scale-factor=" + dpr_text(v.dpr),
               "--screenshot=" + shot.string(),
               viewport.url};
  spec.out = base::Stdio::Pipe;
  spec.err = base::Stdio::Pipe;
  auto ran = base::run_process(spec, limit);
  if (!ran) return err(fmt::format("run chrome headless: {}", std::strerror(ran.error())));
  if (ran->timed_out) return err(fmt::format("chrome headless did not finish within {} s", limit.count() / 1000));
  const int code = base::exit_code_of(ran->status);
  if (code != 0) {
    const auto u = static_cast<std::uint32_t>(code);
    return err(fmt::format("chrome headless exited with exit code: {}",
                           (u & 0x80000000u) ? fmt::format("{:#x}", u) : std::to_string(code)));
  }
  auto bytes = base::read_file(shot);
  if (!bytes) return err(fmt::format("read viewport png: {}", bytes.error()));
  if (bytes->empty()) return err("viewport screenshot is empty");
  return ViewportPng{std::move(*bytes), static_cast<double>(v.width), static_cast<double>(v.height)};
}

}  // namespace veknative::phone_preview
