#include "fakes/fake_host.hpp"

#include "fakes/fake_host_impl.hpp"

namespace veknative::fakes {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::path() const {
  auto q = target.find('?');
  return q == std::string::npos ? target : target.substr(0, q);
}

std::optional<std::string> RecordedRequest::query(std::string_view name) const {
  auto r = boost::urls::parse_origin_form(target);
  if (!r) return std::nullopt;
  for (auto p : r->params()) {
    if (p.key == name) return std::string(p.value);
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) out.push_back(v);
  return out;
}

json RecordedRequest::json_body() const {
  return json::parse(body, nullptr, false).is_discarded() ? json() : json::parse(body);
}

// ---- RpcReply ----

RpcReply RpcReply::ok(json v) {
  RpcReply r;
  r.value = std::move(v);
  return r;
}
RpcReply RpcReply::error(std::string code, std::string message) {
  RpcReply r;
  r.kind = Kind::RpcError;
  r.code = std::move(code);
  r.message = std::move(message);
  return r;
}
RpcReply RpcReply::http(int status, std::string body, Headers headers) {
  RpcReply r;
  r.kind = Kind::HttpStatus;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}
RpcReply RpcReply::raw(std::string body, std::string content_type) {
  RpcReply r;
  r.kind = Kind::RawBody;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}
RpcReply RpcReply::wrong_rpc_id(json v) {
  RpcReply r;
  r.kind = Kind::WrongRpcId;
  r.value = std::move(v);
  return r;
}
RpcReply RpcReply::drop() {
  RpcReply r;
  r.kind = Kind::DropConnection;
  return r;
}
RpcReply RpcReply::after(std::chrono::milliseconds d) && {
  delay = d;
  return std::move(*this);
}
RpcReply RpcReply::held_until(std::string name) && {
  gate = std::move(name);
  return std::move(*this);
}

FakeHost::FakeHost() : FakeHost(Options{}) {}

FakeHost::FakeHost(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  impl_->port = impl_->options.port;
  impl_->listen();
  impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
}

FakeHost::~FakeHost() {
  asio::post(impl_->ioc, [impl = impl_] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    if (impl->current) impl->current->drop();
    impl->ioc.stop();
  });
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t FakeHost::port() const { return impl_->port; }
std::string FakeHost::base() const { return fmt::format("http://127.0.0.1:{}", impl_->port); }
std::string FakeHost::url() const {
  return base() + "/?token=" + boost::urls::encode(impl_->options.token, boost::urls::unreserved_chars);
}
const std::string& FakeHost::token() const { return impl_->options.token; }

void FakeHost::on_rpc(std::string method, RpcReply reply) {
  on_rpc(std::move(method), [reply](const json&) { return reply; });
}
void FakeHost::on_rpc(std::string method, std::function<RpcReply(const json&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->rpc_sticky[std::move(method)] = std::move(handler);
}
void FakeHost::queue_rpc(std::string method, RpcReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->rpc_queued[std::move(method)].push_back(std::move(reply));
}
void FakeHost::on_http(std::string path, HttpReply reply) {
  on_http(std::move(path), [reply](const RecordedRequest&) { return reply; });
}
void FakeHost::on_http(std::string path, std::function<HttpReply(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->http_routes[std::move(path)] = std::move(handler);
}
void FakeHost::on_stream(std::string endpoint, StreamScript script) {
  on_stream(std::move(endpoint), [script](const std::string&, const json&) { return script; });
}
void FakeHost::on_stream(std::string endpoint,
                         std::function<StreamScript(const std::string&, const json&)> fn) {
  std::lock_guard lock(impl_->mutex);
  impl_->streams[std::move(endpoint)] = std::move(fn);
}
void FakeHost::fault_next_mux(MuxFault fault, std::optional<std::string> reason, int count) {
  std::lock_guard lock(impl_->mutex);
  for (int i = 0; i < count; ++i) impl_->mux_faults.emplace_back(fault, reason);
}
void FakeHost::refuse_next_mux(int status, int count) {
  std::lock_guard lock(impl_->mutex);
  for (int i = 0; i < count; ++i) impl_->mux_refusals.push_back(status);
}

void FakeHost::stall_next_mux(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->mux_stalls += count;
}

void FakeHost::react(Reaction reaction) {
  std::lock_guard lock(impl_->mutex);
  impl_->reactions.emplace_back(std::move(reaction), 0);
}
void FakeHost::open_gate(const std::string& name) {
  std::lock_guard lock(impl_->mutex);
  impl_->open_gates.insert(name);
}
void FakeHost::serve_terminal(FakeTerminal terminal) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->terminal = terminal;
  }
  const std::string title = terminal.title;
  on_rpc("terminal/create", [title](const json& args) {
    const json request = args.is_object() && args.contains("request") ? args["request"] : json::object();
    return RpcReply::ok({{"id", request.value("id", "fake-terminal")},
                         {"title", title},
                         {"cols", request.value("cols", 100)},
                         {"rows", request.value("rows", 30)}});
  });
  on_stream("terminal/attach", [terminal](const std::string&, const json&) {
    StreamScript script;
    script.items.push_back(json{{"type", "state"}, {"info", {{"state", "running"}, {"title", terminal.title}}}, {"writable", true}});
    script.items.push_back(json{{"type", "output"}, {"data", terminal.greeting + terminal.prompt}});
    return script;
  });
}

void FakeHost::slow_uploads(SlowUpload slow) {
  std::lock_guard lock(impl_->mutex);
  impl_->slow_upload = slow;
}

int FakeHost::uploads_started() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->uploads_started;
}

