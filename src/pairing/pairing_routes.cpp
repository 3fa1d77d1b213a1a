// The pairing API: one JSON request per connection, one JSON reply with "Connection: close".
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/log.hpp"
#include "base/strict_json.hpp"
#include "base/text.hpp"
#include "pairing/pairing_impl.hpp"
#include "vek/wire/uuid.hpp"

namespace veknative::pairing {

namespace {

constexpr std::string_view kNotReady = "the Host is not reachable on the LAN yet";

// A request body read as one of the route's records: the members it names, with the reader's
// texts for what does not fit.
class Record {
 public:
  static Result<Record> parse(std::string_view body, const char* name) {
    auto parsed = base::parse_json_strict(body);
    if (!parsed) return err(parsed.error());
    return from(std::move(*parsed), name);
  }
  // An object, or an array read positionally in the record's key order.
  static Result<Record> from(json value, const char* name) {
    if (value.is_array()) {
      auto named = positional(value, name);
      if (!named) return err(named.error());
      return Record(std::move(*named));
    }
    if (!value.is_object()) return err(fmt::format("invalid type: {}, expected struct {}", value.type_name(), name));
    return Record(std::move(value));
  }
  // An optional text member: empty when absent.
  Result<std::string> text(const char* key) const {
    auto it = value_.find(key);
    if (it == value_.end()) return std::string();
    if (!it->is_string()) return err(fmt::format("invalid type: {}, expected a string for field `{}`", it->type_name(), key));
    return it->get<std::string>();
  }
  // "v": absent or null is none; otherwise an unsigned 32-bit number.
  Result<std::optional<std::uint32_t>> version() const {
    auto it = value_.find("v");
    if (it == value_.end() || it->is_null()) return std::optional<std::uint32_t>();
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xffffffffu)
      return std::optional<std::uint32_t>(static_cast<std::uint32_t>(it->get<std::uint64_t>()));
    return err(fmt::format("invalid type: {}, expected u32 for field `v`", it->type_name()));
  }
  Result<Record> object(const char* key, const char* name) const {
    auto it = value_.find(key);
    if (it == value_.end()) return err(fmt::format("missing field `{}`", key));
    auto r = from(*it, name);
    if (!r) return err(fmt::format("{} for field `{}`", r.error(), key));
    return r;
  }

 private:
  struct Layout {
    std::string_view name;
    std::vector<std::string_view> keys;
    std::string_view required;  // the one key that cannot be absent, if any
  };
  // The members of each record in their declared order.
  static const Layout* layout_of(std::string_view name) {
    static const std::vector<Layout> layouts = {
        {"ClaimDevice", {"deviceId", "name", "platform"}, ""},
        {"RequestCreateRequest", {"v", "device"}, "device"},
        {"RequestStatusRequest", {"v", "requestId", "deviceId"}, ""},
        {"ClaimRequest", {"v", "code", "device"}, "device"},
        {"ReconnectRequest", {"v", "hostId", "deviceId", "secret"}, ""},
    };
    for (const auto& l : layouts)
      if (l.name == name) return &l;
    return nullptr;
  }
  static Result<json> positional(const json& array, const char* name) {
    const Layout* layout = layout_of(name);
    if (!layout) return err(fmt::format("invalid type: sequence, expected struct {}", name));
    const auto& keys = layout->keys;
    if (array.size() > keys.size())
      return err(fmt::format("invalid length {}, expected fewer elements in array", array.size()));
    json named = json::object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i < array.size()) {
        named[std::string(keys[i])] = array[i];
      } else if (keys[i] == layout->required) {
        return err(fmt::format("invalid length {}, expected struct {} with {} elements", array.size(), name, keys.size()));
      }
    }
    return named;
  }

  explicit Record(json v) : value_(std::move(v)) {}
  json value_;
};

struct Device {
  std::string id, name, platform;
};

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }

bool sized(std::string_view s) { return !s.empty() && s.size() <= 128; }

