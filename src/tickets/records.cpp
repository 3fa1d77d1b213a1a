#include "tickets/records.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace veknative::tickets {

namespace {

// The carried text of an unreadable reply in the language of the message around it.
std::string carried_text(const TicketsError& e, bool zh) {
  if (zh) return e.text;
  switch (e.unreadable) {
    case TicketsError::Unreadable::NotJson: return fmt::format("HTTP {}: the reply is not valid JSON", e.status);
    case TicketsError::Unreadable::NoData: return "the reply has no data";
    case TicketsError::Unreadable::None: break;
  }
  return e.text;
}

}  // namespace

std::string tickets_error_text(const TicketsError& e, bool zh) {
  using K = TicketsError::Kind;
  switch (e.kind) {
    case K::NotSignedIn: return zh ? "请先登录平台账号" : "Sign in to your platform account first";
    case K::SessionExpired: return zh ? "登录已过期，请重新登录" : "Session expired, please sign in again";
    case K::Forbidden: return (zh ? "没有权限：" : "Not permitted: ") + e.text;
    case K::Unavailable: return (zh ? "服务不可用：" : "Service unavailable: ") + e.text;
    case K::Network: return (zh ? "网络错误：" : "Network error: ") + e.text;
    case K::BadResponse: return (zh ? "响应解析失败：" : "Bad response: ") + carried_text(e, zh);
  }
  return e.text;
}

bool me_can(const Me& me, std::string_view scope) {
  for (const std::string& p : me.permissions) {
    if (p.empty()) continue;
    if (p == scope) return true;
    if (p.back() == '*' && scope.starts_with(std::string_view(p).substr(0, p.size() - 1))) return true;
  }
  return false;
}

std::optional<std::string_view> shown_role(const Me& me) {
  for (std::string_view want : {std::string_view("pm"), std::string_view("tester")})
    for (const std::string& r : me.roles)
      if (r == want) return want;
  if (me.roles.empty()) return std::nullopt;
  return me.roles.front();
}

TimelineEntry timeline_entry(const JsonValue& v) {
  TimelineEntry e;
  if (auto s = v.text_member("event_type")) e.event_type = *s;
  if (auto s = v.text_member("from_state")) e.from_state = *s;
  if (auto s = v.text_member("to_state")) e.to_state = *s;
  if (auto s = v.text_member("actor_sub")) e.actor_sub = *s;
  return e;
}

RunEntry run_entry(const JsonValue& v) {
  RunEntry e;
  if (auto s = v.text_member("run_no")) e.run_no = *s;
  if (auto s = v.text_member("state")) e.state = *s;
  if (auto s = v.text_member("branch")) e.branch = *s;
  return e;
}

std::optional<std::string> running_run_no(const TicketDetail& detail) {
  for (const JsonValue& r : detail.runs)
    if (r.text_member("state") == std::optional<std::string>("running")) return run_entry(r).run_no;
  return std::nullopt;
}

}  // namespace veknative::tickets