void FakeHost::on_request(std::function<void(const RecordedRequest&)> fn) {
  std::lock_guard lock(impl_->mutex);
  impl_->request_hook = std::move(fn);
}

bool FakeHost::send_frame(const json& frame) { return send_text(frame.dump()); }
bool FakeHost::send_text(std::string text) {
  return impl_->with_current([&](MuxConn& c) { c.enqueue(true, std::move(text)); });
}
bool FakeHost::send_texts(std::vector<std::string> texts) {
  return impl_->with_current([&](MuxConn& c) {
    for (auto& t : texts) c.enqueue(true, std::move(t));
  });
}
bool FakeHost::send_binary(std::string data) {
  return impl_->with_current([&](MuxConn& c) { c.enqueue(false, std::move(data)); });
}
bool FakeHost::send_item(const std::string& stream_id, json value) {
  return send_frame(json{{"type", "item"}, {"streamId", stream_id}, {"value", std::move(value)}});
}
bool FakeHost::send_items(const std::string& stream_id, std::vector<json> values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (auto& v : values)
    texts.push_back(json{{"type", "item"}, {"streamId", stream_id}, {"value", std::move(v)}}.dump());
  return impl_->with_current([&](MuxConn& c) {
    for (auto& t : texts) c.enqueue(true, std::move(t));
  });
}
bool FakeHost::send_end(const std::string& stream_id) {
  return send_frame(json{{"type", "end"}, {"streamId", stream_id}});
}
bool FakeHost::send_error(const std::string& stream_id, json error) {
  return send_frame(json{{"type", "error"}, {"streamId", stream_id}, {"error", std::move(error)}});
}
int FakeHost::send_to_session(const std::string& endpoint, const std::string& session_id, const json& value) {
  return impl_->on_io([&] {
    const auto to = impl_->streams_following(endpoint, session_id);
    for (const auto& [conn, id] : to)
      conn->enqueue(true, json{{"type", "item"}, {"streamId", id}, {"value", value}}.dump());
    return static_cast<int>(to.size());
  });
}
int FakeHost::streams_following(const std::string& endpoint, const std::string& session_id) const {
  return impl_->on_io([&] { return static_cast<int>(impl_->streams_following(endpoint, session_id).size()); });
}
void FakeHost::close_mux(std::optional<std::string> reason) {
  impl_->with_current([&](MuxConn& c) {
    c.close(reason);
    impl_->forget_events_of(c.number);
  });
}
void FakeHost::drop_mux() {
  impl_->with_current([&](MuxConn& c) {
    c.drop();
    impl_->forget_events_of(c.number);
  });
}