// The record's version check; a reply when the request stops here.
std::optional<net::Response> version_refusal(const Record& r) {
  auto v = r.version();
  if (!v) return pairing_error_reply(400, "bad_request", v.error());
  if (*v && **v != 1) return pairing_error_reply(400, "unsupported_version", "protocol version mismatch");
  return std::nullopt;
}

Result<Device> read_device(const Record& body) {
  auto d = body.object("device", "ClaimDevice");
  if (!d) return err(d.error());
  auto id = d->text("deviceId");
  auto name = d->text("name");
  auto platform = d->text("platform");
  for (auto* t : {&id, &name, &platform})
    if (!*t) return err(t->error());
  return Device{trimmed(*id), trimmed(*name), trimmed(*platform)};
}

json host_info(const PairingState& st, const std::string& url) {
  return json{{"hostId", st.store.host_id},     {"hostName", st.store.host_name}, {"lanAvailable", true},
              {"machineId", st.store.machine_id}, {"platform", st.store.platform}, {"url", url}};
}

std::uint64_t wall_ms_plus(std::uint64_t now_ms, std::chrono::milliseconds d) {
  auto add = static_cast<std::uint64_t>(d.count());
  return now_ms > UINT64_MAX - add ? UINT64_MAX : now_ms + add;
}

net::Response connection_request(PairingService::Impl& s, const net::Request& req) {
  auto body = Record::parse(req.body, "RequestCreateRequest");
  if (!body) return pairing_error_reply(400, "bad_request", body.error());
  if (auto refusal = version_refusal(*body)) return *refusal;
  auto device = read_device(*body);
  if (!device) return pairing_error_reply(400, "bad_request", device.error());
  if (!sized(device->id) || !sized(device->name)) return pairing_error_reply(400, "bad_request", "invalid pairing request");

  std::lock_guard lock(s.state_mutex);
  const auto t = s.now();
  auto& st = s.state;
  if (!st.lan_available()) return pairing_error_reply(503, "host_not_ready", kNotReady);
  if (!st.code || !(st.code_expires_at > t)) {
    s.new_code_locked(t);
    pairing_log()->info("pairing: refreshed the pairing code on a connection request");
  }
  PendingRequest r;
  r.request_id = vek::wire::uuid_hyphenated(vek::wire::new_uuid_v4());
  r.device_id = device->id;
  r.device_name = device->name;
  r.platform = device->platform;
  r.code = *st.code;
  r.verify_code = new_pairing_code();
  r.created_at = t;
  r.expires_at = t + kRequestTtl;
  r.local_ip = req.local_address;
  const auto expires_ms = wall_ms_plus(s.unix_now_ms(), kRequestTtl);
  pairing_log()->info("pairing: connection request pending desktop approval device_id={} device_name={} request_id={}",
                      r.device_id, r.device_name, r.request_id);
  json reply{{"ok", true}, {"v", 1}, {"requestId", r.request_id}, {"expiresAtMs", expires_ms}, {"verifyCode", r.verify_code}};
  st.pending_request = std::move(r);
  return pairing_http_response(200, reply);
}

net::Response request_status(PairingService::Impl& s, const net::Request& req) {
  auto body = Record::parse(req.body, "RequestStatusRequest");
  if (!body) return pairing_error_reply(400, "bad_request", body.error());
  if (auto refusal = version_refusal(*body)) return *refusal;
  auto request_id = body->text("requestId");
  auto device_id = body->text("deviceId");
  if (!request_id) return pairing_error_reply(400, "bad_request", request_id.error());
  if (!device_id) return pairing_error_reply(400, "bad_request", device_id.error());
  std::string rid = trimmed(*request_id), did = trimmed(*device_id);
  if (rid.empty() || did.empty()) return pairing_error_reply(400, "bad_request", "invalid status request");

  std::lock_guard lock(s.state_mutex);
  const auto t = s.now();
  auto& r = s.state.pending_request;
  if (!r || r->request_id != rid || r->device_id != did) return pairing_error_reply(404, "request_not_found", "unknown request");
  if (r->status == RequestStatus::pending && !(r->expires_at > t)) r->status = RequestStatus::expired;
  switch (r->status) {
    case RequestStatus::pending:
      return pairing_http_response(200, json{{"ok", true}, {"status", "pending"}});
    case RequestStatus::approved:
      return pairing_http_response(200, json{{"ok", true},
                                             {"status", "approved"},
                                             {"host", host_info(s.state, r->host_url.value_or(""))},
                                             {"credential", {{"deviceId", r->device_id}, {"secret", r->secret.value_or("")}}}});
    case RequestStatus::denied:
      return pairing_http_response(200, json{{"ok", true}, {"status", "denied"}, {"message", "the computer denied the request"}});
    case RequestStatus::expired:
      break;
  }
  return pairing_http_response(200, json{{"ok", true}, {"status", "expired"}, {"message", "the request expired"}});
}

