#include "net/http_message.hpp"
#include "base/text.hpp"

#include <algorithm>

#include <boost/beast/http/status.hpp>
#include <boost/url/parse.hpp>

namespace veknative::net {

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (base::ascii_iequals(k, name)) return std::string_view(v);
  return std::nullopt;
}

std::string media_type_of(const HeaderList& headers) {
  std::string_view value = find_header(headers, "Content-Type").value_or("");
  return base::ascii_lower(base::trim_unicode(value.substr(0, value.find(';'))));
}

std::optional<std::string_view> Request::query_value(std::string_view name) const {
  for (const auto& [k, v] : query)
    if (k == name) return std::string_view(v);
  return std::nullopt;
}

std::optional<std::string_view> Request::param(std::string_view name) const {
  auto it = params.find(std::string(name));
  if (it == params.end()) return std::nullopt;
  return std::string_view(it->second);
}

Response& Response::set_header(std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& h) { return base::ascii_iequals(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Response Response::text(int status, std::string body, std::string content_type) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

Response Response::status_only(int status) {
  std::string_view reason = reason_phrase(status);
  return text(status, reason.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string(reason));
}

std::string_view reason_phrase(int status) {
  namespace http = boost::beast::http;
  if (status < 100 || status > 999) return {};
  auto s = http::int_to_status(static_cast<unsigned>(status));
  if (s == http::status::unknown) return {};
  auto r = http::obsolete_reason(s);
  return {r.data(), r.size()};
}

std::optional<SplitTarget> split_target(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return std::nullopt;
  SplitTarget out;
  const auto& u = *parsed;
  // Decoding may fail on a broken escape the grammar let through; every part is checked.
  try {
    out.path = u.path();
    for (auto seg : u.segments()) out.segments.push_back(seg);
    for (auto p : u.params()) out.query.emplace_back(p.key, p.has_value ? p.value : std::string());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace veknative::net
