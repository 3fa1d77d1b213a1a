#include "net/router.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <exception>
#include <set>

#include <fmt/format.h>

#include "base/log.hpp"

namespace veknative::net {

Result<std::vector<Router::Segment>> Router::parse_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/')
    return err(fmt::format("route pattern {:?} must start with /", pattern));
  std::vector<Segment> out;
  std::set<std::string> names;
  std::string_view rest = pattern.substr(1);
  if (rest.empty()) return out;  // "/"
  for (;;) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (!out.empty() && out.back().rest)
      return err(fmt::format("route pattern {:?}: a rest segment must be last", pattern));
    Segment s;
    if (!seg.empty() && seg.front() == '{') {
      if (seg.size() < 3 || seg.back() != '}')
        return err(fmt::format("route pattern {:?}: bad segment {:?}", pattern, seg));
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

Status Router::add_route(std::string method, std::string_view pattern, Handler handler, DeferredHandler deferred,
                         RouteLimits limits) {
  std::vector<Segment> parsed = VEK_TRY(parse_pattern(pattern));
  largest_body_limit_ = std::max(largest_body_limit_, limits.body_limit);
  routes_.push_back(
      Route{std::move(method), std::move(parsed), std::move(handler), std::move(deferred), std::move(limits)});
  return {};
}

Status Router::add(std::string method, std::string_view pattern, Handler handler, RouteLimits limits) {
  return add_route(std::move(method), pattern, std::move(handler), nullptr, std::move(limits));
}

Status Router::add_deferred(std::string method, std::string_view pattern, DeferredHandler handler, RouteLimits limits) {
  return add_route(std::move(method), pattern, nullptr, std::move(handler), std::move(limits));
}

Status Router::websocket(std::string_view pattern, WebSocketRoute route) {
  std::vector<Segment> parsed = VEK_TRY(parse_pattern(pattern));
  sockets_.push_back(SocketRoute{std::move(parsed), std::move(route)});
  return {};
}

Router::Found Router::find(const Request& request, const std::vector<std::string>& segments) const {
  Found out;
  const Route* get_fallback = nullptr;
  std::map<std::string, std::string> fallback_params;
  for (const auto& r : routes_) {
    auto params = match(r.pattern, segments);
    if (!params) continue;
    if (std::find(out.allowed.begin(), out.allowed.end(), r.method) == out.allowed.end())
      out.allowed.push_back(r.method);
    if (!out.route && r.method == request.method) {
      out.route = &r;
      out.params = std::move(*params);
    } else if (!get_fallback && request.method == "HEAD" && r.method == "GET") {
      get_fallback = &r;
      fallback_params = std::move(*params);
    }
  }
  if (!out.route && get_fallback) {
    out.route = get_fallback;
    out.params = std::move(fallback_params);
  }
  return out;
}

HeadDecision Router::check_head(const Request& head) const {
  HeadDecision out;
  out.takes_body = head.method != "GET" && head.method != "HEAD";
  auto split = split_target(head.target);
  if (!split) return out;
  Found found = find(head, split->segments);
  if (!found.route) return out;
  out.body_limit = found.route->limits.body_limit;
  if (!found.route->limits.head_check) return out;
  Request view = head;
  view.params = std::move(found.params);
  view.path = std::move(split->path);
  view.query = std::move(split->query);
  try {
    out.refusal = found.route->limits.head_check(view);
  } catch (const std::exception& e) {
    base::logger("VEKNative::net::router")->error("{} {}: the head check failed: {}", view.method, view.path, e.what());
    out.refusal = Response::status_only(500);
  }
  return out;
}

namespace {

// Calls the reply once; answers 500 when the last copy goes without a call.
struct ReplyOnce {
  explicit ReplyOnce(Reply d) : done(std::move(d)) {}
  ~ReplyOnce() {
    if (!fired.exchange(true)) done(Response::status_only(500));
  }
  void fire(Response r) {
    if (!fired.exchange(true)) done(std::move(r));
  }
  Reply done;
  std::atomic<bool> fired{false};
};

}  // namespace

void Router::dispatch(Request request, Reply done) const {
  auto split = split_target(request.target);
  if (!split) {
    done(fallback_ ? run(fallback_, request) : Response::status_only(400));
    return;
  }
  Found found = find(request, split->segments);
  if (!found.route && fallback_) {
    done(run(fallback_, request));
    return;
  }
  if (!found.route) {
    if (found.allowed.empty()) {
      done(Response::status_only(404));
      return;
    }
    auto& allowed = found.allowed;
    if (std::find(allowed.begin(), allowed.end(), "GET") != allowed.end() &&
        std::find(allowed.begin(), allowed.end(), "HEAD") == allowed.end())
      allowed.push_back("HEAD");
    std::string allow;
    for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    auto r = Response::status_only(405);
    r.set_header("Allow", allow);
    done(std::move(r));
    return;
  }
  request.params = std::move(found.params);
  request.path = std::move(split->path);
  request.query = std::move(split->query);
  if (!found.route->deferred) {
    done(run(found.route->handler, request));
    return;
  }
  auto once = std::make_shared<ReplyOnce>(std::move(done));
  std::string method = request.method, path = request.path;
  try {
    found.route->deferred(std::move(request), [once](Response r) { once->fire(std::move(r)); });
  } catch (const std::exception& e) {
    base::logger("VEKNative::net::router")->error("{} {}: the route failed: {}", method, path, e.what());
    once->fire(Response::status_only(500));
  } catch (...) {
    base::logger("VEKNative::net::router")->error("{} {}: the route failed", method, path);
    once->fire(Response::status_only(500));
  }
}

Response Router::handle(Request request) const {
  auto answer = std::make_shared<std::promise<Response>>();
  auto future = answer->get_future();
  dispatch(std::move(request), [answer](Response r) { answer->set_value(std::move(r)); });
  return future.get();
}

Response Router::run(const Handler& handler, const Request& request) const {
  try {
    return handler(request);
  } catch (const std::exception& e) {
    base::logger("VEKNative::net::router")
        ->error("{} {}: the route failed: {}", request.method, request.path, e.what());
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
