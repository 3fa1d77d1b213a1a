// The fake Host's server: routes, replies, the mux WebSocket and the streams opened on it.
#include "fakes/fake_host_impl.hpp"

namespace veknative::fakes {

std::string hex_id(std::uint64_t n) { return fmt::format("{:016x}", n * 0x9E3779B97F4A7C15ull); }

std::string string_member(const json& v, const char* key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string followed_session(const json& payload) {
  if (!payload.is_object()) return {};
  auto args = payload.find("args");
  if (args == payload.end() || !args->is_object()) return {};
  auto request = args->find("request");
  if (request == args->end() || !request->is_object()) return {};
  auto address = request->find("address");
  if (address == request->end() || !address->is_object()) return {};
  return string_member(*address, "sessionId");
}

json waterfall_item(const HeldInteraction& i) {
  return json{{"type", "waterfall"}, {"event", i.event}, {"eventId", i.event_id}, {"agentId", i.agent_id},
              {"request", i.request}};
}

bool FakeHost::Impl::cookie_ok(const RecordedRequest& r) {
  if (!options.require_cookie) return true;
  auto c = r.header("Cookie");
  if (!c) return false;
  std::lock_guard lock(mutex);
  for (const auto& issued : cookies) {
    if (c->find(issued) != std::string::npos) return true;
  }
  return false;
}

RecordedRequest FakeHost::Impl::record_of(const http::request<http::string_body>& req) {
  RecordedRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  for (const auto& f : req) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  r.body = req.body();
  return r;
}

void FakeHost::Impl::remember(const RecordedRequest& r) {
  std::function<void(const RecordedRequest&)> hook;
  {
    std::lock_guard lock(mutex);
    requests.push_back(r);
    hook = request_hook;
  }
  notify();
  if (hook) hook(r);
}

bool FakeHost::Impl::holds_members(const json& args, const json& want) {
  if (!want.is_object()) return true;
  if (!args.is_object()) return want.empty();
  for (const auto& [k, v] : want.items()) {
    auto it = args.find(k);
    if (it == args.end() || *it != v) return false;
  }
  return true;
}

// Fires every reaction not fired yet whose trigger matches; runs on the io thread.
void FakeHost::Impl::trigger(const std::string& opened, const std::string& method, const json& args) {
  std::vector<std::vector<ReactionSend>> due;
  {
    std::lock_guard lock(mutex);
    for (auto& [r, seen] : reactions) {
      if (seen >= r.nth) continue;
      const bool hit = (!opened.empty() && r.on_open == opened) ||
                       (!method.empty() && r.on_rpc == method && holds_members(args, r.args));
      if (!hit || ++seen != r.nth) continue;
      due.push_back(r.sends);
      json call = !method.empty() && r.on_rpc == method ? args : json();
      if (!r.args_of.empty())
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
          if (it->path() == "/api/" + r.args_of) {
            const json env = it->json_body();
            call = env.is_object() && env.contains("payload") && env["payload"].is_object() ? env["payload"].value("args", json())
                                                                                           : json();
            break;
          }
      if (!call.is_null())
        for (auto& send : due.back())
          for (auto& item : send.items) item = fill_call_placeholders(item, call);
    }
  }
  for (auto& sends : due) asio::co_spawn(ioc, play(std::move(sends)), asio::detached);
}

asio::awaitable<void> FakeHost::Impl::play(std::vector<ReactionSend> sends) {
  for (auto& s : sends) {
    co_await delay(s.delay);
    // A stream the client opens at the same time as the request that triggered the reaction may
    // not be open yet (the request travels on a connection of its own): wait for it a little,
    // as a Host's state would reach a stream opened later.
    for (int i = 0; i < 250 && !s.items.empty() && !latest_stream.count(s.stream); ++i)
      co_await delay(std::chrono::milliseconds(20));
    if (!current || current->closed) continue;
    // Items go to each stream on the connection it was opened on, which need not be the latest.
    const auto targets = reaction_targets(s.stream);
    for (const auto& [on, id] : targets)
      for (const auto& item : s.items) on->enqueue(true, json{{"type", "item"}, {"streamId", id}, {"value", item}}.dump());
    for (auto& text : s.raw) current->enqueue(true, std::move(text));
    if (s.drop) {
      current->drop();
      forget_events_of(current->number);
    }
  }
}

http::response<http::string_body> FakeHost::Impl::make_response(int status, const Headers& headers,
                                                                std::string body, unsigned version,
                                                                bool keep_alive) {
  http::response<http::string_body> res;
  res.result(static_cast<unsigned>(status));
  res.version(version);
  for (const auto& [k, v] : headers) res.insert(k, v);
  res.body() = std::move(body);
  res.keep_alive(keep_alive);
  res.prepare_payload();
  return res;
}

HttpReply FakeHost::Impl::handle_connect(const RecordedRequest& r) {
  std::function<HttpReply(const RecordedRequest&)> custom;
  {
    std::lock_guard lock(mutex);
    auto it = http_routes.find("/connect");
    if (it != http_routes.end()) custom = it->second;
  }
  if (custom) return custom(r);
  auto token = r.query("token");
  if (!token || *token != options.token) return HttpReply{401, {}, "bad token"};
  std::string cookie;
  {
    std::lock_guard lock(mutex);
    cookie = "vek_session=" + hex_id(++counter);
    cookies.push_back(cookie);
  }
  return HttpReply{302, {{"Location", "/"}, {"Set-Cookie", cookie + "; Path=/; HttpOnly; SameSite=Strict"}}, ""};
}

HttpReply FakeHost::Impl::default_route(const std::string& path, const RecordedRequest& r) {
  if (path == "/api/session/uploadFileBinary") {
    std::uint64_t n;
    {
      std::lock_guard lock(mutex);
      n = ++counter;
    }
    return HttpReply{200, {{"Content-Type", "application/json"}},
                     json{{"ok", true}, {"value", {{"receiptId", fmt::format("receipt-{}", n)}}}}.dump()};
  }
  if (path == "/api/present.host")
    return HttpReply{200, {{"Content-Type", "application/json"}}, json{{"name", "fake-host"}}.dump()};
  if (path == "/api/session.export")
    return HttpReply{200, {{"Content-Type", "application/zip"}}, std::string("PK\x03\x04 fake export", 17)};
  if (path == "/api/cloud-artifact/test")
    return HttpReply{200, {{"Content-Type", "application/json"}}, json{{"ok", true}, {"detail", "ok"}}.dump()};
  return HttpReply{404, {}, "not found"};
}

// The RPC reply for one call: queued one-shot replies first, then the sticky handler.
RpcReply FakeHost::Impl::rpc_reply(const std::string& method, const json& args) {
  std::function<RpcReply(const json&)> fn;
  {
    std::lock_guard lock(mutex);
    auto q = rpc_queued.find(method);
    if (q != rpc_queued.end() && !q->second.empty()) {
      RpcReply r = std::move(q->second.front());
      q->second.pop_front();
      return r;
    }
    if (method == "$events/result" && serve_answers) return take_answer(args);
    auto s = rpc_sticky.find(method);
    if (s != rpc_sticky.end()) fn = s->second;
  }
  if (fn) return fn(args);
  return RpcReply::ok(nullptr);
}

// An answer to a held interaction; under the mutex.
RpcReply FakeHost::Impl::take_answer(const json& args) {
  const std::string client = string_member(args, "clientId");
  const std::string event = string_member(args, "eventId");
  if (client.empty() || client != events_client)
    return RpcReply::error("events/unknown-client", fmt::format("no events client {}", quoted(client)));
  auto it = std::find_if(held.begin(), held.end(), [&](const HeldInteraction& h) { return h.event_id == event; });
  if (it == held.end())
    return RpcReply::error("events/unknown-event", fmt::format("no pending event {}", quoted(event)));
  held.erase(it);
  taken.push_back(args);
  return RpcReply::ok(nullptr);
}

// Sends an item on the live "$events" stream; io thread only.
void FakeHost::Impl::send_to_events(json item) {
  if (!events_stream || !current || current->closed || current->number != events_stream->first) return;
  send_item_to(*current, events_stream->second, std::move(item));
}

// The events stream of connection `number` is gone, and its client id with it; io thread only.
void FakeHost::Impl::forget_events_of(int number) {
  if (!events_stream || events_stream->first != number) return;
  events_stream.reset();
  std::lock_guard lock(mutex);
  events_client.clear();
}

void FakeHost::Impl::listen() {
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  acceptor.open(ep.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(ep);
  acceptor.listen();
  port = acceptor.local_endpoint().port();
  asio::co_spawn(ioc, accept_loop(), asio::detached);
}

asio::awaitable<void> FakeHost::Impl::delay(std::chrono::milliseconds d) {
  if (d.count() <= 0) co_return;
  asio::steady_timer t(co_await asio::this_coro::executor);
  t.expires_after(d);
  beast::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> FakeHost::Impl::session(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  const int born = generation;
  // A connection of the process before a restart: gone without an answer.
  auto died = [&] {
    if (born == generation) return false;
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
    return true;
  };
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(512 * 1024 * 1024);
    beast::error_code ec;
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || died()) co_return;
    std::optional<FakeHost::SlowUpload> slow;
    if (parser.get().target().starts_with("/api/session/uploadFileBinary")) {
      std::lock_guard lock(mutex);
      slow = slow_upload;
      ++uploads_started;
    }
    notify();
    if (!slow) {
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
    }
    while (slow && !parser.is_done()) {
      if (buffer.size() == 0) {
        co_await delay(slow->pause);
        std::size_t n = co_await stream.async_read_some(buffer.prepare(slow->chunk),
                                                        asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        buffer.commit(n);
      }
      buffer.consume(parser.put(buffer.data(), ec));
      if (ec == http::error::need_more) ec = {};
      if (ec) co_return;
    }
    auto req = parser.release();
    RecordedRequest rec = record_of(req);
    remember(rec);
    const std::string path = rec.path();
    const bool keep = req.keep_alive();

    if (path == "/api/remote.mux" && websocket::is_upgrade(req)) {
      co_await mux(std::move(stream), std::move(req), rec);
      co_return;
    }

    HttpReply reply;
    bool drop = false;
    if (path == "/connect") {
      reply = handle_connect(rec);
    } else if (!cookie_ok(rec)) {
      reply = HttpReply{401, {}, "no session"};
    } else {
      std::function<HttpReply(const RecordedRequest&)> custom;
      {
        std::lock_guard lock(mutex);
        auto it = http_routes.find(path);
        if (it != http_routes.end()) custom = it->second;
      }
      if (custom) {
        reply = custom(rec);
      } else if (req.method() == http::verb::post && path.rfind("/api/", 0) == 0 &&
                 path != "/api/session/uploadFileBinary" && path != "/api/cloud-artifact/test") {
        const std::string method = path.substr(5);
        json env = json::parse(rec.body, nullptr, false);
        std::string rpc_id = env.is_object() && env.contains("rpcId") && env["rpcId"].is_string()
                                 ? env["rpcId"].get<std::string>()
                                 : std::string();
        json args = env.is_object() && env.contains("payload") && env["payload"].is_object() &&
                            env["payload"].contains("args")
                        ? env["payload"]["args"]
                        : json();
        RpcReply r = rpc_reply(method, args);
        trigger({}, method, args);
        co_await delay(r.delay);
        while (!r.gate.empty() && !died()) {
          {
            std::lock_guard lock(mutex);
            if (open_gates.contains(r.gate)) break;
          }
          co_await delay(std::chrono::milliseconds(5));
        }
        reply.headers = r.headers;
        switch (r.kind) {
          case RpcReply::Kind::Value:
            reply.headers.emplace_back("Content-Type", "application/json");
            // As the whole envelope would be written (its keys in order), without copying the value.
            reply.body = R"({"result":{"ok":true,"value":)";
            reply.body += r.written_value ? *r.written_value : r.value.dump();
            reply.body += R"(},"rpcId":)" + json(rpc_id).dump() + "}";
            break;
          case RpcReply::Kind::RpcError:
            reply.headers.emplace_back("Content-Type", "application/json");
            reply.body = json{{"rpcId", rpc_id},
                              {"result", {{"ok", false}, {"error", {{"code", r.code}, {"message", r.message}}}}}}
                             .dump();
            break;
          case RpcReply::Kind::WrongRpcId:
            reply.headers.emplace_back("Content-Type", "application/json");
            reply.body =
                json{{"rpcId", "not-" + rpc_id}, {"result", {{"ok", true}, {"value", r.value}}}}.dump();
            break;
          case RpcReply::Kind::HttpStatus:
            reply.status = r.status;
            reply.body = r.body;
            break;
          case RpcReply::Kind::RawBody: {
            reply.status = r.status;
            reply.body = r.body;
            // "{{rpcId}}" in a raw body stands for the id of the request it answers.
            const std::string mark = "{{rpcId}}";
            for (auto p = reply.body.find(mark); p != std::string::npos; p = reply.body.find(mark, p))
              reply.body.replace(p, mark.size(), rpc_id);
            break;
          }
          case RpcReply::Kind::DropConnection:
            drop = true;
            break;
        }
      } else {
        reply = default_route(path, rec);
      }
    }
    if (!drop) co_await delay(reply.delay);
    if (died()) co_return;
    if (drop) {
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream.socket().close(ignored);
      co_return;
    }
    auto res = make_response(reply.status, reply.headers, std::move(reply.body), req.version(), keep);
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !keep) {
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
  }
}

asio::awaitable<void> FakeHost::Impl::mux(beast::tcp_stream stream, http::request<http::string_body> req,
                                          const RecordedRequest& rec) {
  std::optional<int> refusal;
  bool stall = false;
  {
    std::lock_guard lock(mutex);
    if (mux_stalls > 0) {
      --mux_stalls;
      stall = true;
    }
    if (!mux_refusals.empty()) {
      refusal = mux_refusals.front();
      mux_refusals.pop_front();
    }
  }
  if (stall) {
    co_await delay(std::chrono::hours(1));
    co_return;
  }
  if (!refusal && !cookie_ok(rec)) refusal = 401;
  if (refusal) {
    auto res = make_response(*refusal, {}, "refused", req.version(), false);
    beast::error_code ec;
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  int number;
  std::optional<std::pair<MuxFault, std::optional<std::string>>> fault;
  {
    std::lock_guard lock(mutex);
    number = ++mux_count;
    if (!mux_faults.empty()) {
      fault = mux_faults.front();
      mux_faults.pop_front();
    }
  }
  auto conn = std::make_shared<MuxConn>(stream.release_socket(), number);
  conn->ws.read_message_max(512 * 1024 * 1024);
  conn->ws.auto_fragment(false);  // a message in one frame, as the Host sends it
  beast::error_code ec;
  co_await conn->ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  current = conn;
  std::erase_if(conns, [](const std::weak_ptr<MuxConn>& w) { return w.expired(); });
  conns.push_back(conn);
  notify();
  if (fault && fault->first == MuxFault::Close) conn->close(fault->second);
  if (fault && fault->first == MuxFault::Drop) {
    conn->drop();
    co_return;
  }
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    co_await conn->ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    json frame = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    {
      std::lock_guard lock(mutex);
      frames.push_back(MuxFrame{number, frame});
    }
    notify();
    if (frame.is_object() && frame.value("type", "") == "open") on_open(conn, frame);
    if (frame.is_object() && frame.value("type", "") == "item") on_client_item(conn, frame);
    if (frame.is_object() && frame.value("type", "") == "cancel") open_streams.erase({number, frame.value("streamId", "")});
  }
  conn->closed = true;
  std::erase_if(open_streams, [&](const auto& s) { return s.first.first == number; });
  forget_events_of(number);
}

std::vector<std::pair<std::shared_ptr<MuxConn>, std::string>> FakeHost::Impl::streams_following(
    const std::string& endpoint, const std::string& session) {
  std::vector<std::pair<std::shared_ptr<MuxConn>, std::string>> out;
  for (const auto& [key, s] : open_streams)
    if (s.endpoint == endpoint && s.session == session)
      if (auto conn = s.conn.lock(); conn && !conn->closed) out.emplace_back(std::move(conn), key.second);
  return out;
}

std::vector<std::pair<std::shared_ptr<MuxConn>, std::string>> FakeHost::Impl::reaction_targets(
    const std::string& endpoint) {
  auto latest = latest_stream.find(endpoint);
  if (latest == latest_stream.end()) return {};
  auto conn = latest->second.conn.lock();
  if (!conn || conn->closed) return {};
  auto open = open_streams.find({conn->number, latest->second.id});
  if (open == open_streams.end() || open->second.session.empty()) return {{std::move(conn), latest->second.id}};
  return streams_following(endpoint, open->second.session);
}

void FakeHost::Impl::on_open(const std::shared_ptr<MuxConn>& conn, const json& frame) {
  const std::string id = frame.value("streamId", "");
  const std::string endpoint = frame.value("endpoint", "");
  std::function<StreamScript(const std::string&, const json&)> fn;
  {
    std::lock_guard lock(mutex);
    auto it = streams.find(endpoint);
    if (it != streams.end()) fn = it->second;
  }
  StreamScript script;
  if (fn) {
    script = fn(id, frame.contains("payload") ? frame["payload"] : json());
  } else if (endpoint == "$events") {
    script.items.push_back(json{{"type", "ready"}, {"clientId", "client-" + hex_id(conn->number)}});
  }
  if (endpoint == "$events") {
    // A new events stream: its client is the one answers must name, and every interaction held
    // open goes out again after the "ready".
    std::lock_guard lock(mutex);
    events_client.clear();
    for (const auto& item : script.items)
      if (string_member(item, "type") == "ready") events_client = string_member(item, "clientId");
    for (const auto& h : held) script.items.push_back(waterfall_item(h));
    events_stream.emplace(conn->number, id);
  }
  for (auto& item : script.items)
    conn->enqueue(true, json{{"type", "item"}, {"streamId", id}, {"value", std::move(item)}}.dump());
  if (script.written)
    for (const auto& text : *script.written)
      conn->enqueue_around("{\"streamId\":" + json(id).dump() + ",\"type\":\"item\",\"value\":",
                           std::shared_ptr<const std::string>(script.written, &text), "}");
  if (script.error) conn->enqueue(true, json{{"type", "error"}, {"streamId", id}, {"error", *script.error}}.dump());
  if (script.end) conn->enqueue(true, json{{"type", "end"}, {"streamId", id}}.dump());
  latest_stream[endpoint] = OpenStream{conn, id};
  open_streams[{conn->number, id}] = Following{conn, endpoint, followed_session(frame.value("payload", json()))};
  stream_endpoint[id] = endpoint;
  trigger(endpoint, {}, json());
}

void FakeHost::Impl::send_item_to(MuxConn& conn, const std::string& stream_id, json value) {
  conn.enqueue(true, json{{"type", "item"}, {"streamId", stream_id}, {"value", std::move(value)}}.dump());
}

// An item the client sent up a stream: the served terminal answers its input and resizes.
void FakeHost::Impl::on_client_item(const std::shared_ptr<MuxConn>& conn, const json& frame) {
  const std::string id = frame.value("streamId", "");
  auto ep = stream_endpoint.find(id);
  if (ep == stream_endpoint.end() || ep->second != "terminal/attach") return;
  std::optional<FakeTerminal> term;
  {
    std::lock_guard lock(mutex);
    term = terminal;
  }
  const json value = frame.contains("value") ? frame["value"] : json();
  if (!term || !value.is_object()) return;
  const std::string kind = value.value("type", "");
  if (value.contains("sequence")) send_item_to(*conn, id, json{{"type", "ack"}, {"sequence", value["sequence"]}});
  if (kind == "resize") {
    send_item_to(*conn, id,
                 json{{"type", "state"},
                      {"info", {{"state", "running"}, {"title", term->title}, {"cols", value.value("cols", 0)},
                                {"rows", value.value("rows", 0)}}},
                      {"writable", true}});
    return;
  }
  if (kind != "write" || !value.contains("data") || !value["data"].is_string()) return;
  std::string& line = terminal_lines[id];
  std::string out;
  for (char c : value["data"].get<std::string>()) {
    if (c == '\r') {
      auto it = term->commands.find(line);
      out += "\r\n";
      if (it != term->commands.end() && !it->second.empty()) {
        out += it->second;
        if (it->second.back() != '\n') out += "\r\n";
      }
      out += term->prompt;
      line.clear();
    } else if (c == '\x03') {
      out += "^C\r\n" + term->prompt;
      line.clear();
    } else if (c == '\x7f') {
      if (!line.empty()) {
        line.pop_back();
        out += "\b \b";
      }
    } else {
      line.push_back(c);
      out.push_back(c);
    }
  }
  if (!out.empty()) send_item_to(*conn, id, json{{"type", "output"}, {"data", out}});
}

asio::awaitable<void> FakeHost::Impl::accept_loop() {
  for (;;) {
    beast::error_code ec;
    tcp::socket s = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      continue;
    }
    asio::co_spawn(ioc, session(std::move(s)), asio::detached);
  }
}

bool FakeHost::Impl::with_current(const std::function<void(MuxConn&)>& fn) {
  return on_io([&] {
    if (!current || current->closed) return false;
    fn(*current);
    return true;
  });
}

}  // namespace veknative::fakes
