// The DevTools client of the phone preview.
#include "phone_preview/cdp.hpp"

#include <optional>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "net/http_client.hpp"
#include "net/websocket_client.hpp"

namespace veknative::phone_preview {

namespace asio = boost::asio;
using net::WebSocketClient;
using error_code = boost::system::error_code;
using nlohmann::json;

struct CdpConnection::Impl {
  asio::io_context io;
  std::shared_ptr<WebSocketClient> ws = WebSocketClient::create(io.get_executor());
  std::chrono::milliseconds limit{kCdpCallLimit};

  // Runs the started operation until it finishes or the limit passes; then the socket is closed
  // and the operation ends with an error.
  bool run_until_done(const bool& done) {
    io.restart();
    io.run_for(limit);
    if (done) return true;
    ws->close_socket();
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
    return false;
  }
};

CdpConnection::CdpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CdpConnection::~CdpConnection() = default;

namespace {

// The text as JSON, or a discarded value with the JSON reader's own message in `reason`.
json parse_or_reason(std::string_view text, std::string& reason) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    reason = e.what();
    return json(json::value_t::discarded);
  }
}

// Host (lower case, without brackets) and port of a URL of the scheme, the given port when it
// names none.
struct HostPort {
  std::string host, port;
  friend bool operator==(const HostPort&, const HostPort&) = default;
};
std::optional<HostPort> host_port(std::string_view url, std::string_view scheme, std::string_view default_port) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme() != scheme) return std::nullopt;
  HostPort out{base::ascii_lower(parsed->host_address()),
               parsed->has_port() ? std::string(parsed->port()) : std::string(default_port)};
  if (out.host.size() > 2 && out.host.front() == '[') out.host = out.host.substr(1, out.host.size() - 2);
  return out;
}

}  // namespace

Result<std::vector<CdpPageTarget>> cdp_page_targets(const std::string& base_url, std::chrono::milliseconds limit) {
  std::string base = base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // A page's socket is taken only on the endpoint's own host and port: a list that names another
  // (a program listening elsewhere, another computer) would hand the phone's picture and input to it.
  const auto own = host_port(base, "http", "80");
  const net::HttpClient client;
  net::HttpCall call;
  call.connect_timeout = limit;
  call.total_timeout = limit;
  call.max_body = std::size_t{8} << 20;
  net::HttpRequest request;
  request.url = base + "/json/list";
  auto response = client.send(request, call);
  if (!response) return err(fmt::format("CDP /json/list: {}", response.error().text));
  std::string reason;
  const json list = parse_or_reason(response->body, reason);
  if (list.is_discarded()) return err(fmt::format("CDP /json/list is not JSON: {}", reason));
  if (!list.is_array()) return err("CDP /json/list did not return an array");
  std::vector<CdpPageTarget> out;
  for (const auto& e : list) {
    if (!e.is_object()) continue;
    auto type = e.find("type");
    auto ws = e.find("webSocketDebuggerUrl");
    if (type == e.end() || *type != "page" || ws == e.end() || !ws->is_string()) continue;
    if (!own || host_port(ws->get_ref<const std::string&>(), "ws", "80") != own) continue;
    auto title = e.find("title");
    out.push_back(
        {ws->get<std::string>(), title != e.end() && title->is_string() ? title->get<std::string>() : "CDP page"});
  }
  if (out.empty()) return err("CDP has no page target");
  return out;
}

Result<std::unique_ptr<CdpConnection>> cdp_connect(const std::string& ws_url, std::chrono::milliseconds limit) {
  auto parsed = boost::urls::parse_uri(ws_url);
  if (!parsed) return err(fmt::format("CDP websocket: URL error: {}", parsed.error().message()));
  if (parsed->scheme() != "ws") return err("CDP websocket: URL error: only ws URLs are supported");
  WebSocketClient::Target target;
  target.host = std::string(parsed->host_address());
  if (target.host.size() > 2 && target.host.front() == '[') target.host = target.host.substr(1, target.host.size() - 2);
  target.port = parsed->has_port() ? std::string(parsed->port()) : "80";
  target.host_header = std::string(parsed->encoded_host_and_port());
  target.target = std::string(parsed->encoded_target());
  if (target.target.empty()) target.target = "/";
  auto impl = std::make_unique<CdpConnection::Impl>();
  impl->limit = limit;
  impl->ws->read_message_max(std::size_t{64} << 20);
  bool done = false;
  error_code result;
  impl->ws->connect(std::move(target), [&](error_code ec) {
    result = ec;
    done = true;
  });
  if (!impl->run_until_done(done)) return err("CDP websocket: IO error: timed out");
  if (result) return err(fmt::format("CDP websocket: IO error: {}", result.message()));
  return std::make_unique<CdpConnection>(std::move(impl));
}

