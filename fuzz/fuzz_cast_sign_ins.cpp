// The bodies a device sends to open a sign-in and the owner's approval of a user code, through
// their readers and the sign-in store on a file of the target's own: whatever the bytes, a body
// is read or refused with a message, a sign-in keeps its name and platform within their length,
// the file never holds more sign-ins than its bound, the codes of the live ones never repeat, and
// an approval either pairs a device or fails with one of the store's words.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "cast/login.hpp"
#include "cast/store_file.hpp"

namespace {

namespace cast = veknative::cast;

// The sign-in file, in a folder made once for the run and removed when it ends.
struct RunFolder {
  std::filesystem::path dir;
  RunFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vek-fuzz-signin-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir = tmpl;
    if (dir.empty()) std::abort();
  }
  ~RunFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
};

const std::filesystem::path& devices() {
  static const RunFolder folder;
  static const std::filesystem::path path = folder.dir / "devices.json";
  return path;
}

void check_file() {
  auto file = cast::load_login_file(devices());
  if (!file) std::abort();
  if (file->pending.size() > cast::kMaxLogins) std::abort();
  std::set<std::string> live;
  const auto now = cast::now_secs();
  for (const auto& p : file->pending) {
    if (veknative::base::utf8_count(p.name) > cast::kDeviceTextChars ||
        veknative::base::utf8_count(p.platform) > cast::kDeviceTextChars)
      std::abort();
    bool is_live =
        (p.state == cast::LoginState::Pending || p.state == cast::LoginState::Approved) && now < p.expires_at;
    if (is_live && !live.insert(p.user_code).second) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto open = cast::read_open_qr_body(body)) {
    auto qr = cast::login_device_qr(devices(), open->name, open->platform);
    if (qr) {
      if (qr->user_code.size() != 6 || qr->device_code.size() != 32) std::abort();
    } else if (qr.error().message != "too many sign-ins") {
      std::abort();
    }
  } else if (open.error().empty()) {
    std::abort();
  }
  if (auto approve = cast::read_approve_body(body)) {
    auto device = cast::approve_device_login(devices(), approve->user_code);
    if (!device) {
      static const std::set<std::string> kWords = {"unknown code", "code expired", "too many attempts"};
      if (!kWords.count(device.error().message)) std::abort();
    } else if (device->token.size() != 32) {
      std::abort();
    }
  } else if (approve.error().empty()) {
    std::abort();
  }
  check_file();
  return 0;
}
