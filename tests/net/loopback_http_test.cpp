// The exchange with a server on this machine on the program's own sockets: the same answers as
// the HTTP library's road against a real listener, the framings a peer may use (interim replies,
// a body until close, chunks), a peer that closes early or never answers, and which URLs count
// as this machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

#include "net/http_client.hpp"
#include "net/listener.hpp"
#include "net/loopback.hpp"
#include "net/loopback_http.hpp"

using namespace veknative::net;
using namespace std::chrono_literals;

namespace {

// One connection answered with fixed bytes: the request head (and a body of its Content-Length)
// is read and kept, the reply written, and the connection closed — or held until the peer goes.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::string reply, bool hold = false) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(fd_, 4);
    socklen_t len = sizeof at;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this, reply = std::move(reply), hold] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      while (request_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<std::size_t>(n));
      }
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (hold)
        while (::recv(c, buf, sizeof buf, 0) > 0) {
        }
      ::close(c);
    });
  }
  ~ScriptedPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url(std::string_view path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  const std::string& request() const { return request_; }  // after the exchange

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
  std::string request_;
  std::thread thread_;
};

HttpRequest request_to(std::string url, std::string method = "GET", std::optional<std::string> body = std::nullopt) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

// The echo's lines of request headers, sorted: the two roads may send them in another order.
std::vector<std::string> header_lines(const std::string& echo) {
  std::istringstream in(echo);
  std::vector<std::string> lines;
  std::string line;
  std::getline(in, line);  // the request line
  lines.push_back(line);
  while (std::getline(in, line) && !line.empty()) lines.push_back(line);
  std::sort(lines.begin() + 1, lines.end());
  return lines;
}

}  // namespace