Result<json> CdpConnection::call(const std::string& method, std::uint64_t id, const json& params) {
  auto& ws = *impl_->ws;
  const std::string request = json{{"id", id}, {"method", method}, {"params", params}}.dump();
  bool done = false;
  error_code ec;
  ws.write(request, true, [&](error_code e) {
    ec = e;
    done = true;
  });
  if (!impl_->run_until_done(done)) return err(fmt::format("CDP send {}: IO error: timed out", method));
  if (ec) return err(fmt::format("CDP send {}: IO error: {}", method, ec.message()));
  const auto deadline = std::chrono::steady_clock::now() + impl_->limit;
  for (;;) {
    std::string message;
    done = false;
    ws.read([&](error_code e, std::string m) {
      ec = e;
      message = std::move(m);
      done = true;
    });
    if (std::chrono::steady_clock::now() >= deadline || !impl_->run_until_done(done))
      return err(fmt::format("CDP read {}: IO error: timed out", method));
    if (WebSocketClient::is_closed(ec) || WebSocketClient::is_eof(ec))
      return err(fmt::format("CDP closed while waiting for {}", method));
    if (ec) return err(fmt::format("CDP read {}: IO error: {}", method, ec.message()));
    if (!ws.got_text()) continue;
    std::string reason;
    const json reply = parse_or_reason(message, reason);
    if (reply.is_discarded()) return err(fmt::format("CDP {} reply is not JSON: {}", method, reason));
    if (!reply.is_object()) continue;
    auto rid = reply.find("id");
    if (rid == reply.end() || !rid->is_number_integer() ||
        (rid->is_number_unsigned()
             ? rid->get<std::uint64_t>() != id
             : rid->get<std::int64_t>() < 0 || static_cast<std::uint64_t>(rid->get<std::int64_t>()) != id))
      continue;
    if (auto e = reply.find("error"); e != reply.end()) {
      std::string message = "unknown error";
      if (e->is_object())
        if (auto m = e->find("message"); m != e->end() && m->is_string()) message = m->get<std::string>();
      return err(fmt::format("CDP {}: {}", method, message));
    }
    auto r = reply.find("result");
    return r == reply.end() ? json(nullptr) : *r;
  }
}

namespace {

struct Viewport {
  double width = 0, height = 0;
};

Result<Viewport> cdp_viewport(CdpConnection& c) {
  json metrics = VEK_TRY(c.call("Page.getLayoutMetrics", 1, json::object()));
  if (!metrics.is_object() || !metrics.contains("cssVisualViewport")) return err("CDP page has no cssVisualViewport");
  const json& v = metrics["cssVisualViewport"];
  auto number = [&](const char* k) {
    return v.is_object() && v.contains(k) && v[k].is_number() ? v[k].get<double>() : 0.0;
  };
  Viewport out{number("clientWidth"), number("clientHeight")};
  if (!(out.width > 0) || !(out.height > 0)) return err("CDP page viewport is empty");
  return out;
}

struct Page {
  CdpPageTarget target;
  std::unique_ptr<CdpConnection> connection;
  Viewport viewport;
};

Result<Page> open_page(const std::string& base_url, std::chrono::milliseconds limit = kCdpCallLimit) {
  const auto targets = VEK_TRY(cdp_page_targets(base_url, limit));
  Page page{targets.front(), nullptr, {}};
  page.connection = VEK_TRY(cdp_connect(page.target.ws_url, limit));
  page.viewport = VEK_TRY(cdp_viewport(*page.connection));
  return page;
}

Result<std::string> base64_decode(const std::string& text) {
  auto bytes = base::base64_decode(text);
  if (!bytes) return err(bytes.error().kind == base::Base64Fault::Kind::Symbol ? "invalid symbol" : "invalid length");
  return std::move(*bytes);
}

}  // namespace

