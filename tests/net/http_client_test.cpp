// The outbound client against a loopback listener: headers and bodies both ways, the redirect
// policies, the size cap, the timeouts and the abort check, downloads to a file, and logs that
// show no secret.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>


#include "base/log.hpp"
#include "log_capture.hpp"
#include "mapped_library.hpp"
#include "net/http_client.hpp"
#include "net/listener.hpp"
#include "net/loopback.hpp"

using namespace veknative::net;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Peer {
  std::shared_ptr<Router> router = std::make_shared<Router>();
  std::unique_ptr<Listener> listener;
  std::string base;
  std::string other_base;  // set by the test for cross-origin redirects

  Peer() {
    auto echo = [](const Request& r) {
      std::string out = r.method + " " + r.target + "\n";
      for (const auto& [k, v] : r.headers) out += k + ": " + v + "\n";
      return Response::text(200, out + "\n" + r.body);
    };
    EXPECT_TRUE(router->add("GET", "/echo", echo));
    EXPECT_TRUE(router->add("POST", "/echo", echo));
    EXPECT_TRUE(router->add("PUT", "/echo", echo));
    EXPECT_TRUE(router->add("GET", "/to/{where}", [this](const Request& r) {
      std::string where(*r.param("where"));
      Response res = Response::status_only(302);
      res.set_header("Location", where == "other" ? other_base + "/echo" : where == "self" ? "/to/self" : "/echo");
      return res;
    }));
    EXPECT_TRUE(router->add("GET", "/size/{n}", [](const Request& r) {
      return Response::text(200, std::string(std::stoul(std::string(*r.param("n"))), 'x'));
    }));
    EXPECT_TRUE(router->add("GET", "/slow", [](const Request&) {
      std::this_thread::sleep_for(600ms);
      return Response::text(200, "late");
    }));
    EXPECT_TRUE(router->add("GET", "/missing", [](const Request&) { return Response::text(404, "not here"); }));
    ListenerConfig c;
    c.max_per_address = 64;
    auto started = Listener::start(c, router);
    EXPECT_TRUE(started);
    listener = std::move(*started);
    base = "http://127.0.0.1:" + std::to_string(listener->port());
  }
};

HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

}  // namespace

TEST(HttpClient, SendsHeadersAndBodiesAndReadsTheReply) {
  Peer peer;
  HttpClient client({"VEKNative/test", {{"x-default", "1"}}, std::nullopt});
  auto r = client.send(get(peer.base + "/echo?q=a%20b"));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("GET /echo?q=a%20b\n"), std::string::npos);
  EXPECT_NE(r->body.find("User-Agent: VEKNative/test\n"), std::string::npos);
  EXPECT_NE(r->body.find("x-default: 1\n"), std::string::npos);
  EXPECT_EQ(r->body.find("Expect:"), std::string::npos);
  EXPECT_EQ(std::string(find_header(r->headers, "content-type").value_or("")), "text/plain; charset=utf-8");

  HttpRequest post = get(peer.base + "/echo");
  post.method = "POST";
  post.body = std::string(100000, 'p');
  r = client.send(post);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->body.substr(r->body.size() - 100000), std::string(100000, 'p'));

  HttpRequest put = get(peer.base + "/echo");
  put.method = "PUT";
  std::size_t left = 5000;
  put.body_reader = [&](char* buf, std::size_t room) {
    std::size_t n = std::min(room, left);
    std::memset(buf, 'u', n);
    left -= n;
    return n;
  };
  put.body_length = 5000;
  r = client.send(put);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_NE(r->body.find("PUT /echo\n"), std::string::npos);
  EXPECT_EQ(r->body.substr(r->body.size() - 5000), std::string(5000, 'u'));

  HttpCall no_refused_body;
  no_refused_body.read_refused_body = false;
  r = client.send(get(peer.base + "/missing"), no_refused_body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "");
  r = client.send(get(peer.base + "/missing"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "not here");
}

TEST(HttpClient, RedirectsFollowThePolicyOfTheCall) {
  Peer peer, other;
  peer.other_base = other.base;
  HttpClient client;
  auto call = [](Redirects policy, int max = 10) {
    HttpCall c;
    c.redirects = policy;
    c.max_redirects = max;
    return c;
  };
  HttpRequest with_auth = get(peer.base + "/to/other");
  with_auth.headers = {{"Authorization", "Bearer s3cret"}, {"X-Keep", "yes"}};

  auto none = client.send(get(peer.base + "/to/here"), call(Redirects::None));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 302);

  auto same = client.send(get(peer.base + "/to/here"), call(Redirects::SameOrigin));
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_EQ(same->status, 200);
  EXPECT_EQ(same->url, peer.base + "/echo");

  auto leaves = client.send(with_auth, call(Redirects::SameOrigin));
  ASSERT_FALSE(leaves);
  EXPECT_EQ(leaves.error().kind, HttpError::Kind::Redirect);

  auto any = client.send(with_auth, call(Redirects::Any));
  ASSERT_TRUE(any) << any.error().text;
  EXPECT_EQ(any->url, other.base + "/echo");
  EXPECT_EQ(any->body.find("Authorization"), std::string::npos);  // not carried to another origin
  EXPECT_NE(any->body.find("X-Keep: yes"), std::string::npos);

  auto loop = client.send(get(peer.base + "/to/self"), call(Redirects::Any, 3));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().kind, HttpError::Kind::Redirect);
  EXPECT_EQ(loop.error().text, "more than 3 redirects");
}

