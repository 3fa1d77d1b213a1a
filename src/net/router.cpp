#include "net/router.hpp"

#include <algorithm>
#include <exception>
#include <set>

#include <fmt/format.h>

#include "base/log.hpp"

namespace veknative::net {

Result<std::vector<Router::Segment>> Router::parse_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') return err(fmt::format("route pattern {:?} must start with /", pattern));
  std::vector<Segment> out;
  std::set<std::string> names;
  std::string_view rest = pattern.substr(1);
  if (rest.empty()) return out;  // "/"
  for (;;) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (!out.empty() && out.back().rest) return err(fmt::format("route pattern {:?}: a rest segment must be last", pattern));
    Segment s;
    if (!seg.empty() && seg.front() == '{') {
      if (seg.size() < 3 || seg.back() != '}') return err(fmt::format("route pattern {:?}: bad segment {:?}", pattern, seg));
      std::string_view name = seg.substr(1, seg.size() - 2);
      if (name.size() > 3 && name.substr(name.size() - 3) == "...") {
        s.rest = true;
        name.remove_suffix(3);
      }
      if (name.empty() || name.find_first_of("{}/.") != std::string_view::npos)
        return err(fmt::format("route pattern {:?}: bad segment {:?}", pattern, seg));
      s.named = true;
      s.text = std::string(name);
      if (!names.insert(s.text).second) return err(fmt::format("route pattern {:?}: name {:?} repeats", pattern, name));
    } else {
      if (seg.find_first_of("{}") != std::string_view::npos)
        return err(fmt::format("route pattern {:?}: bad segment {:?}", pattern, seg));
      s.text = std::string(seg);
    }
    out.push_back(std::move(s));
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return out;
}

std::optional<std::map<std::string, std::string>> Router::match(const std::vector<Segment>& pattern,
                                                                const std::vector<std::string>& segments) {
  std::map<std::string, std::string> params;
  auto bad_value = [](const std::string& v) { return v.empty() || v == "." || v == ".."; };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const Segment& p = pattern[i];
    if (p.rest) {
      std::string joined;
      for (std::size_t k = i; k < segments.size(); ++k) {
        if (bad_value(segments[k])) return std::nullopt;
        if (k > i) joined += '/';
        joined += segments[k];
      }
      if (joined.empty()) return std::nullopt;
      params[p.text] = std::move(joined);
      return params;
    }
    if (i >= segments.size()) return std::nullopt;
    if (p.named) {
      if (bad_value(segments[i])) return std::nullopt;
      params[p.text] = segments[i];
    } else if (p.text != segments[i]) {
      return std::nullopt;
    }
  }
  if (segments.size() != pattern.size()) return std::nullopt;
  return params;
}

Status Router::add(std::string method, std::string_view pattern, Handler handler) {
  auto parsed = parse_pattern(pattern);
  if (!parsed) return err(parsed.error());
  routes_.push_back(Route{std::move(method), std::move(*parsed), std::move(handler)});
  return {};
}

Status Router::websocket(std::string_view pattern, WebSocketRoute route) {
  auto parsed = parse_pattern(pattern);
  if (!parsed) return err(parsed.error());
  sockets_.push_back(SocketRoute{std::move(*parsed), std::move(route)});
  return {};
}

Response Router::handle(Request request) const {
  auto split = split_target(request.target);
  if (!split) return fallback_ ? run(fallback_, request) : Response::status_only(400);
  const Route* found = nullptr;
  const Route* get_fallback = nullptr;
  std::map<std::string, std::string> found_params, fallback_params;
  std::vector<std::string> allowed;
  for (const auto& r : routes_) {
    auto params = match(r.pattern, split->segments);
    if (!params) continue;
    if (std::find(allowed.begin(), allowed.end(), r.method) == allowed.end()) allowed.push_back(r.method);
    if (!found && r.method == request.method) {
      found = &r;
      found_params = std::move(*params);
    } else if (!get_fallback && request.method == "HEAD" && r.method == "GET") {
      get_fallback = &r;
      fallback_params = std::move(*params);
    }
  }
  if (!found && get_fallback) {
    found = get_fallback;
    found_params = std::move(fallback_params);
  }
  if (!found && fallback_) return run(fallback_, request);
  if (!found) {
    if (allowed.empty()) return Response::status_only(404);
    if (std::find(allowed.begin(), allowed.end(), "GET") != allowed.end() &&
        std::find(allowed.begin(), allowed.end(), "HEAD") == allowed.end())
      allowed.push_back("HEAD");
    std::string allow;
    for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    auto r = Response::status_only(405);
    r.set_header("Allow", allow);
    return r;
  }
  request.params = std::move(found_params);
  request.path = std::move(split->path);
  request.query = std::move(split->query);
  return run(found->handler, request);
}

Response Router::run(const Handler& handler, const Request& request) const {
  try {
    return handler(request);
  } catch (const std::exception& e) {
    base::logger("VEKNative::net::router")->error("{} {}: the route failed: {}", request.method, request.path, e.what());
  } catch (...) {
    base::logger("VEKNative::net::router")->error("{} {}: the route failed", request.method, request.path);
  }
  return Response::status_only(500);
}

const WebSocketRoute* Router::find_websocket(Request& request) const {
  if (request.method != "GET") return nullptr;
  auto split = split_target(request.target);
  if (!split) return nullptr;
  for (const auto& s : sockets_) {
    if (auto params = match(s.pattern, split->segments)) {
      request.params = std::move(*params);
      return &s.route;
    }
  }
  return nullptr;
}

}  // namespace veknative::net
