#include "collab/owner/audit.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/digest.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/clock.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::array<std::string_view, kAuditKindCount> kKindTexts = {
    "space_start",          "space_stop",        "space_restore",  "link_create",        "link_revoke",
    "guest_join",           "guest_leave",       "guest_kick",     "passcode_failed",    "prompt_submitted",
    "action_used",          "file_read",         "diff_view",      "terminal_open",      "cancel",
    "approval_auto_denied", "question_answered", "tier_change",    "role_change",        "merge_completed",
    "merge_conflict",       "denied_request",    "image_rejected", "precheck_confirmed", "precheck_discarded"};

// A record nests no deeper than this; a deeper line cannot be one of ours (and is never dumped,
// which recurses).
constexpr int kMaxDepth = 32;

int nesting_depth(std::string_view s) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

// The lines of a text: a line feed ends a line, a carriage return before it goes, and a final
// line feed makes no empty last line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(++number, line)) return;
    start = end + 1;
  }
}

std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes || !base::utf8_valid(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

json event_object(const AuditEvent& e) {
  json o = json::object();
  o["timeMs"] = e.time_ms;
  o["kind"] = std::string(audit_kind_text(e.kind));
  const auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) o[key] = *v;
  };
  put("space", e.space);
  put("guest", e.guest);
  put("client", e.client);
  put("clientKind", e.client_kind);
  put("detail", e.detail);
  return o;
}

// An advisory lock on "<file>.lock", held for one append so that two processes never interleave
// their rotation and chain. Without the lock file the append goes on under the process's own lock.
class FileLock {
 public:
  explicit FileLock(const fs::path& file) {
    fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

std::optional<std::uint64_t> size_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

std::string_view audit_kind_text(AuditKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

std::optional<AuditKind> audit_kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kKindTexts.size(); ++i)
    if (kKindTexts[i] == text) return static_cast<AuditKind>(i);
  return std::nullopt;
}

AuditEvent AuditEvent::with_space(std::string_view v) && {
  space = std::string(v);
  return std::move(*this);
}
AuditEvent AuditEvent::with_guest(std::string_view v) && {
  guest = std::string(v);
  return std::move(*this);
}
AuditEvent AuditEvent::with_client(std::string_view v) && {
  client = std::string(v);
  return std::move(*this);
}
AuditEvent AuditEvent::with_detail(std::string_view v) && {
  detail = std::string(v);
  return std::move(*this);
}
AuditEvent AuditEvent::with_client_kind(std::string_view v) && {
  const std::string_view t = base::trim_unicode(v);
  if (!t.empty()) client_kind = std::string(base::utf8_prefix(t, 64));
  return std::move(*this);
}

AuditEvent audit_event_new(AuditKind kind) {
  AuditEvent e;
  e.kind = kind;
  e.time_ms = base::unix_ms_now();
  return e;
}

std::string audit_canonical(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string audit_record_hash(std::string_view bytes) { return base::sha256_hex(bytes); }

fs::path audit_rotated_path(const fs::path& path) {
  const std::string stem = path.has_filename() ? path.stem().string() : "collab-audit";
  return path.parent_path() / (stem + ".1.jsonl");
}

std::optional<std::string> read_last_audit_hash(const fs::path& path) {
  const auto text = read_text(path);
  if (!text) return std::nullopt;
  // Walk the lines from the last one back.
  std::string_view rest = *text;
  if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  while (true) {
    const std::size_t nl = rest.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const json v = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (v.is_object()) {
      auto it = v.find("hash");
      if (it != v.end() && it->is_string()) return it->get<std::string>();
    }
    if (nl == std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, nl);
  }
}

struct AuditTrail::Impl {
  fs::path path, rotated;
  std::uint64_t max_bytes;
  std::mutex write_lock, chain_lock;
  std::string head;                   // empty: not loaded
  std::optional<std::uint64_t> size;  // the file's size after this handle's last write
};

AuditTrail::AuditTrail(fs::path path, std::uint64_t max_bytes) : impl_(std::make_unique<Impl>()) {
  impl_->rotated = audit_rotated_path(path);
  impl_->path = std::move(path);
  impl_->max_bytes = max_bytes < 65536 ? 65536 : max_bytes;
}
AuditTrail::~AuditTrail() = default;
const fs::path& AuditTrail::path() const { return impl_->path; }
std::uint64_t AuditTrail::max_bytes() const { return impl_->max_bytes; }

std::unique_ptr<AuditTrail> open_audit_trail(const fs::path& path, std::uint64_t max_bytes) {
  return std::make_unique<AuditTrail>(path, max_bytes);
}

Status append_audit_event(AuditTrail& trail, const AuditEvent& event) { return trail.append(event); }

Status AuditTrail::append(const AuditEvent& event) {
  auto& s = *impl_;
  std::lock_guard write(s.write_lock);
  json record = event_object(event);
  const fs::path dir = s.path.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return err(fmt::format("create {}: {}", dir.string(), ec.message()));
  }
  FileLock across_processes(s.path);
  const std::optional<std::uint64_t> size = size_of(s.path);
  std::string line, hash;
  {
    std::lock_guard chain(s.chain_lock);
    // Another writer changed the file since this handle's last line: its head is stale.
    if (!s.head.empty() && size != s.size) s.head.clear();
    if (s.head.empty()) {
      auto found = read_last_audit_hash(s.path);
      if (!found) found = read_last_audit_hash(s.rotated);
      if (found) s.head = std::move(*found);
    }
    record["prev"] = s.head;
    hash = audit_record_hash(audit_canonical(record));
    record["hash"] = hash;
    line = audit_canonical(record);
  }
  line += '\n';
  std::uint64_t after = line.size();
  if (size) {
    const std::uint64_t sum = *size > UINT64_MAX - line.size() ? UINT64_MAX : *size + line.size();
    if (sum > s.max_bytes) {
      std::error_code ec;
      fs::remove(s.rotated, ec);
      if (::rename(s.path.c_str(), s.rotated.c_str()) != 0 && errno != ENOENT)
        return err(fmt::format("rename {} to {}: {}", s.path.string(), s.rotated.string(), errno_text(errno)));
    } else {
      after = sum;
    }
  }
  const int fd = ::open(s.path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return err(fmt::format("open {}: {}", s.path.string(), errno_text(errno)));
  // A line torn by a crash ends without its line feed: the new record starts on a line of its own.
  if (struct stat st{}; ::fstat(fd, &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
      line.insert(line.begin(), '\n');
      after = static_cast<std::uint64_t>(st.st_size) + line.size();
    }
  }
  const ssize_t n = ::write(fd, line.data(), line.size());
  const int write_errno = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size()))
    return err(fmt::format("write {}: {}", s.path.string(), n < 0 ? errno_text(write_errno) : "short write"));
  std::lock_guard chain(s.chain_lock);
  s.head = std::move(hash);
  s.size = after;
  return {};
}