bool six_digits(std::string_view code) {
  return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

net::Response claim(PairingService::Impl& s, const net::Request& req) {
  auto body = Record::parse(req.body, "ClaimRequest");
  if (!body) return pairing_error_reply(400, "bad_request", body.error());
  if (auto refusal = version_refusal(*body)) return *refusal;
  auto code_text = body->text("code");
  if (!code_text) return pairing_error_reply(400, "bad_request", code_text.error());
  auto device = read_device(*body);
  if (!device) return pairing_error_reply(400, "bad_request", device.error());
  const std::string code = trimmed(*code_text);
  if (!six_digits(code) || !sized(device->id) || !sized(device->name))
    return pairing_error_reply(400, "bad_request", "invalid pairing request");

  std::lock_guard lock(s.state_mutex);
  const auto t = s.now();
  auto& st = s.state;
  const std::string& client = req.peer_address;
  if (auto it = st.claim_failures.find(client); it != st.claim_failures.end() && it->second.failures >= 5) {
    auto since = std::chrono::duration_cast<std::chrono::seconds>(t - it->second.last_failure).count();
    if (std::max<long long>(0, since) <= 29)
      return pairing_error_reply(429, "pairing_locked", "too many failed attempts; retry shortly");
  }
  if (!st.lan_available()) return pairing_error_reply(503, "host_not_ready", kNotReady);
  if (!st.code) return pairing_error_reply(400, "pairing_closed", "no active pairing code");
  if (!(st.code_expires_at > t)) {
    st.code.reset();
    return pairing_error_reply(400, "pairing_closed", "the pairing code expired");
  }
  if (code != *st.code) {
    auto& f = st.claim_failures[client];
    if (f.failures < UINT32_MAX) ++f.failures;
    f.last_failure = t;
    return pairing_error_reply(400, "pairing_code_invalid", "incorrect pairing code");
  }
  std::string secret = new_pairing_secret();
  const auto unix_now = s.unix_now();
  auto url = phone_host_url(st, req.local_address);
  if (!url) return pairing_error_reply(503, "host_not_ready", kNotReady);
  auto copy = store_with_device(st.store, device->id, device->name, device->platform, secret, unix_now);
  if (auto saved = relay::save_pairing_store(copy, s.store_path); !saved) {
    pairing_log()->warn("pairing: cannot persist a newly paired device error={}", saved.error());
    st.error = "无法保存配对信息：" + saved.error();
    st.error_english = "Cannot save the pairing record: " + saved.error();
    return pairing_error_reply(500, "storage_error", "cannot persist the pairing record");
  }
  st.store = std::move(copy);
  st.code.reset();
  st.claim_failures.erase(client);
  st.error.reset();
  st.error_english.reset();
  pairing_log()->info("pairing: phone paired successfully device_id={} device_name={}", device->id, device->name);
  return pairing_http_response(
      200, json{{"ok", true}, {"v", 1}, {"host", host_info(st, *url)}, {"credential", {{"deviceId", device->id}, {"secret", secret}}}});
}

net::Response reconnect(PairingService::Impl& s, const net::Request& req) {
  auto body = Record::parse(req.body, "ReconnectRequest");
  if (!body) return pairing_error_reply(400, "bad_request", body.error());
  if (auto refusal = version_refusal(*body)) return *refusal;
  auto host_id = body->text("hostId");
  auto device_id = body->text("deviceId");
  auto secret = body->text("secret");
  for (auto* f : {&host_id, &device_id, &secret})
    if (!*f) return pairing_error_reply(400, "bad_request", f->error());
  const std::string hid = trimmed(*host_id), did = trimmed(*device_id), sec = trimmed(*secret);
  if (hid.empty() || did.empty() || sec.empty()) return pairing_error_reply(400, "bad_request", "invalid reconnect request");

  std::lock_guard lock(s.state_mutex);
  auto& st = s.state;
  auto unknown = [] { return pairing_error_reply(401, "pairing_unauthorized", "unknown computer or device"); };
  if (hid != st.store.host_id) return unknown();
  auto it = std::find_if(st.store.paired_devices.begin(), st.store.paired_devices.end(),
                         [&](const auto& d) { return d.device_id == did; });
  if (it == st.store.paired_devices.end() || !same_digest(base::sha256_hex(sec), it->secret)) return unknown();
  if (!st.lan_available()) return pairing_error_reply(503, "host_not_ready", kNotReady);
  auto url = phone_host_url(st, req.local_address);
  if (!url) return pairing_error_reply(503, "host_not_ready", kNotReady);
  const auto now = s.unix_now();
  const auto age = now > it->last_seen_at ? now - it->last_seen_at : 0;
  if (age > 59) {
    auto copy = st.store;
    for (auto& d : copy.paired_devices)
      if (d.device_id == did) {
        d.last_seen_at = now;
        break;
      }
    if (auto saved = relay::save_pairing_store(copy, s.store_path); saved)
      st.store = std::move(copy);
    else
      pairing_log()->warn("pairing: cannot persist lastSeenAt error={}", saved.error());
  }
  return pairing_http_response(200, json{{"ok", true}, {"v", 1}, {"host", host_info(st, *url)}});
}

}  // namespace