void FakeHost::hang(std::chrono::milliseconds d) {
  asio::post(impl_->ioc, [d] { std::this_thread::sleep_for(d); });
}

void FakeHost::hold_interaction(HeldInteraction interaction) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->serve_answers = true;
    auto& held = impl_->held;
    auto it = std::find_if(held.begin(), held.end(),
                           [&](const HeldInteraction& h) { return h.event_id == interaction.event_id; });
    if (it != held.end()) *it = interaction;
    else held.push_back(interaction);
  }
  impl_->on_io([&] { impl_->send_to_events(waterfall_item(interaction)); });
}

void FakeHost::withdraw_interaction(const std::string& event_id) {
  {
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->held, [&](const HeldInteraction& h) { return h.event_id == event_id; });
  }
  impl_->on_io([&] { impl_->send_to_events(json{{"type", "cancel"}, {"eventId", event_id}}); });
}

void FakeHost::forget_interactions() {
  std::lock_guard lock(impl_->mutex);
  impl_->held.clear();
}

std::vector<HeldInteraction> FakeHost::held_interactions() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->held;
}

std::vector<json> FakeHost::taken_answers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->taken;
}

std::string FakeHost::events_client_id() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->events_client;
}

bool FakeHost::restart(std::chrono::milliseconds down, std::optional<std::string> new_token) {
  impl_->on_io([&] {
    ++impl_->generation;
    if (new_token) impl_->options.token = std::move(*new_token);
    beast::error_code ec;
    impl_->acceptor.close(ec);
    for (auto& w : impl_->conns)
      if (auto c = w.lock()) c->drop();
    impl_->conns.clear();
    if (impl_->events_stream) impl_->forget_events_of(impl_->events_stream->first);
    impl_->latest_stream.clear();
    impl_->open_streams.clear();
    std::lock_guard lock(impl_->mutex);
    impl_->cookies.clear();
  });
  if (down.count() > 0) std::this_thread::sleep_for(down);
  return impl_->on_io([&] {
    try {
      impl_->listen();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
}

std::vector<RecordedRequest> FakeHost::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}
std::vector<RecordedRequest> FakeHost::requests_to(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->requests)
    if (r.path() == path) out.push_back(r);
  return out;
}
std::vector<MuxFrame> FakeHost::mux_frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}
std::vector<MuxFrame> FakeHost::mux_frames_of(int connection) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<MuxFrame> out;
  for (const auto& f : impl_->frames)
    if (f.connection == connection) out.push_back(f);
  return out;
}
int FakeHost::mux_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->mux_count;
}
std::vector<std::string> FakeHost::issued_cookies() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->cookies;
}

bool FakeHost::wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    std::unique_lock lock(impl_->mutex);
    if (impl_->cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                          std::chrono::milliseconds(5))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return pred();
    }
  }
}

std::optional<std::string> FakeHost::wait_for_open(const std::string& endpoint, int connection,
                                                   std::chrono::milliseconds timeout) const {
  std::optional<std::string> id;
  wait_until(
      [&] {
        std::lock_guard lock(impl_->mutex);
        for (auto it = impl_->frames.rbegin(); it != impl_->frames.rend(); ++it) {
          if (connection != 0 && it->connection != connection) continue;
          const json& f = it->frame;
          if (f.is_object() && f.value("type", "") == "open" && f.value("endpoint", "") == endpoint) {
            id = f.value("streamId", "");
            return true;
          }
        }
        return false;
      },
      timeout);
  return id;
}

namespace {

// Whether a scripted value holds an "{{args:POINTER}}" text anywhere.
bool has_arg_placeholder(const json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    return s.rfind("{{args:", 0) == 0 && s.size() > 9 && s.compare(s.size() - 2, 2, "}}") == 0;
  }
  if (v.is_structured())
    for (const auto& e : v)
      if (has_arg_placeholder(e)) return true;
  return false;
}

