#include "cast/login.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {
constexpr std::array<std::string_view, 4> kLoginStateWords = {"pending", "approved", "denied", "expired"};

Result<PairedDevice, std::string> read_paired_device(const Json& v) {
  FieldReader r(v, "PairedDevice");
  PairedDevice d{r.text("id"), r.text("name"), r.text("platform"), r.text("token"), r.u64("approvedAt")};
  VEK_TRY(r.finish());
  return d;
}

Result<PendingLogin, std::string> read_pending_login(const Json& v) {
  FieldReader r(v, "PendingLogin");
  PendingLogin p;
  p.device_code = r.text("deviceCode");
  p.user_code = r.text("userCode");
  p.name = r.text("name");
  p.platform = r.text("platform");
  p.state = static_cast<LoginState>(r.word("state", kLoginStateWords));
  p.attempts = r.u8("attempts");
  p.created_at = r.u64("createdAt");
  p.expires_at = r.u64("expiresAt");
  if (const Json* dev = r.opt_object("device")) {
    auto d = read_paired_device(*dev);
    if (!d)
      r.fail(d.error() + " in `device`");
    else
      p.device = std::move(d).value();
  }
  VEK_TRY(r.finish());
  return p;
}

OrderedJson paired_device_json(const PairedDevice& d) {
  OrderedJson o = OrderedJson::object();
  o["id"] = d.id;
  o["name"] = d.name;
  o["platform"] = d.platform;
  o["token"] = d.token;
  o["approvedAt"] = d.approved_at;
  return o;
}

OrderedJson login_file_json(const LoginFile& f) {
  OrderedJson o = OrderedJson::object();
  o["version"] = f.version;
  o["pending"] = OrderedJson::array();
  for (const auto& p : f.pending) {
    OrderedJson j = OrderedJson::object();
    j["deviceCode"] = p.device_code;
    j["userCode"] = p.user_code;
    j["name"] = p.name;
    j["platform"] = p.platform;
    j["state"] = kLoginStateWords[static_cast<std::size_t>(p.state)];
    j["attempts"] = p.attempts;
    j["createdAt"] = p.created_at;
    j["expiresAt"] = p.expires_at;
    if (p.device) j["device"] = paired_device_json(*p.device);
    o["pending"].push_back(std::move(j));
  }
  o["devices"] = OrderedJson::array();
  for (const auto& d : f.devices) o["devices"].push_back(paired_device_json(d));
  return o;
}

bool sweep_logins(LoginFile& f, std::uint64_t now) {
  bool changed = false;
  for (auto& p : f.pending) {
    if (p.state == LoginState::Pending && p.expires_at <= now) {
      p.state = LoginState::Expired;
      changed = true;
    }
  }
  return changed;
}

// A sign-in that can still be approved: waiting or approved, before its end.
bool login_live(const PendingLogin& p, std::uint64_t now) {
  return (p.state == LoginState::Pending || p.state == LoginState::Approved) && now < p.expires_at;
}

// Drops the sign-ins that ended long enough ago (also one still marked as waiting whose time ran
// out: nobody swept it then); true when one went.
bool prune_logins(LoginFile& f, std::uint64_t now) {
  if (now < kEndedLoginKeepSecs) return false;
  auto before = f.pending.size();
  std::erase_if(f.pending, [&](const PendingLogin& p) { return p.expires_at <= now - kEndedLoginKeepSecs; });
  return f.pending.size() != before;
}

// Ends the sign-ins whose time ran out and drops those ended long ago; true when anything changed.
bool tidy_logins(LoginFile& f, std::uint64_t now) {
  const bool swept = sweep_logins(f, now);
  return prune_logins(f, now) || swept;
}

// Room for one more sign-in: the oldest that no longer waits leaves (ended, or approved and its
// device given its record); false when every one still waits for its approval.
bool make_room(LoginFile& f, std::uint64_t now) {
  while (f.pending.size() >= kMaxLogins) {
    auto ended = std::find_if(f.pending.begin(), f.pending.end(),
                              [&](const auto& p) { return p.state != LoginState::Pending || p.expires_at <= now; });
    if (ended == f.pending.end()) return false;
    f.pending.erase(ended);
  }
  return true;
}

