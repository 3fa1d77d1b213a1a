// The request and answer files of the exchange folder.
#include "phone_preview/requests.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/strict_json.hpp"
#include "phone_preview/files.hpp"

namespace veknative::phone_preview {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool differs(const std::optional<SelectedTarget>& current, const SelectedTarget& request) {
  if (!current) return true;
  return !(*current == request);
}

// A JSON integer at least 0, else none.
std::optional<std::uint64_t> whole(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<nlohmann::json> read_json(const fs::path& path) {
  auto text = base::read_file(path);
  if (!text) return std::nullopt;
  auto doc = base::parse_json_strict(*text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace

std::optional<SelectedTarget> take_target_request(PreviewState& state) {
  auto request = read_target_file(state.dir / "target-request.json");
  if (!request || !differs(state.selected, *request)) return std::nullopt;
  state.selected = *request;
  return request;
}

Status write_target_choice(const PreviewState& state, const SelectedTarget& chosen) {
  const auto request_path = state.dir / "target-request.json";
  Status written = write_file_replace(state.dir / "target.json", target_file_json(chosen));
  // A request that names another choice came after this one and waits for the next tick.
  if (const auto request = read_target_file(request_path); request && *request == chosen) remove_quietly(request_path);
  return written;
}

bool apply_target_request(PreviewState& state) {
  const auto chosen = take_target_request(state);
  if (!chosen) return false;
  (void)write_target_choice(state, *chosen);
  return true;
}

bool control_allowed(const PreviewState& state) { return phone_preview_on(state) && state.config.control; }

bool control_request_pending(const PreviewState& state, WallTime wall_now) {
  return fresh(state.dir / "control-request.json", wall_now, 60000ms, false);
}

Status write_control_grant(const PreviewState& state, std::uint64_t now_ms, std::chrono::milliseconds lifetime) {
  if (auto made = create_exchange_dir(state.dir); !made) return made;
  const nlohmann::json grant{
      {"expiresAt", now_ms + static_cast<std::uint64_t>(lifetime.count())}, {"granted", true}, {"since", now_ms}};
  if (auto written = write_file_replace(state.dir / "control.json", grant.dump()); !written) return written;
  remove_quietly(state.dir / "control-request.json");
  return {};
}

bool control_grant_state(const PreviewState& state, std::uint64_t now_ms) {
  auto doc = read_json(state.dir / "control.json");
  if (!doc || !doc->is_object()) return false;
  auto granted = doc->find("granted");
  if (granted == doc->end() || !granted->is_boolean() || !granted->get<bool>()) return false;
  auto expires = doc->find("expiresAt");
  if (expires == doc->end()) return false;
  auto at = whole(*expires);
  return at && *at > now_ms;
}

void revoke_control(const PreviewState& state) {
  remove_quietly(state.dir / "control.json");
  remove_quietly(state.dir / "control-request.json");
  std::error_code ec;
  fs::remove_all(state.dir / "input", ec);
}

bool remote_control_active(const PreviewState& state, std::uint64_t now_ms) {
  return control_allowed(state) && control_grant_state(state, now_ms);
}

bool web_request_pending(const PreviewState& state, WallTime wall_now) {
  return fresh(state.dir / "web-request.json", wall_now, 60000ms, false);
}

Status write_web_ticket(const PreviewState& state, const std::optional<std::string>& launch_token, std::uint64_t now_ms,
                        std::chrono::milliseconds lifetime) {
  if (auto made = create_exchange_dir(state.dir); !made) return made;
  nlohmann::json ticket;
  if (launch_token) {
    ticket = {{"token", *launch_token}, {"expiresAt", now_ms + static_cast<std::uint64_t>(lifetime.count())}};
  } else {
    ticket = {{"error", "no_launch_token"}, {"message", "this Host connection is not launch-token authenticated"}};
  }
  std::string text;
  try {
    text = ticket.dump();
  } catch (const nlohmann::json::exception& e) {
    return err(fmt::format("serialize web ticket: {}", e.what()));
  }
  if (auto written = write_file_replace(state.dir / "web-ticket.json", text); !written) return written;
  remove_quietly(state.dir / "web-request.json");
  return {};
}

bool expire_web_ticket(const PreviewState& state, std::uint64_t now_ms) {
  const auto path = state.dir / "web-ticket.json";
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  auto doc = read_json(path);
  if (doc && doc->is_object()) {
    if (doc->contains("error") && !doc->contains("token")) return false;  // a refusal holds no secret
    if (auto it = doc->find("expiresAt"); it != doc->end())
      if (auto at = whole(*it); at && *at > now_ms) return false;
  }
  remove_quietly(path);
  return true;
}

std::optional<std::uint64_t> web_ticket_expiry(const PreviewState& state) {
  auto doc = read_json(state.dir / "web-ticket.json");
  if (!doc || !doc->is_object() || !doc->contains("token")) return std::nullopt;
  if (auto it = doc->find("expiresAt"); it != doc->end()) return whole(*it);
  return std::nullopt;
}

namespace {

// One batch file's bytes, read through one descriptor: none for what is no regular file (a
// FIFO never blocks the drain) or is far larger than a batch of 64 small events can be.
std::optional<std::string> read_batch_file(const fs::path& path) {
  constexpr off_t kMaxBatchBytes = 4 << 20;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxBatchBytes) {
    text.emplace(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text->size()) {
      const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text->resize(got);
  }
  ::close(fd);
  return text;
}

}  // namespace

std::vector<InputEvent> read_input_events(const PreviewState& state) { return read_input_events_in(state.dir); }

std::vector<InputEvent> read_input_events_in(const fs::path& dir) {
  std::vector<InputEvent> out;
  std::error_code ec;
  fs::directory_iterator it(dir / "input", ec);
  if (ec) return out;
  std::vector<std::string> names;
  for (const auto& entry : it) {
    auto name = entry.path().filename().string();
    if (name.size() > 5 && name.ends_with(".json")) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxBatchFiles) names.resize(kMaxBatchFiles);
  for (const auto& name : names) {
    const auto path = dir / "input" / name;
    if (auto text = read_batch_file(path)) {
      auto events = read_input_batch(*text);
      std::move(events.begin(), events.end(), std::back_inserter(out));
    }
    ::unlink(path.c_str());
  }
  return out;
}

Result<InputRect> app_input_rect(const PreviewState& state) {
  if (!state.frame_source_known) return err("no frame has been captured yet");
  const float scale = state.frame_source_scale > 0 ? state.frame_source_scale : 1.0f;
  return InputRect{state.app_window_x, state.app_window_y, static_cast<float>(state.frame_source_width) / scale,
                   static_cast<float>(state.frame_source_height) / scale};
}

}  // namespace veknative::phone_preview
