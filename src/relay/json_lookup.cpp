#include "relay/json_lookup.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace veknative::relay {

using json = nlohmann::json;

const json* json_at(const json& value, std::string_view path) {
  const json* at = &value;
  while (true) {
    std::size_t dot = path.find('.');
    std::string_view step = path.substr(0, dot);
    if (!at->is_object()) return nullptr;
    auto it = at->find(std::string(step));
    if (it == at->end()) return nullptr;
    at = &*it;
    if (dot == std::string_view::npos) return at;
    path.remove_prefix(dot + 1);
  }
}

std::string shortest_double(double v) {
  if (!std::isfinite(v)) return "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string number_text(const json& n) {
  if (n.is_number_unsigned()) return std::to_string(n.get<std::uint64_t>());
  if (n.is_number_integer()) return std::to_string(n.get<std::int64_t>());
  return shortest_double(n.get<double>());
}

std::optional<std::string> value_str(const json& value, Aliases aliases) {
  for (auto a : aliases) {
    const json* v = json_at(value, a);
    if (v && v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      if (!base::trim_unicode(s).empty()) return s;
    }
  }
  for (auto a : aliases) {
    const json* v = json_at(value, a);
    if (v && v->is_number()) return number_text(*v);
  }
  return std::nullopt;
}

namespace {

std::optional<std::uint64_t> u64_of(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return std::nullopt;
  }
  if (v.is_string()) {
    std::string_view t = base::trim_unicode(v.get_ref<const std::string&>());
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    for (char c : t)
      if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t out = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), out);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> value_u64(const json& value, Aliases aliases) {
  for (auto a : aliases) {
    const json* v = json_at(value, a);
    if (!v) continue;
    if (auto n = u64_of(*v)) return n;
  }
  return std::nullopt;
}

const json& reply_payload(const json& reply) {
  if (reply.is_object()) {
    auto ok = reply.find("ok");
    auto data = reply.find("data");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>() && data != reply.end()) return *data;
  }
  return reply;
}

std::optional<std::string> reply_str(const json& reply, Aliases aliases) {
  const json& payload = reply_payload(reply);
  if (auto v = value_str(payload, aliases)) return v;
  if (&payload != &reply) return value_str(reply, aliases);
  return std::nullopt;
}

std::optional<std::uint64_t> reply_u64(const json& reply, Aliases aliases) {
  const json& payload = reply_payload(reply);
  if (auto v = value_u64(payload, aliases)) return v;
  if (&payload != &reply) return value_u64(reply, aliases);
  return std::nullopt;
}

std::optional<bool> reply_bool(const json& reply, Aliases aliases) {
  auto find = [&](const json& on) -> std::optional<bool> {
    for (auto a : aliases) {
      const json* v = json_at(on, a);
      if (v && v->is_boolean()) return v->get<bool>();
    }
    return std::nullopt;
  };
  const json& payload = reply_payload(reply);
  if (auto v = find(payload)) return v;
  if (&payload != &reply) return find(reply);
  return std::nullopt;
}

}  // namespace veknative::relay
