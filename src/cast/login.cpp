#include "cast/login.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {
constexpr std::array<std::string_view, 4> kLoginStateWords = {"pending", "approved", "denied",
                                                              "expired"};

Result<PairedDevice, std::string> read_paired_device(const Json& v) {
  FieldReader r(v, "PairedDevice");
  PairedDevice d{r.text("id"), r.text("name"), r.text("platform"), r.text("token"),
                 r.u64("approvedAt")};
  if (auto done = r.finish(); !done) return vek::wire::err(done.error());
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
  if (auto done = r.finish(); !done) return vek::wire::err(done.error());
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

template <class T, class F>
Result<T, Error> change_logins(const fs::path& path, F&& change) {
  return with_store_lock(path, [&]() -> Result<T, Error> {
    auto file = load_login_file(path);
    if (!file) return vek::wire::err(std::move(file).error());
    bool save = false;
    Result<T, Error> out = change(file.value(), save);
    if (save)
      if (auto saved = save_login_file(path, file.value()); !saved) return vek::wire::err(saved.error());
    return out;
  });
}
}  // namespace

Result<LoginFile, std::string> read_login_file(std::string_view text) {
  return read_record_text<LoginFile>(text, [](const Json& v) -> Result<LoginFile, std::string> {
    FieldReader r(v, "LoginFile");
    LoginFile f;
    f.version = r.u32("version");
    f.pending = r.list<PendingLogin>("pending", read_pending_login);
    f.devices = r.list<PairedDevice>("devices", read_paired_device);
    if (auto done = r.finish(); !done) return vek::wire::err(done.error());
    return f;
  });
}

Result<OpenQrBody, std::string> read_open_qr_body(std::string_view text) {
  return read_record_text<OpenQrBody>(text, [](const Json& v) -> Result<OpenQrBody, std::string> {
    FieldReader r(v, "OpenQrBody");
    OpenQrBody b{r.text("name"), r.text("platform")};
    if (auto done = r.finish(); !done) return vek::wire::err(done.error());
    return b;
  });
}

Result<ApproveBody, std::string> read_approve_body(std::string_view text) {
  return read_record_text<ApproveBody>(text, [](const Json& v) -> Result<ApproveBody, std::string> {
    FieldReader r(v, "ApproveBody");
    ApproveBody b{r.text("userCode")};
    if (auto done = r.finish(); !done) return vek::wire::err(done.error());
    return b;
  });
}

Json write_login_qr(const OpenQrReply& r) {
  return Json{{"deviceCode", r.device_code}, {"userCode", r.user_code},
              {"qrPayload", r.qr_payload},   {"expiresIn", r.expires_in}};
}

Json write_paired_device(const PairedDevice& d) { return sorted_value(paired_device_json(d)); }

Result<LoginFile, Error> load_login_file(const fs::path& path) {
  return load_store<LoginFile>(path, read_login_file, LoginFile{});
}

Result<void, Error> save_login_file(const fs::path& path, const LoginFile& file) {
  return write_store_file(path, login_file_json(file));
}

Result<OpenQrReply, Error> login_device_qr(const fs::path& path, std::string name,
                                           std::string platform) {
  return change_logins<OpenQrReply>(path, [&](LoginFile& f, bool& save) -> Result<OpenQrReply, Error> {
    std::uint64_t now = now_secs();
    sweep_logins(f, now);
    PendingLogin p;
    p.user_code = random_six_digits();
    p.device_code = random_hex32();
    p.name = std::move(name);
    p.platform = std::move(platform);
    p.created_at = now;
    p.expires_at = now + kLoginLifetimeSecs;
    f.pending.push_back(p);
    save = true;
    return OpenQrReply{p.device_code, p.user_code,
                       fmt::format("veknative://tv-login?c={}&r=local", p.user_code),
                       kLoginLifetimeSecs};
  });
}

Result<std::optional<LoginPoll>, Error> poll_device_login(const fs::path& path,
                                                          std::string_view device_code) {
  using Found = std::optional<LoginPoll>;
  // Most polls change nothing: read without the lock, and lock only when the sweep must be kept.
  auto file = load_login_file(path);
  if (!file) return vek::wire::err(std::move(file).error());
  auto look = [&](const LoginFile& f) -> Found {
    for (const auto& p : f.pending)
      if (p.device_code == device_code) return LoginPoll{p.state, p.device};
    return Found();
  };
  LoginFile probe = file.value();
  if (!sweep_logins(probe, now_secs())) return look(probe);
  return change_logins<Found>(path, [&](LoginFile& f, bool& save) -> Result<Found, Error> {
    save = sweep_logins(f, now_secs());
    return look(f);
  });
}

Result<PairedDevice, Error> approve_device_login(const fs::path& path, std::string_view user_code) {
  return change_logins<PairedDevice>(path, [&](LoginFile& f, bool& save) -> Result<PairedDevice, Error> {
    std::uint64_t now = now_secs();
    sweep_logins(f, now);
    std::string_view code = base::trim_unicode(user_code);
    auto it = std::find_if(f.pending.begin(), f.pending.end(),
                           [&](const auto& p) { return p.user_code == code; });
    if (it == f.pending.end()) return vek::wire::err(Error("unknown code"));
    save = true;
    if (it->state == LoginState::Expired || it->expires_at <= now) {
      it->state = LoginState::Expired;
      return vek::wire::err(Error("code expired"));
    }
    if (it->attempts >= 5) return vek::wire::err(Error("too many attempts"));
    PairedDevice d{"dev_" + random_hex32().substr(0, 8), it->name, it->platform, random_hex32(), now};
    it->state = LoginState::Approved;
    it->device = d;
    f.devices.push_back(d);
    return d;
  });
}

Result<std::optional<PairedDevice>, Error> device_by_token(const fs::path& path,
                                                           std::string_view token) {
  auto file = load_login_file(path);
  if (!file) return vek::wire::err(std::move(file).error());
  for (const auto& d : file->devices)
    if (!token.empty() && d.token == token) return std::optional<PairedDevice>(d);
  return std::optional<PairedDevice>();
}

Result<std::vector<PairedDevice>, Error> paired_devices(const fs::path& path) {
  auto file = load_login_file(path);
  if (!file) return vek::wire::err(std::move(file).error());
  return std::move(file->devices);
}

OrderedJson login_file_record(const LoginFile& f) { return login_file_json(f); }

}  // namespace veknative::cast