// The value with every "{{args:POINTER}}" text replaced by that part of the call's arguments.
json fill_arg_placeholders(const json& v, const json& args) {
  if (v.is_string() && has_arg_placeholder(v)) {
    const auto& s = v.get_ref<const std::string&>();
    try {
      const json::json_pointer pointer(s.substr(7, s.size() - 9));
      return args.contains(pointer) ? args.at(pointer) : json();
    } catch (const json::exception&) {
      return json();
    }
  }
  if (v.is_object()) {
    json out = json::object();
    for (const auto& [k, e] : v.items()) out[k] = fill_arg_placeholders(e, args);
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    for (const auto& e : v) out.push_back(fill_arg_placeholders(e, args));
    return out;
  }
  return v;
}

std::optional<RpcReply> reply_from_script(const json& r) {
  if (!r.is_object()) return std::nullopt;
  RpcReply out;
  if (r.value("drop", false)) {
    out = RpcReply::drop();
  } else if (r.contains("raw") && r["raw"].is_string()) {
    out = RpcReply::raw(r["raw"].get<std::string>());
  } else if (r.contains("error")) {
    const json& e = r["error"];
    out = RpcReply::error(e.value("code", ""), e.value("message", ""));
  } else if (r.contains("status")) {
    out = RpcReply::http(r.value("status", 500), r.value("body", ""));
  } else {
    out = RpcReply::ok(r.contains("value") ? r["value"] : json());
  }
  out.delay = std::chrono::milliseconds(r.value("delayMs", 0));
  return out;
}

}  // namespace

json fill_call_placeholders(const json& value, const json& args) {
  return has_arg_placeholder(value) ? fill_arg_placeholders(value, args) : value;
}