Result<std::uint64_t> export_verified_audit(const AuditTrail& trail, const fs::path& destination) {
  std::string output;
  std::uint64_t count = 0;
  for (const fs::path& file : {audit_rotated_path(trail.path()), trail.path()}) {
    std::error_code ec;
    if (!fs::exists(file, ec)) continue;
    const std::string bytes = VEK_TRY(base::read_file(file));
    if (!base::utf8_valid(bytes)) return err(fmt::format("read {}: stream did not contain valid UTF-8", file.string()));
    std::optional<std::string> expected;
    std::string fault;
    for_each_line(bytes, [&](std::size_t number, std::string_view line) {
      if (base::trim_unicode(line).empty()) return true;
      json v = json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (v.is_discarded()) {
        try {
          const json again = json::parse(line);
          (void)again;
        } catch (const std::exception& e) {
          fault = fmt::format("audit line {} is not JSON: {}", number, e.what());
        }
        return false;
      }
      auto h = v.is_object() ? v.find("hash") : v.end();
      if (!v.is_object() || h == v.end() || !h->is_string()) {
        fault = fmt::format("audit line {} has no hash", number);
        return false;
      }
      const std::string stored = h->get<std::string>();
      auto p = v.find("prev");
      const std::string prev = p != v.end() && p->is_string() ? p->get<std::string>() : std::string();
      if (expected && prev != *expected) {
        fault = fmt::format("audit line {} does not follow the previous hash", number);
        return false;
      }
      v.erase("hash");
      if (nesting_depth(line) > kMaxDepth || audit_record_hash(audit_canonical(v)) != stored) {
        fault = fmt::format("audit line {} was modified", number);
        return false;
      }
      expected = stored;
      ++count;
      return true;
    });
    if (!fault.empty()) return err(std::move(fault));
    const bool ends_line = !bytes.empty() && bytes.back() == '\n';
    output.append(bytes);
    if (!ends_line) output += '\n';
  }
  const fs::path dir = destination.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return err(fmt::format("create {}: {}", dir.string(), ec.message()));
  }
  VEK_TRY(base::atomic_write_file(destination, output, 0600));
  return count;
}

}  // namespace veknative::collab