net::Response pairing_http_response(int status, const json& body) {
  net::Response r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}, {"Connection", "close"}};
  r.body = body.dump();
  return r;
}

net::Response pairing_error_reply(int status, std::string_view code, std::string_view message) {
  return pairing_http_response(status, json{{"ok", false}, {"code", code}, {"message", message}});
}

net::Response pairing_refusal(int status) {
  switch (status) {
    case 413: return pairing_error_reply(413, "request_too_large", "request body exceeds the size limit");
    case 431: return pairing_error_reply(413, "request_too_large", "request exceeds the size limit");
    case 503: return pairing_error_reply(503, "busy", "too many connections");
    default: return pairing_error_reply(400, "bad_request", "malformed request");
  }
}

net::Response route_pairing_request(PairingService::Impl& s, const net::Request& req) {
  std::string method = req.method;
  for (auto& c : method)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  std::string_view path = req.target;
  path = path.substr(0, path.find_first_of("?#"));
  if (method == "GET") {
    if (path == "/health") return pairing_http_response(200, json{{"ok", true}, {"v", 1}});
    if (path == "/veknative/pair/v1/info") return pairing_http_response(200, pairing_info_route_json(s.snapshot(), s.unix_now_ms()));
    return pairing_error_reply(404, "not_found", "unknown route");
  }
  if (method == "POST") {
    if (path == "/veknative/pair/v1/request") return connection_request(s, req);
    if (path == "/veknative/pair/v1/request/status") return request_status(s, req);
    if (path == "/veknative/pair/v1/claim") return claim(s, req);
    if (path == "/veknative/pair/v1/reconnect") return reconnect(s, req);
    return pairing_error_reply(404, "not_found", "unknown route");
  }
  return pairing_error_reply(405, "method_not_allowed", "unsupported method");
}

}  // namespace veknative::pairing