std::optional<std::string> FakeHost::load_script(const json& script) {
  if (!script.is_object()) return std::string("the script is not a JSON object");
  if (script.contains("rpc") && script["rpc"].is_object()) {
    for (const auto& [method, r] : script["rpc"].items()) {
      auto reply = reply_from_script(r);
      if (!reply) return fmt::format("the reply of {} is not an object", method);
      if (reply->kind == RpcReply::Kind::Value && has_arg_placeholder(reply->value)) {
        on_rpc(method, [reply = *reply](const json& args) {
          RpcReply filled = reply;
          filled.value = fill_arg_placeholders(reply.value, args);
          return filled;
        });
      } else {
        if (reply->kind == RpcReply::Kind::Value) {
          reply->written_value = std::make_shared<const std::string>(reply->value.dump());
          reply->value = nullptr;
        }
        on_rpc(method, *reply);
      }
    }
  }
  if (script.contains("rpcOnce")) {
    if (!script["rpcOnce"].is_object()) return std::string("the one-shot replies are not an object");
    for (const auto& [method, replies] : script["rpcOnce"].items()) {
      if (!replies.is_array()) return fmt::format("the one-shot replies of {} are not a list", method);
      for (const auto& r : replies) {
        auto reply = reply_from_script(r);
        if (!reply) return fmt::format("a one-shot reply of {} is not an object", method);
        queue_rpc(method, std::move(*reply));
      }
    }
  }
  if (script.contains("streams") && script["streams"].is_object()) {
    const auto stream_script = [&](const json& s, const std::string& endpoint) {
      StreamScript st;
      if (s.contains("items") && s["items"].is_array()) {
        // The events stream's items are read as they go out (its "ready" names the client).
        if (endpoint == "$events") {
          for (const auto& i : s["items"]) st.items.push_back(i);
        } else {
          auto written = std::make_shared<std::vector<std::string>>();
          for (const auto& i : s["items"]) written->push_back(i.dump());
          st.written = std::move(written);
        }
      }
      if (s.contains("error")) st.error = s["error"];
      st.end = s.value("end", false);
      return st;
    };
    for (const auto& [endpoint, s] : script["streams"].items()) {
      StreamScript st = stream_script(s, endpoint);
      if (!s.contains("bySession")) {
        on_stream(endpoint, st);
        continue;
      }
      if (!s["bySession"].is_object()) return fmt::format("the bySession of {} is not an object", endpoint);
      // A stream of one session each (session/follow): the session its request names picks its
      // script, the stream's own for any other.
      std::map<std::string, StreamScript> by_session;
      for (const auto& [session, one] : s["bySession"].items()) by_session[session] = stream_script(one, endpoint);
      on_stream(endpoint, [st = std::move(st), by_session = std::move(by_session)](const std::string&, const json& payload) {
        if (auto it = by_session.find(followed_session(payload)); it != by_session.end()) return it->second;
        return st;
      });
    }
  }
  if (script.contains("reactions")) {
    if (!script["reactions"].is_array()) return std::string("the reactions are not a list");
    for (const auto& r : script["reactions"]) {
      const json on = r.is_object() ? r.value("on", json::object()) : json();
      if (!on.is_object() || !(on.contains("open") || on.contains("rpc")))
        return std::string("a reaction has no \"on\" with \"open\" or \"rpc\"");
      Reaction reaction;
      reaction.on_open = on.value("open", "");
      reaction.on_rpc = on.value("rpc", "");
      if (on.contains("args")) reaction.args = on["args"];
      reaction.nth = std::max(1, on.value("nth", 1));
      reaction.args_of = on.value("argsOf", "");
      for (const auto& s : r.value("send", json::array())) {
        ReactionSend send;
        send.stream = s.value("stream", "");
        if (send.stream.empty() && !s.contains("raw") && !s.value("drop", false))
          return std::string("a reaction's send names no stream");
        if (s.contains("items") && s["items"].is_array())
          for (const auto& i : s["items"]) send.items.push_back(i);
        if (s.contains("item")) send.items.push_back(s["item"]);
        if (s.contains("raw") && s["raw"].is_array())
          for (const auto& t : s["raw"])
            if (t.is_string()) send.raw.push_back(t.get<std::string>());
        send.drop = s.value("drop", false);
        send.delay = std::chrono::milliseconds(s.value("delayMs", 0));
        reaction.sends.push_back(std::move(send));
      }
      react(std::move(reaction));
    }
  }
  if (script.contains("terminal")) {
    const json& t = script["terminal"];
    if (!t.is_object()) return std::string("the terminal is not an object");
    FakeTerminal terminal;
    terminal.title = t.value("title", terminal.title);
    terminal.greeting = t.value("greeting", "");
    terminal.prompt = t.value("prompt", terminal.prompt);
    if (t.contains("commands") && t["commands"].is_object())
      for (const auto& [line, output] : t["commands"].items())
        if (output.is_string()) terminal.commands[line] = output.get<std::string>();
    serve_terminal(std::move(terminal));
  }
  if (script.contains("mux") && script["mux"].is_object()) {
    if (int stalls = script["mux"].value("stall", 0); stalls > 0) stall_next_mux(stalls);
  }
  if (script.contains("http") && script["http"].is_object()) {
    for (const auto& [path, r] : script["http"].items()) {
      HttpReply h;
      h.status = r.value("status", 200);
      h.body = r.contains("json") ? r["json"].dump() : r.value("body", "");
      if (r.contains("contentType")) h.headers.emplace_back("Content-Type", r.value("contentType", ""));
      else if (r.contains("json")) h.headers.emplace_back("Content-Type", "application/json");
      h.delay = std::chrono::milliseconds(r.value("delayMs", 0));
      on_http(path, h);
    }
  }
  // Interactions held open from the start, as a Host whose turn already waits for the user.
  if (script.contains("held")) {
    if (!script["held"].is_array()) return std::string("the held interactions are not a list");
    for (const auto& h : script["held"]) {
      if (!h.is_object()) return std::string("a held interaction is not an object");
      hold_interaction(HeldInteraction{h.value("event", ""), h.value("eventId", ""), h.value("agentId", ""),
                                       h.value("request", json::object())});
    }
  }
  if (script.contains("workspaceFolder") && script["workspaceFolder"].is_string())
    serve_workspace_folder(*this, script["workspaceFolder"].get<std::string>());
  return std::nullopt;
}

}  // namespace veknative::fakes
