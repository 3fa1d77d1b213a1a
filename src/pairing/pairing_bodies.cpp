#include "pairing/pairing_bodies.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/field_reader.hpp"
#include "base/strict_json.hpp"
#include "base/text.hpp"

namespace veknative::pairing {

namespace {

using nlohmann::json;

using base::FieldFault;
using base::FieldReader;

// The reader's texts for what does not fit a record: "missing field `device`", "invalid type:
// number, expected a string for field `name`", a nested record's fault "... for field `device`".
std::string body_wording(const FieldFault& f) {
  using T = FieldFault::Type;
  switch (f.type) {
    case T::NotObject: return fmt::format("invalid type: {}, expected struct {}", f.value->type_name(), f.record);
    case T::Missing: return fmt::format("missing field `{}`", f.key);
    case T::Inside: return fmt::format("{} for field `{}`", f.inner, f.key);
    default: break;
  }
  return fmt::format("invalid type: {}, expected {} for field `{}`", f.value->type_name(),
                     f.expected == base::FieldKind::Unsigned ? "u32" : "a string", f.key);
}

struct Layout {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::string_view required;  // the one key that cannot be absent, if any
};
// The members of each record in their declared order.
const Layout* layout_of(std::string_view name) {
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

// The record `name` as its members: an array is read positionally in the record's key order;
// any other value is left for the reader to refuse.
Result<json> named(json value, const char* name) {
  if (!value.is_array()) return value;
  const Layout* layout = layout_of(name);
  if (!layout) return err(fmt::format("invalid type: sequence, expected struct {}", name));
  const auto& keys = layout->keys;
  if (value.size() > keys.size())
    return err(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
  json members = json::object();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i < value.size()) {
      members[std::string(keys[i])] = value[i];
    } else if (keys[i] == layout->required) {
      return err(
          fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), name, keys.size()));
    }
  }
  return members;
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }

bool sized(std::string_view s) { return !s.empty() && s.size() <= 128; }

// The required member "device"; its faults in its own words, those of its shape named by the key.
DeviceBody read_device(FieldReader& body) {
  const json* v = body.value("device");
  if (!v) return {};
  auto members = named(*v, "ClaimDevice");
  if (!members) {
    body.inside("device", members.error());
    return {};
  }
  FieldReader d(*members, "ClaimDevice", body_wording);
  DeviceBody out{trimmed(d.text_or("deviceId", "")), trimmed(d.text_or("name", "")),
                 trimmed(d.text_or("platform", ""))};
  if (auto st = d.finish(); !st) {
    if (members->is_object())
      body.fail(st.error());
    else
      body.inside("device", st.error());
  }
  return out;
}

Err<BodyError> bad(std::string message) { return err(BodyError{"bad_request", std::move(message)}); }

// The body read as the record `name` with a version it speaks, then its members with `read`.
template <class F>
auto read_body(std::string_view text, const char* name, F&& read)
    -> Result<decltype(read(std::declval<FieldReader&>())), BodyError> {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return bad(parsed.error());
  auto members = named(std::move(*parsed), name);
  if (!members) return bad(members.error());
  FieldReader r(*members, name, body_wording);
  // "v": absent or null is none.
  const auto version = r.opt_u32("v");
  if (!r.ok()) return bad(r.finish().error());
  if (version && *version != 1) return err(BodyError{"unsupported_version", "protocol version mismatch"});
  auto out = read(r);
  if (auto st = r.finish(); !st) return bad(st.error());
  return out;
}

bool six_digits(std::string_view code) {
  return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<RequestCreateBody, BodyError> read_request_create_body(std::string_view text) {
  auto body = read_body(text, "RequestCreateRequest", [](FieldReader& r) { return RequestCreateBody{read_device(r)}; });
  if (body && (!sized(body->device.id) || !sized(body->device.name))) return bad("invalid pairing request");
  return body;
}

Result<RequestStatusBody, BodyError> read_request_status_body(std::string_view text) {
  auto body = read_body(text, "RequestStatusRequest", [](FieldReader& r) {
    return RequestStatusBody{trimmed(r.text_or("requestId", "")), trimmed(r.text_or("deviceId", ""))};
  });
  if (body && (body->request_id.empty() || body->device_id.empty())) return bad("invalid status request");
  return body;
}

Result<ClaimBody, BodyError> read_claim_body(std::string_view text) {
  auto body = read_body(text, "ClaimRequest", [](FieldReader& r) {
    std::string code = trimmed(r.text_or("code", ""));
    return ClaimBody{std::move(code), read_device(r)};
  });
  if (body && (!six_digits(body->code) || !sized(body->device.id) || !sized(body->device.name)))
    return bad("invalid pairing request");
  return body;
}

Result<ReconnectBody, BodyError> read_reconnect_body(std::string_view text) {
  auto body = read_body(text, "ReconnectRequest", [](FieldReader& r) {
    std::string host_id = trimmed(r.text_or("hostId", ""));
    std::string device_id = trimmed(r.text_or("deviceId", ""));
    return ReconnectBody{std::move(host_id), std::move(device_id), trimmed(r.text_or("secret", ""))};
  });
  if (body && (body->host_id.empty() || body->device_id.empty() || body->secret.empty()))
    return bad("invalid reconnect request");
  return body;
}

}  // namespace veknative::pairing