template <class T, class F>
Result<T, Error> change_logins(const fs::path& path, F&& change) {
  return with_store_lock(path, [&]() -> Result<T, Error> {
    auto file = VEK_TRY(load_login_file(path));
    bool save = tidy_logins(file, now_secs());
    bool changed = false;
    Result<T, Error> out = change(file, changed);
    if (save || changed) VEK_TRY(save_login_file(path, file));
    return out;
  });
}

// The file as it stands once tidied: read without the lock, and written back (under it) only when
// sign-ins ended or went since the last write.
Result<LoginFile, Error> read_tidy(const fs::path& path) {
  auto file = load_login_file(path);
  if (!file) return file;
  LoginFile probe = file.value();
  if (!tidy_logins(probe, now_secs())) return file;
  return change_logins<LoginFile>(path, [](LoginFile& f, bool&) -> Result<LoginFile, Error> { return f; });
}

// The paired devices by the digest of their token, kept per file and read again only when the
// file was replaced (every save is a new file) or changed in place.
struct LoginFileStamp {
  std::uintmax_t inode = 0, size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const LoginFileStamp&) const = default;
};

std::optional<LoginFileStamp> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return LoginFileStamp{static_cast<std::uintmax_t>(st.st_ino), static_cast<std::uintmax_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct TokenIndex {
  std::optional<LoginFileStamp> stamp;  // none: the file was missing
  std::unordered_map<std::string, PairedDevice> by_digest;
};

std::mutex g_index_mutex;
std::map<fs::path, TokenIndex> g_indexes;
}  // namespace

Result<LoginFile, std::string> read_login_file(std::string_view text) {
  return read_record_text<LoginFile>(text, [](const Json& v) -> Result<LoginFile, std::string> {
    FieldReader r(v, "LoginFile");
    LoginFile f;
    f.version = r.u32("version");
    f.pending = r.list<PendingLogin>("pending", read_pending_login);
    f.devices = r.list<PairedDevice>("devices", read_paired_device);
    VEK_TRY(r.finish());
    return f;
  });
}

Result<OpenQrBody, std::string> read_open_qr_body(std::string_view text) {
  return read_record_text<OpenQrBody>(text, [](const Json& v) -> Result<OpenQrBody, std::string> {
    FieldReader r(v, "OpenQrBody");
    OpenQrBody b{r.text("name"), r.text("platform")};
    VEK_TRY(r.finish());
    return b;
  });
}

Result<ApproveBody, std::string> read_approve_body(std::string_view text) {
  return read_record_text<ApproveBody>(text, [](const Json& v) -> Result<ApproveBody, std::string> {
    FieldReader r(v, "ApproveBody");
    ApproveBody b{r.text("userCode")};
    VEK_TRY(r.finish());
    return b;
  });
}

Json write_login_qr(const OpenQrReply& r) {
  return Json{{"deviceCode", r.device_code},
              {"userCode", r.user_code},
              {"qrPayload", r.qr_payload},
              {"expiresIn", r.expires_in}};
}

Json write_paired_device(const PairedDevice& d) { return sorted_value(paired_device_json(d)); }

Result<LoginFile, Error> load_login_file(const fs::path& path) {
  return load_store<LoginFile>(path, read_login_file, LoginFile{});
}

Result<void, Error> save_login_file(const fs::path& path, const LoginFile& file) {
  return write_store_file(path, login_file_json(file));
}

