// The pairing API: one JSON request per connection, one JSON reply with "Connection: close".
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/log.hpp"
#include "base/strict_json.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/host_check.hpp"
#include "pairing/pairing_bodies.hpp"
#include "pairing/pairing_impl.hpp"
#include "vek/sys/uuid.hpp"

namespace veknative::pairing {

namespace {

constexpr std::string_view kNotReady = "the Host is not reachable on the LAN yet";

net::Response refused(const BodyError& e) { return pairing_error_reply(400, e.code, e.message); }

json host_info(const PairingState& st, const std::string& url) {
  return json{{"hostId", st.store.host_id},       {"hostName", st.store.host_name}, {"lanAvailable", true},
              {"machineId", st.store.machine_id}, {"platform", st.store.platform},  {"url", url}};
}

std::uint64_t wall_ms_plus(std::uint64_t now_ms, std::chrono::milliseconds d) {
  auto add = static_cast<std::uint64_t>(d.count());
  return now_ms > UINT64_MAX - add ? UINT64_MAX : now_ms + add;
}

net::Response connection_request(PairingService::Impl& s, const net::Request& req) {
  auto body = read_request_create_body(req.body);
  if (!body) return refused(body.error());
  const DeviceBody* device = &body->device;

  std::lock_guard lock(s.state_mutex);
  const auto t = s.now();
  auto& st = s.state;
  if (!st.lan_available()) return pairing_error_reply(503, "host_not_ready", kNotReady);
  // The desk shows one request: a second one waits until the first is answered or runs out, so
  // that no phone's request is swapped for another's under the user's eyes.
  if (const auto& p = st.pending_request; p && p->status == RequestStatus::pending && p->expires_at > t)
    return pairing_error_reply(409, "request_pending",
                               "another connection request is waiting for an answer at the computer");
  if (!st.code_locked && (!st.code || !(st.code_expires_at > t))) {
    s.new_code_locked(t);
    pairing_log()->info("pairing: refreshed the pairing code on a connection request");
  }
  PendingRequest r;
  r.request_id = vek::sys::new_uuid();
  r.device_id = device->id;
  r.device_name = device->name;
  r.platform = device->platform;
  r.code = st.code.value_or("");
  r.verify_code = new_pairing_code();
  r.created_at = t;
  r.expires_at = t + kRequestTtl;
  r.local_ip = req.local_address;
  const auto expires_ms = wall_ms_plus(s.unix_now_ms(), kRequestTtl);
  pairing_log()->info(
      "pairing: connection request pending desktop approval device_id={} device_name={} request_id={} peer={}",
      base::log_escape(r.device_id), base::log_escape(r.device_name), r.request_id, req.peer_address);
  json reply{
      {"ok", true}, {"v", 1}, {"requestId", r.request_id}, {"expiresAtMs", expires_ms}, {"verifyCode", r.verify_code}};
  st.pending_request = std::move(r);
  return pairing_http_response(200, reply);
}

net::Response request_status(PairingService::Impl& s, const net::Request& req) {
  auto body = read_request_status_body(req.body);
  if (!body) return refused(body.error());
  const std::string& rid = body->request_id;
  const std::string& did = body->device_id;

  std::lock_guard lock(s.state_mutex);
  const auto t = s.now();
  auto& r = s.state.pending_request;
  if (!r || r->request_id != rid || r->device_id != did)
    return pairing_error_reply(404, "request_not_found", "unknown request");
  if (r->status == RequestStatus::pending && !(r->expires_at > t)) r->status = RequestStatus::expired;
  switch (r->status) {
    case RequestStatus::pending: return pairing_http_response(200, json{{"ok", true}, {"status", "pending"}});
    case RequestStatus::approved:
      return pairing_http_response(
          200, json{{"ok", true},
                    {"status", "approved"},
                    {"host", host_info(s.state, r->host_url.value_or(""))},
                    {"credential", {{"deviceId", r->device_id}, {"secret", r->secret.value_or("")}}}});
    case RequestStatus::denied:
      return pairing_http_response(
          200, json{{"ok", true}, {"status", "denied"}, {"message", "the computer denied the request"}});
    case RequestStatus::expired: break;
  }
  return pairing_http_response(200, json{{"ok", true}, {"status", "expired"}, {"message", "the request expired"}});
}

net::Response claim(PairingService::Impl& s, const net::Request& req) {
  auto body = read_claim_body(req.body);
  if (!body) return refused(body.error());
  const std::string& code = body->code;
  const DeviceBody* device = &body->device;

  std::lock_guard lock(s.state_mutex);
  const auto t = s.now();
  auto& st = s.state;
  const std::string& client = req.peer_address;
  if (auto it = st.claim_failures.find(client);
      it != st.claim_failures.end() && it->second.failures >= kAddressFailures) {
    auto since = std::chrono::duration_cast<std::chrono::seconds>(t - it->second.last_failure).count();
    if (std::max<long long>(0, since) < kAddressLock.count())
      return pairing_error_reply(429, "pairing_locked", "too many failed attempts; retry shortly");
  }
  while (!st.code_failures.empty() && t - st.code_failures.front() >= kCodeFailureWindow) st.code_failures.pop_front();
  if (st.code_locked)
    return pairing_error_reply(429, "pairing_locked",
                               "too many failed attempts; a new code must be made at the computer");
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
    st.code_failures.push_back(t);
    st.last_failed_address = client;
    pairing_log()->warn("pairing: wrong pairing code peer={} device_name={} from_peer={} since_desk_code={}", client,
                        base::log_escape(device->name), f.failures, st.code_failures.size());
    if (f.failures >= kAddressFailures)
      pairing_log()->warn("pairing: claims from peer={} wait {} s after each wrong code", client, kAddressLock.count());
    if (st.code_failures.size() >= kCodeFailureBudget) {
      st.code_locked = true;
      st.code.reset();
      pairing_log()->warn("pairing: pairing by code locked after {} wrong codes; a new code from the desk unlocks it",
                          st.code_failures.size());
    }
    return pairing_error_reply(400, "pairing_code_invalid", "incorrect pairing code");
  }
  std::string secret = new_pairing_secret();
  const auto unix_now = s.unix_now();
  auto url = phone_host_url(st, req.local_address);
  if (!url) return pairing_error_reply(503, "host_not_ready", kNotReady);
  auto copy = store_with_device(st.store, device->id, device->name, device->platform, secret, unix_now);
  if (auto saved = relay::save_pairing_store(copy, s.store_path); !saved) {
    pairing_log()->warn("pairing: cannot persist a newly paired device error={}", base::log_escape(saved.error()));
    st.error = PairingFailure{PairingFailure::Kind::RecordNotSaved, 0, saved.error()};
    return pairing_error_reply(500, "storage_error", "cannot persist the pairing record");
  }
  st.store = std::move(copy);
  st.code.reset();
  st.claim_failures.erase(client);
  st.error.reset();
  pairing_log()->info("pairing: phone paired successfully device_id={} device_name={} peer={}",
                      base::log_escape(device->id), base::log_escape(device->name), client);
  return pairing_http_response(200, json{{"ok", true},
                                         {"v", 1},
                                         {"host", host_info(st, *url)},
                                         {"credential", {{"deviceId", device->id}, {"secret", secret}}}});
}

net::Response reconnect(PairingService::Impl& s, const net::Request& req) {
  auto body = read_reconnect_body(req.body);
  if (!body) return refused(body.error());
  const std::string& hid = body->host_id;
  const std::string& did = body->device_id;
  const std::string& sec = body->secret;

  std::lock_guard lock(s.state_mutex);
  auto& st = s.state;
  auto unknown = [] { return pairing_error_reply(401, "pairing_unauthorized", "unknown computer or device"); };
  if (hid != st.store.host_id) return unknown();
  auto it = std::find_if(st.store.paired_devices.begin(), st.store.paired_devices.end(),
                         [&](const auto& d) { return d.device_id == did; });
  if (it == st.store.paired_devices.end() || !base::secure_equal(base::sha256_hex(sec), it->secret)) return unknown();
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
      pairing_log()->warn("pairing: cannot persist lastSeenAt error={}", base::log_escape(saved.error()));
  }
  return pairing_http_response(200, json{{"ok", true}, {"v", 1}, {"host", host_info(st, *url)}});
}

}  // namespace