Result<CdpKey> cdp_key_code(std::string_view name) {
  struct Row {
    std::string_view name, key;
    int code;
  };
  static constexpr Row kKeys[] = {
      {"enter", "Enter", 13},
      {"return", "Enter", 13},
      {"tab", "Tab", 9},
      {"esc", "Escape", 27},
      {"escape", "Escape", 27},
      {"backspace", "Backspace", 8},
      {"delete", "Delete", 46},
      {"up", "ArrowUp", 38},
      {"arrowup", "ArrowUp", 38},
      {"down", "ArrowDown", 40},
      {"arrowdown", "ArrowDown", 40},
      {"left", "ArrowLeft", 37},
      {"arrowleft", "ArrowLeft", 37},
      {"right", "ArrowRight", 39},
      {"arrowright", "ArrowRight", 39},
      {"home", "Home", 36},
      {"end", "End", 35},
      {"pageup", "PageUp", 33},
      {"pagedown", "PageDown", 34},
  };
  const std::string lowered = base::ascii_lower(name);
  for (const auto& r : kKeys)
    if (r.name == lowered) return CdpKey{std::string(r.key), r.code};
  return err(fmt::format("unsupported key {}", lowered));
}

int cdp_modifier_mask(const std::vector<std::string>& mods) {
  int mask = 0;
  for (const auto& m : mods) {
    if (m == "alt" || m == "option") mask |= 1;
    if (m == "ctrl" || m == "control") mask |= 2;
    if (m == "meta" || m == "cmd" || m == "command") mask |= 4;
    if (m == "shift") mask |= 8;
  }
  return mask;
}

Result<CdpScreenshot> cdp_screenshot(const std::string& base_url, int quality, std::chrono::milliseconds limit) {
  Page page = VEK_TRY(open_page(base_url, limit));
  json shot = VEK_TRY(page.connection->call("Page.captureScreenshot", 2,
                                            json{{"format", "jpeg"}, {"quality", quality}, {"fromSurface", true}}));
  if (!shot.is_object() || !shot.contains("data") || !shot["data"].is_string())
    return err("CDP screenshot carried no data");
  auto bytes = base64_decode(shot["data"].get<std::string>());
  if (!bytes) return err(fmt::format("CDP screenshot base64: {}", bytes.error()));
  return CdpScreenshot{std::move(*bytes), page.target.title, page.viewport.width, page.viewport.height};
}

Status cdp_dispatch_input(const std::string& base_url, const std::vector<InputEvent>& events) {
  Page page = VEK_TRY(open_page(base_url));
  const auto [W, H] = page.viewport;
  std::uint64_t id = 10;
  auto send = [&](const char* method, json params) -> Status {
    VEK_TRY(page.connection->call(method, id, params));
    ++id;
    return {};
  };
  for (const auto& event : events) {
    if (auto valid = validate_input_event(event); !valid) return valid;
    if (const auto* p = std::get_if<PointerEvent>(&event)) {
      const double x = W * p->u, y = H * p->v;
      auto mouse = [&](const char* type, const char* button, int clicks) {
        return send("Input.dispatchMouseEvent",
                    json{{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"clickCount", clicks}});
      };
      Status s;
      if (p->action == "down")
        s = mouse("mousePressed", "left", 1);
      else if (p->action == "up")
        s = mouse("mouseReleased", "left", 1);
      else if (p->action == "move")
        s = mouse("mouseMoved", "none", 0);
      else if (p->action == "right") {
        s = mouse("mousePressed", "right", 1);
        if (s) s = mouse("mouseReleased", "right", 1);
      } else if (p->action == "double") {
        s = mouse("mousePressed", "left", 2);
        if (s) s = mouse("mouseReleased", "left", 2);
      } else {
        return err(fmt::format("unknown pointer action {}", p->action));
      }
      if (!s) return s;
    } else if (const auto* s = std::get_if<ScrollEvent>(&event)) {
      if (auto r = send("Input.dispatchMouseEvent", json{{"type", "mouseWheel"},
                                                         {"x", W * s->u},
                                                         {"y", H * s->v},
                                                         {"deltaX", s->dx * 40},
                                                         {"deltaY", s->dy * 40}});
          !r)
        return r;
    } else if (const auto* k = std::get_if<KeyEvent>(&event)) {
      const CdpKey key = VEK_TRY(cdp_key_code(k->key));
      const int mask = cdp_modifier_mask(k->mods);
      for (const char* type : {"keyDown", "keyUp"})
        if (auto r = send("Input.dispatchKeyEvent", json{{"type", type},
                                                         {"key", key.key},
                                                         {"code", key.key},
                                                         {"windowsVirtualKeyCode", key.virtual_key},
                                                         {"modifiers", mask}});
            !r)
          return r;
    } else {
      if (auto r = send("Input.insertText", json{{"text", std::get<TextEvent>(event).text}}); !r) return r;
    }
  }
  return {};
}

}  // namespace veknative::phone_preview