TEST(HttpClient, CapsTimeoutsAndTheAbortCheckEndTheTransfer) {
  Peer peer;
  HttpClient client;
  HttpCall capped;
  capped.max_body = 1000;
  EXPECT_TRUE(client.send(get(peer.base + "/size/1000"), capped));
  auto big = client.send(get(peer.base + "/size/1001"), capped);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, HttpError::Kind::TooLarge);

  HttpCall quick;
  quick.total_timeout = 150ms;
  auto late = client.send(get(peer.base + "/slow"), quick);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, HttpError::Kind::TimedOut);

  HttpCall abandoned;
  std::atomic<int> polls{0};
  abandoned.abort = [&] { return ++polls > 2; };
  auto stopped = client.send(get(peer.base + "/slow"), abandoned);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, HttpError::Kind::Aborted);
  EXPECT_FALSE(stopped.error().got_status);

  auto refused = client.send(get("http://127.0.0.1:1/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Connect);
  EXPECT_FALSE(client.send(get("file:///etc/passwd")));  // http and https only
}

TEST(HttpClient, DownloadsIntoAFileOnlyOnSuccess) {
  Peer peer;
  HttpClient client;
  nettest::TempFolder dir;
  std::vector<TransferProgress> seen;
  auto ok = client.download(get(peer.base + "/size/300000"), dir.path / "a.bin", {},
                            [&](const TransferProgress& p) { seen.push_back(p); });
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(fs::file_size(dir.path / "a.bin"), 300000u);
  EXPECT_EQ((fs::status(dir.path / "a.bin").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().received, 0u);
  EXPECT_EQ(seen.front().total, std::optional<std::uint64_t>(300000));
  EXPECT_EQ(seen.back().received, 300000u);

  auto missing = client.download(get(peer.base + "/missing"), dir.path / "b.bin", {});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(fs::exists(dir.path / "b.bin"));

  auto nowhere = client.download(get(peer.base + "/size/10"), dir.path / "no" / "c.bin", {});
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind, HttpError::Kind::File);
  EXPECT_EQ(nowhere.error().text.rfind("create " + (dir.path / "no" / "c.bin").string() + ": No such file", 0), 0u);

  fs::create_symlink(dir.path / "target", dir.path / "link.bin");
  EXPECT_FALSE(client.download(get(peer.base + "/size/10"), dir.path / "link.bin", {}));
  EXPECT_FALSE(fs::exists(dir.path / "target"));
}

TEST(HttpClient, UrlsAreLoggedWithoutTheirSecrets) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"https://example.com/connect?token=abc&x=1", "https://example.com/connect?token=<redacted>&x=1"},
      {"https://example.com/?api_key=k1&secret=s2", "https://example.com/?api_key=<redacted>&secret=<redacted>"},
      {"https://user:pw@example.com/", "https://redacted@example.com/"},
      {"https://tok@example.com/", "https://redacted@example.com/"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url(c.url), c.shown) << c.url;

  Peer peer;
  std::string captured;
  {
    vektest::LogCapture log({"VEKNative::net::http"}, spdlog::level::debug);
    HttpClient client;
    std::string url = peer.base + "/echo?token=t0psecret";
    url.insert(url.find("127.0.0.1"), "me:pa55word@");
    EXPECT_TRUE(client.send(get(url)));
    EXPECT_FALSE(client.send(get("http://me:pa55word@127.0.0.1:1/?key=t0psecret")));
    captured = log.text();
  }
  EXPECT_NE(captured.find("/echo?token=<redacted>"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("t0psecret"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("pa55word"), std::string::npos) << captured;
}

TEST(HttpClient, CheckUrlGivesLibcurlsReason) {
  EXPECT_TRUE(check_url("https://example.com/a"));
  auto bad = check_url("///");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
}

namespace {
bool curl_mapped() { return vektest::library_mapped("libcurl.so"); }
}  // namespace

TEST(HttpClient, TheLibraryIsMappedOnlyWhileARequestRuns) {
  Peer peer;
  HttpClient client;
  ASSERT_TRUE(client.send(get(peer.base + "/echo")));
  EXPECT_FALSE(curl_mapped());

  // Two at once: the one that ends first leaves the library to the other, still waiting on a
  // peer that took the connection and never answers.
  const int mute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
  ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(mute, 4), 0);
  socklen_t len = sizeof at;
  ::getsockname(mute, reinterpret_cast<sockaddr*>(&at), &len);
  std::atomic<bool> stop{false};
  veknative::Result<HttpResponse, HttpError> held = veknative::err(HttpError{});
  std::thread other([&] {
    HttpCall call;
    call.abort = [&] { return stop.load(); };
    held = client.send(get("http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/"), call);
  });
  ASSERT_TRUE(nettest::eventually([] { return curl_mapped(); }));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(client.send(get(peer.base + "/echo")));
  EXPECT_TRUE(curl_mapped());
  stop = true;
  other.join();
  ::close(mute);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, HttpError::Kind::Aborted);
  EXPECT_FALSE(curl_mapped());

  // Loaded again as the next request needs it.
  EXPECT_TRUE(check_url("http://127.0.0.1/"));
  EXPECT_TRUE(client.send(get(peer.base + "/echo")));
  EXPECT_FALSE(curl_mapped());
}

// libcurl leaves a name's resolver thread running when a transfer ends before the name resolved:
// the library then stays loaded for the run. An address resolves nothing.
TEST(HttpClient, ATransferEndedWhileANameMayResolveKeepsTheLibraryLoaded) {
  const std::tuple<bool, const char*, bool> cases[] = {
      {true, "https://updates.example.com/latest.json", true},
      {true, "http://localhost:4100/", true},
      {true, "http://127.0.0.1:4100/", false},
      {true, "http://[::1]:4100/", false},
      {false, "https://updates.example.com/latest.json", false},
      {true, "not a url", false},
  };
  for (const auto& [early, url, kept] : cases) EXPECT_EQ(detail::may_leave_a_resolver(early, url), kept) << url;
}