net::Response pairing_http_response(int status, const json& body) {
  net::Response r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  // In the order phones read them.
  r.headers = {{"Content-Type", "application/json; charset=utf-8"},
               {"Content-Length", std::to_string(r.body.size())},
               {"Cache-Control", "no-store"},
               {"Connection", "close"}};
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

namespace {

// What every request passes before its route: the Host names this computer and any Origin
// matches it (no page on another site, no rebound name); a body is JSON in UTF-8. Every reply
// closes the connection, a failed route's too.
net::Handler checked(PairingService::Impl& s, net::Response (*route)(PairingService::Impl&, const net::Request&),
                     bool body) {
  return [&s, route, body](const net::Request& req) {
    std::optional<std::string> refusal;
    if (req.header("Host"))
      refusal = net::check_host_and_origin(req.headers, req.local_port, req.local_address, {},
                                           net::reach_of_bind(s.config.bind_address));
    else if (req.header("Origin"))
      refusal = "missing Host header\n";
    if (refusal) {
      pairing_log()->warn("pairing: request refused peer={} reason={}", req.peer_address, base::trim_unicode(*refusal));
      return pairing_error_reply(403, "forbidden", base::trim_unicode(*refusal));
    }
    if (body && net::media_type_of(req.headers) != "application/json")
      return pairing_error_reply(415, "unsupported_media_type", "the request body must be application/json");
    if (!base::utf8_valid(req.body)) return pairing_error_reply(400, "bad_request", "the request body is not UTF-8");
    try {
      net::Response response = route(s, req);
      s.changed.waker()();  // a connection request, a claim or a reconnect may have come in
      return response;
    } catch (const std::exception& e) {
      pairing_log()->error("pairing: route {} failed error={}", req.path, base::log_escape(e.what()));
      return pairing_error_reply(500, "internal_error", "the request could not be handled");
    }
  };
}

net::Response health(PairingService::Impl&, const net::Request&) {
  return pairing_http_response(200, json{{"ok", true}, {"v", 1}});
}

net::Response info(PairingService::Impl& s, const net::Request&) {
  return pairing_http_response(200, pairing_info_route_json(s.snapshot(), s.unix_now_ms()));
}

net::Response method_not_allowed(PairingService::Impl&, const net::Request&) {
  return pairing_error_reply(405, "method_not_allowed", "unsupported method");
}

}  // namespace

std::shared_ptr<net::Router> pairing_router(PairingService::Impl& s) {
  auto router = std::make_shared<net::Router>();
  struct Route {
    const char* method;
    const char* path;
    net::Response (*route)(PairingService::Impl&, const net::Request&);
  };
  static constexpr Route kRoutes[] = {
      {"GET", "/health", health},
      {"GET", "/veknative/pair/v1/info", info},
      {"HEAD", "/health", method_not_allowed},
      {"HEAD", "/veknative/pair/v1/info", method_not_allowed},
      {"POST", "/veknative/pair/v1/request", connection_request},
      {"POST", "/veknative/pair/v1/request/status", request_status},
      {"POST", "/veknative/pair/v1/claim", claim},
      {"POST", "/veknative/pair/v1/reconnect", reconnect},
  };
  for (const auto& r : kRoutes) {
    auto added = router->add(r.method, r.path, checked(s, r.route, std::string_view(r.method) == "POST"));
    if (!added) throw std::logic_error(added.error());
  }
  // The router matches methods as sent; phones may send theirs in any letter case.
  router->fallback([table = router.get()](const net::Request& req) {
    std::string method = req.method;
    for (auto& c : method)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (method != req.method) {
      net::Request upper = req;
      upper.method = std::move(method);
      return table->handle(std::move(upper));
    }
    if (!net::split_target(req.target)) return pairing_error_reply(400, "bad_request", "malformed request target");
    if (method == "GET" || method == "POST") return pairing_error_reply(404, "not_found", "unknown route");
    return pairing_error_reply(405, "method_not_allowed", "unsupported method");
  });
  return router;
}

}  // namespace veknative::pairing
