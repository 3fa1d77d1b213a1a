#include "base/language.hpp"
#include "tickets/records.hpp"

#include <algorithm>

namespace veknative::tickets {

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
