// Embedded files served: the bytes exactly as built in (the CMake function), content types,
// ETag revalidation, cache and security headers, and what is not there.
#include <gtest/gtest.h>

#include <span>

#include "net/router.hpp"
#include "net/static_assets.hpp"

using namespace veknative::net;

namespace nettest {
std::span<const EmbeddedFile> test_assets();  // embedded from tests/net/assets
}

namespace {

Request asset_get(std::string target) {
  Request r;
  r.method = "GET";
  r.target = std::move(target);
  return r;
}

}  // namespace

TEST(StaticAssets, EmbeddedBytesAreTheFilesBytes) {
  auto files = nettest::test_assets();
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[0].path, "index.html");
  EXPECT_EQ(files[0].bytes(), "<!doctype html>\n<title>t</title>\n");
  EXPECT_EQ(files[2].path, "hashed/app.3f2a.css");
  EXPECT_EQ(files[3].path, "empty.txt");
  EXPECT_EQ(files[3].size, 0u);
  ASSERT_EQ(files[4].size, 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(files[4].data[i], i);
}

TEST(StaticAssets, ServesWithTypesCachingAndSecurityHeaders) {
  StaticAssetsOptions o;
  o.immutable_folder = "hashed";
  StaticAssets assets(nettest::test_assets(), o);
  auto router = Router();
  ASSERT_TRUE(assets.mount(router, "/app"));

  struct Case {
    const char* target;
    int status;
    const char* type;
    const char* cache;
    bool from_assets = true;  // false: the router refused the path before the assets saw it
  };
  const Case cases[] = {
      {"/app/", 200, "text/html; charset=utf-8", "no-cache"},
      {"/app/index.html", 200, "text/html; charset=utf-8", "no-cache"},
      {"/app/app.js", 200, "text/javascript; charset=utf-8", "no-cache"},
      {"/app/hashed/app.3f2a.css", 200, "text/css; charset=utf-8", "public, max-age=31536000, immutable"},
      {"/app/empty.txt", 200, "text/plain; charset=utf-8", "no-cache"},
      {"/app/bytes.bin", 200, "application/octet-stream", "no-cache"},
      {"/app/missing.js", 404, "text/plain; charset=utf-8", ""},
      {"/app/../index.html", 404, "text/plain; charset=utf-8", "", false},
      {"/app/hashed/../app.js", 404, "text/plain; charset=utf-8", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Response r = router.handle(asset_get(c.target));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Content-Type").value_or(""), c.type);
    EXPECT_EQ(r.header("Cache-Control").value_or(""), c.cache);
    if (!c.from_assets) continue;
    EXPECT_EQ(r.header("X-Content-Type-Options").value_or(""), "nosniff");
    EXPECT_EQ(r.header("X-Frame-Options").value_or(""), "DENY");
    EXPECT_EQ(r.header("Referrer-Policy").value_or(""), "no-referrer");
    EXPECT_NE(std::string(r.header("Content-Security-Policy").value_or("")).find("default-src 'self'"), std::string::npos);
  }
  EXPECT_EQ(router.handle(asset_get("/app/bytes.bin")).body, std::string(nettest::test_assets()[4].bytes()));
  EXPECT_EQ(router.handle(asset_get("/app/empty.txt")).body, "");
}

TEST(StaticAssets, AnUnchangedFileIsRevalidatedWith304) {
  StaticAssets assets(nettest::test_assets());
  Response first = assets.serve("app.js", asset_get("/app.js"));
  auto etag = std::string(first.header("ETag").value_or(""));
  ASSERT_FALSE(etag.empty());
  EXPECT_NE(etag, std::string(assets.serve("index.html", asset_get("/")).header("ETag").value_or("")));
  for (std::string inm : {etag, "W/" + etag, "\"other\", " + etag, std::string("*")}) {
    SCOPED_TRACE(inm);
    Request again = asset_get("/app.js");
    again.headers.emplace_back("If-None-Match", inm);
    Response r = assets.serve("app.js", again);
    EXPECT_EQ(r.status, 304);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("ETag").value_or(""), etag);
  }
  Request stale = asset_get("/app.js");
  stale.headers.emplace_back("If-None-Match", "\"other\"");
  EXPECT_EQ(assets.serve("app.js", stale).status, 200);
  Request post = asset_get("/app.js");
  post.method = "POST";
  EXPECT_EQ(assets.serve("app.js", post).status, 405);
}