Result<OpenQrReply, Error> login_device_qr(const fs::path& path, std::string name, std::string platform,
                                           const std::optional<std::string>& replaced) {
  return change_logins<OpenQrReply>(path, [&](LoginFile& f, bool& save) -> Result<OpenQrReply, Error> {
    std::uint64_t now = now_secs();
    if (replaced)
      for (auto& p : f.pending)
        if (p.device_code == *replaced && p.state == LoginState::Pending) p.state = LoginState::Expired;
    if (!make_room(f, now)) return vek::wire::err(Error("too many sign-ins"));
    PendingLogin p;
    // Unique among the live sign-ins: an approval names exactly one.
    do {
      p.user_code = random_six_digits();
    } while (std::any_of(f.pending.begin(), f.pending.end(),
                         [&](const auto& other) { return login_live(other, now) && other.user_code == p.user_code; }));
    p.device_code = random_hex32();
    p.name = std::string(base::utf8_prefix(name, kDeviceTextChars));
    p.platform = std::string(base::utf8_prefix(platform, kDeviceTextChars));
    p.created_at = now;
    p.expires_at = now + kLoginLifetimeSecs;
    f.pending.push_back(p);
    save = true;
    return OpenQrReply{p.device_code, p.user_code, fmt::format("veknative://tv-login?c={}&r=local", p.user_code),
                       kLoginLifetimeSecs};
  });
}

Result<std::vector<std::string>, Error> waiting_sign_ins(const fs::path& path) {
  auto file = VEK_TRY(read_tidy(path));
  std::vector<std::string> out;
  for (const auto& p : file.pending)
    if (p.state == LoginState::Pending) out.push_back(p.device_code);
  return out;
}

Result<std::optional<LoginPoll>, Error> poll_device_login(const fs::path& path, std::string_view device_code) {
  using Found = std::optional<LoginPoll>;
  auto file = VEK_TRY(read_tidy(path));
  for (const auto& p : file.pending)
    if (p.device_code == device_code) return Found(LoginPoll{p.state, p.device});
  return Found();
}

Result<PairedDevice, Error> approve_device_login(const fs::path& path, std::string_view user_code) {
  return change_logins<PairedDevice>(path, [&](LoginFile& f, bool& save) -> Result<PairedDevice, Error> {
    std::uint64_t now = now_secs();
    std::string_view code = base::trim_unicode(user_code);
    // Only a live sign-in is approved; an ended one with the same code (codes are unique among the
    // live ones only) never is.
    auto it = std::find_if(f.pending.begin(), f.pending.end(),
                           [&](const auto& p) { return p.user_code == code && login_live(p, now); });
    if (it == f.pending.end()) {
      bool ended = std::any_of(f.pending.begin(), f.pending.end(), [&](const auto& p) { return p.user_code == code; });
      return vek::wire::err(Error(ended ? "code expired" : "unknown code"));
    }
    save = true;
    if (it->attempts >= 5) return vek::wire::err(Error("too many attempts"));
    PairedDevice d{"dev_" + random_hex32().substr(0, 8), it->name, it->platform, random_hex32(), now};
    it->state = LoginState::Approved;
    it->device = d;
    f.devices.push_back(d);
    return d;
  });
}

Result<std::optional<PairedDevice>, Error> device_by_token(const fs::path& path, std::string_view token) {
  using Found = std::optional<PairedDevice>;
  if (token.empty()) return Found();
  std::lock_guard lock(g_index_mutex);
  TokenIndex& index = g_indexes[path];
  auto stamp = stamp_of(path);
  if (!stamp || !index.stamp || !(*stamp == *index.stamp)) {
    auto file = read_tidy(path);
    stamp = stamp_of(path);  // the tidy may have written it
    if (!file) {
      g_indexes.erase(path);
      return vek::wire::err(std::move(file).error());
    }
    index.by_digest.clear();
    for (const auto& d : file->devices) index.by_digest.emplace(base::sha256_hex(d.token), d);
    index.stamp = stamp;
  }
  // Looked up by digest: the time the lookup takes says nothing about the token's bytes.
  if (auto it = index.by_digest.find(base::sha256_hex(token)); it != index.by_digest.end()) return Found(it->second);
  return Found();
}

Result<std::vector<PairedDevice>, Error> paired_devices(const fs::path& path) {
  auto file = VEK_TRY(read_tidy(path));
  return std::move(file.devices);
}

OrderedJson login_file_record(const LoginFile& f) { return login_file_json(f); }

}  // namespace veknative::cast
