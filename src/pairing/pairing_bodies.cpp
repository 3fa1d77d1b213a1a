#include "pairing/pairing_bodies.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/strict_json.hpp"
#include "base/text.hpp"

namespace veknative::pairing {

namespace {

using nlohmann::json;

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

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }

bool sized(std::string_view s) { return !s.empty() && s.size() <= 128; }

// The record's version check; a reply when the request stops here.
std::optional<BodyError> version_refusal(const Record& r) {
  auto v = r.version();
  if (!v) return BodyError{"bad_request", v.error()};
  if (*v && **v != 1) return BodyError{"unsupported_version", "protocol version mismatch"};
  return std::nullopt;
}

Result<DeviceBody> read_device(const Record& body) {
  auto d = body.object("device", "ClaimDevice");
  if (!d) return err(d.error());
  auto id = d->text("deviceId");
  auto name = d->text("name");
  auto platform = d->text("platform");
  for (auto* t : {&id, &name, &platform})
    if (!*t) return err(t->error());
  return DeviceBody{trimmed(*id), trimmed(*name), trimmed(*platform)};
}


Err<BodyError> bad(std::string message) { return err(BodyError{"bad_request", std::move(message)}); }

// The body read as the record `name` with a version it speaks.
Result<Record, BodyError> open_record(std::string_view text, const char* name) {
  auto body = Record::parse(text, name);
  if (!body) return bad(body.error());
  if (auto refusal = version_refusal(*body)) return err(std::move(*refusal));
  return std::move(*body);
}

bool six_digits(std::string_view code) {
  return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<RequestCreateBody, BodyError> read_request_create_body(std::string_view text) {
  auto body = open_record(text, "RequestCreateRequest");
  if (!body) return err(std::move(body.error()));
  auto device = read_device(*body);
  if (!device) return bad(device.error());
  if (!sized(device->id) || !sized(device->name)) return bad("invalid pairing request");
  return RequestCreateBody{std::move(*device)};
}

Result<RequestStatusBody, BodyError> read_request_status_body(std::string_view text) {
  auto body = open_record(text, "RequestStatusRequest");
  if (!body) return err(std::move(body.error()));
  auto request_id = body->text("requestId");
  auto device_id = body->text("deviceId");
  if (!request_id) return bad(request_id.error());
  if (!device_id) return bad(device_id.error());
  RequestStatusBody out{trimmed(*request_id), trimmed(*device_id)};
  if (out.request_id.empty() || out.device_id.empty()) return bad("invalid status request");
  return out;
}

Result<ClaimBody, BodyError> read_claim_body(std::string_view text) {
  auto body = open_record(text, "ClaimRequest");
  if (!body) return err(std::move(body.error()));
  auto code = body->text("code");
  if (!code) return bad(code.error());
  auto device = read_device(*body);
  if (!device) return bad(device.error());
  ClaimBody out{trimmed(*code), std::move(*device)};
  if (!six_digits(out.code) || !sized(out.device.id) || !sized(out.device.name)) return bad("invalid pairing request");
  return out;
}

Result<ReconnectBody, BodyError> read_reconnect_body(std::string_view text) {
  auto body = open_record(text, "ReconnectRequest");
  if (!body) return err(std::move(body.error()));
  auto host_id = body->text("hostId");
  auto device_id = body->text("deviceId");
  auto secret = body->text("secret");
  for (auto* f : {&host_id, &device_id, &secret})
    if (!*f) return bad(f->error());
  ReconnectBody out{trimmed(*host_id), trimmed(*device_id), trimmed(*secret)};
  if (out.host_id.empty() || out.device_id.empty() || out.secret.empty()) return bad("invalid reconnect request");
  return out;
}

}  // namespace veknative::pairing