TEST(LoopbackHttp, AnswersAsTheHttpLibrarysRoadDoes) {
  auto router = std::make_shared<Router>();
  auto echo = [](const Request& r) {
    std::string out = r.method + " " + r.target + "\n";
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\n";
    return Response::text(200, out + "\n" + r.body);
  };
  ASSERT_TRUE(router->add("GET", "/echo", echo));
  ASSERT_TRUE(router->add("POST", "/echo", echo));
  ASSERT_TRUE(router->add("GET", "/missing", [](const Request&) { return Response::text(404, "not here"); }));
  ASSERT_TRUE(router->add("GET", "/empty", [](const Request&) { return Response::status_only(204); }));
  auto listener = Listener::start({}, router);
  ASSERT_TRUE(listener);
  const std::string base = "http://127.0.0.1:" + std::to_string((*listener)->port());

  struct Case {
    HttpRequest request;
    bool read_refused_body;
  };
  HttpRequest with_headers = request_to(base + "/echo?q=a%20b");
  with_headers.headers = {{"Cookie", "s=1"}, {"x-two", "b"}};
  HttpRequest rpc = request_to(base + "/echo", "POST", std::string(100000, 'p'));
  rpc.headers = {{"content-type", "application/json"}};
  HttpRequest empty_post = request_to(base + "/echo", "POST", std::string());
  empty_post.headers = {{"content-type", "application/json"}};
  const Case cases[] = {
      {with_headers, true},
      {rpc, true},
      {empty_post, true},
      {request_to(base + "/missing"), true},
      {request_to(base + "/missing"), false},
      {request_to(base + "/empty"), true},
      {request_to("http://localhost:" + std::to_string((*listener)->port()) + "/echo"), true},
  };
  const HeaderList defaults = {{"traceparent", "00-1-2-01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.method + " " + c.request.url);
    HttpCall library_call;
    library_call.max_body = std::nullopt;
    library_call.read_refused_body = c.read_refused_body;
    auto library = HttpClient({{}, defaults, std::nullopt}).send(c.request, library_call);
    auto own = send_on_loopback(c.request, {defaults, std::nullopt, c.read_refused_body, {}});
    ASSERT_TRUE(library) << library.error().text;
    ASSERT_TRUE(own) << own.error().text;
    EXPECT_EQ(own->status, library->status);
    EXPECT_EQ(own->framed, library->framed);
    EXPECT_EQ(own->url, c.request.url);
    EXPECT_EQ(find_header(own->headers, "content-type"), find_header(library->headers, "content-type"));
    if (c.request.url.find("/echo") != std::string::npos) {
      // What the server saw: the same request line, headers and body.
      EXPECT_EQ(header_lines(own->body), header_lines(library->body));
      EXPECT_EQ(own->body.substr(own->body.find("\n\n")), library->body.substr(library->body.find("\n\n")));
    } else {
      EXPECT_EQ(own->body, library->body);
    }
  }
}

TEST(LoopbackHttp, TakesEveryFramingAndReportsAPeerThatEndsEarly) {
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::size_t> max_body;
    long status;  // 0: an error is expected
    std::string body;
    bool framed;
    HttpError::Kind kind;
    bool got_status;
  };
  const Case cases[] = {
      {"interim reply first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", {}, 200, "ok", true, {}, false},
      {"body until close", "HTTP/1.1 200 OK\r\nX-A: 1\r\n\r\nuntil close", {}, 200, "until close", false, {}, false},
      {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n3\r\n!!!\r\n0\r\n\r\n", {}, 200, "ok!!!", true, {}, false},
      {"within the cap", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfour", 4, 200, "four", true, {}, false},
      {"announced past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n", 1000, 0, "", false, HttpError::Kind::TooLarge, true},
      {"chunks past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfives\r\n0\r\n\r\n", 4, 0, "", false, HttpError::Kind::TooLarge, true},
      {"no reply", "", {}, 0, "", false, HttpError::Kind::Transport, false},
      {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", {}, 0, "", false, HttpError::Kind::Transport, true},
      {"not HTTP", "hello there\r\n\r\n", {}, 0, "", false, HttpError::Kind::Transport, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.reply);
    auto r = send_on_loopback(request_to(peer.url("/a?b=c")), {{}, c.max_body, true, {}});
    if (c.status) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->body, c.body);
      EXPECT_EQ(r->framed, c.framed);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, c.kind);
      EXPECT_EQ(r.error().got_status, c.got_status);
    }
  }
  ScriptedPeer silent("");
  auto empty = send_on_loopback(request_to(silent.url()), {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "Empty reply from server");
}

TEST(LoopbackHttp, TheAbortCheckAndTheTimeoutEndAWaitAndNothingUnsafeIsSent) {
  ScriptedPeer mute("", /*hold=*/true);
  std::atomic<int> polls{0};
  LoopbackCall call;
  call.abort = [&] { return ++polls > 3; };
  const auto start = std::chrono::steady_clock::now();
  auto abandoned = send_on_loopback(request_to(mute.url()), call);
  ASSERT_FALSE(abandoned);
  EXPECT_EQ(abandoned.error().kind, HttpError::Kind::Aborted);
  EXPECT_FALSE(abandoned.error().got_status);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  ScriptedPeer late("", /*hold=*/true);
  LoopbackCall quick;
  quick.total_timeout = 150ms;
  auto timed_out = send_on_loopback(request_to(late.url()), quick);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, HttpError::Kind::TimedOut);

  ScriptedPeer answering("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", /*hold=*/true);
  LoopbackCall head_only;
  head_only.read_body = false;
  auto head = send_on_loopback(request_to(answering.url()), head_only);
  ASSERT_TRUE(head) << head.error().text;
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");

  auto refused = send_on_loopback(request_to("http://127.0.0.1:1/"), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Connect);
  EXPECT_NE(refused.error().text.find("Failed to connect to 127.0.0.1 port 1: Connection refused"), std::string::npos)
      << refused.error().text;

  // A header value with a line break would be a second header, or a second request.
  ScriptedPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  HttpRequest smuggled = request_to(peer.url());
  smuggled.headers = {{"Cookie", "a=1\r\nX-Injected: yes"}};
  auto bad = send_on_loopback(smuggled, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, HttpError::Kind::Setup);
  auto good = send_on_loopback(request_to(peer.url("/p%20q?x=1#frag")), {{{"x-default", "1"}}, {}, true, {}});
  ASSERT_TRUE(good) << good.error().text;
  EXPECT_EQ(peer.request().rfind("GET /p%20q?x=1 HTTP/1.1\r\n", 0), 0u) << peer.request();
  EXPECT_NE(peer.request().find("x-default: 1\r\n"), std::string::npos);
  EXPECT_EQ(peer.request().find("X-Injected"), std::string::npos);
}

TEST(LoopbackHttp, OnlyPlainHttpToThisMachineCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:4100/api/x", true},
      {"http://127.9.8.7/", true},
      {"http://[::1]:80/", true},
      {"http://localhost:4100", true},
      {"HTTP://LocalHost/", true},
      {"https://127.0.0.1/", false},
      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
      {"http://localhost.example.com/", false},
      {"http://user:pw@127.0.0.1/", false},
      {"http://127.0.0.1:0/", false},
      {"ws://127.0.0.1/", false},
      {"not a url", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(on_loopback(url), expected) << url;
}
