// The check, the installer download and the usage events against the scripted release server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "self_update/check.hpp"
#include "self_update/download.hpp"
#include "self_update/policy.hpp"
#include "self_update/release_server.hpp"

namespace vu = veknative::self_update;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

vu::UpdateSettings settings_for(const vektest::ReleaseServer& server, vu::UpdateSource source = vu::UpdateSource::Manifest) {
  vu::UpdateSettings s = vu::default_update_settings();
  s.server = server.base_url();
  s.source = source;
  if (server.base_url().rfind("https", 0) == 0) s.ca_file = server.ca_file();
  return s;
}

std::string manifest_offering(const std::string& url, std::optional<std::string> sha = std::nullopt) {
  json rel = {{"version", "0.3.0"}, {"download_url", url}, {"version_id", "r-0.3.0"}};
  if (sha) rel["sha256"] = *sha;
  return json({{"schema", 1}, {"app", "vek-native"}, {"channel", "stable"}, {"platforms", {{"linux", rel}}}}).dump();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(UpdateCheck, ManifestOfferRecordsItsDigestAndPlainAnswers) {
  vektest::ReleaseServer server;
  const std::string url = server.base_url() + "/files/check-offer.AppImage";
  const std::string sha(64, 'c');
  server.put("manifests/stable.json", manifest_offering(url, sha));
  auto s = settings_for(server);
  auto got = vu::check_for_update(s, 1234);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_TRUE(got->release);
  EXPECT_EQ(got->release->version, "0.3.0");
  EXPECT_EQ(vu::release_digest_for(url), sha);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto req = json::parse(requests[0]);
  EXPECT_EQ(req["path"], "/vek-native/update/stable.json");
  EXPECT_EQ(req["query"], "t=1234");
  EXPECT_EQ(req["ua"], "VEKNative/0.2.54 (linux; app_update_plugin)");

  // Errors of the source and of the transport.
  s.channel = "missing";
  EXPECT_EQ(vu::check_for_update(s, 1).error().text(), "network error: manifest request failed with HTTP 404");
  s.manifest_url = server.base_url() + "/text";
  EXPECT_EQ(vu::check_for_update(s, 1).error().kind, vu::UpdateError::Kind::InvalidResponse);
  s.manifest_url = server.base_url() + "/huge";
  auto huge = vu::check_for_update(s, 1);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message.rfind("read " + server.base_url() + "/huge?t=1: ", 0), 0u) << huge.error().message;
  s.manifest_url = server.base_url() + "/loop";
  auto loop = vu::check_for_update(s, 1);
  EXPECT_EQ(loop.error().text(), "network error: GET " + server.base_url() + "/loop?t=1: more than 5 redirects");
  s.channel = "stable";
  s.manifest_url = server.base_url() + "/redirect/vek-native/update/stable.json";
  auto redirected = vu::check_for_update(s, 1);
  ASSERT_TRUE(redirected) << redirected.error().text();
  EXPECT_TRUE(redirected->release);
}

TEST(UpdateCheck, PolicyServiceGetsTheExactQueryAndRecordsNoDigest) {
  vektest::ReleaseServer server;
  const std::string url = server.base_url() + "/files/policy.AppImage";
  server.put("policy/beta%20one.json", json({{"ok", true},
                                           {"data", {{"decision", "notify"}, {"check_interval_secs", 900},
                                                     {"latest", {{"id", "v9"}, {"version", "0.9.0"}, {"download_url", url}}}}}})
                                         .dump());
  auto s = settings_for(server, vu::UpdateSource::Plugin);
  s.channel = "beta one";
  auto got = vu::check_for_update(s);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_TRUE(got->release);
  EXPECT_EQ(got->release->mode, vu::ReleaseMode::Notify);
  EXPECT_EQ(got->check_interval_secs, 900u);
  EXPECT_EQ(vu::release_digest_for(url), std::nullopt);
  s.channel = "absent";
  EXPECT_EQ(vu::check_for_update(s).error().text(), "network error: HTTP 404 with a non-JSON body");
}

TEST(UpdateCheck, HttpsThroughAThrowAwayCa) {
  vektest::ReleaseServer server(true);
  server.put("manifests/stable.json", manifest_offering(server.base_url() + "/files/x.AppImage"));
  auto s = settings_for(server);
  auto got = vu::check_for_update(s);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_TRUE(got->release);

  // Without the CA the server is not trusted.
  s.ca_file.reset();
  auto untrusted = vu::check_for_update(s, 5);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().message.rfind("GET " + server.base_url() + "/vek-native/update/stable.json?t=5: ", 0), 0u);

  // A redirect from https to plain http is refused, even to a loopback host.
  vektest::ReleaseServer plain;
  plain.put("manifests/stable.json", manifest_offering(plain.base_url() + "/files/x.AppImage"));
  s.ca_file = server.ca_file();
  s.manifest_url = server.base_url() + "/redirect-to?u=" + plain.base_url() + "/vek-native/update/stable.json";
  auto down = vu::check_for_update(s, 1);
  ASSERT_FALSE(down);
  EXPECT_NE(down.error().message.find("leaves https"), std::string::npos) << down.error().message;
  EXPECT_TRUE(plain.requests().empty());

  // The installer: over https with the CA, and never down to plain http through a redirect.
  server.put("files/tls.AppImage", "tls installer");
  const vektest::TempFolder downloads("vek-update-downloads-tls-");
  vu::ManifestRelease rel;
  rel.download_url = server.base_url() + "/files/tls.AppImage";
  rel.sha256 = vektest::sha256_hex("tls installer");
  vu::remember_release_digest(rel);
  rel.download_url = server.base_url() + "/redirect-to?u=" + plain.base_url() + "/files/tls.AppImage";
  vu::remember_release_digest(rel);
  vu::InstallerDownload req{server.base_url() + "/files/tls.AppImage", "0.3.0", vu::UpdatePlatform::Linux,
                            server.ca_file(), downloads, std::chrono::seconds(60), {}};
  auto got_file = vu::download_installer(req, {});
  ASSERT_TRUE(got_file) << got_file.error();
  EXPECT_EQ(vektest::read_file(*got_file), "tls installer");
  fs::remove(*got_file);
  plain.put("files/tls.AppImage", "plain installer");
  req.download_url = server.base_url() + "/redirect-to?u=" + plain.base_url() + "/files/tls.AppImage";
  auto downgraded = vu::download_installer(req, {});
  ASSERT_FALSE(downgraded);
  EXPECT_EQ(downgraded.error().rfind("GET installer: the redirect to " + plain.base_url(), 0), 0u) << downgraded.error();
  EXPECT_TRUE(names_in(downloads).empty());
  EXPECT_TRUE(plain.requests().empty());
}

TEST(InstallerDownload, SavedVerifiedAndNamed) {
  vektest::ReleaseServer server;
  const std::string body = "#!/bin/sh\necho installer\n" + std::string(300000, 'x');
  server.put("files/good.AppImage", body);
  const vektest::TempFolder downloads("vek-update-downloads-");
  const std::string url = server.base_url() + "/files/good.AppImage";
  vu::ManifestRelease rel;
  rel.download_url = url;
  rel.sha256 = vektest::sha256_hex(body);
  vu::remember_release_digest(rel);

  std::vector<vu::InstallerProgress> reports;
  vu::InstallerDownload req{url, "0.3.0", vu::UpdatePlatform::Linux, std::nullopt, downloads, std::chrono::seconds(60), {}};
  for (const char* want : {"good.AppImage", "good-1.AppImage", "good-2.AppImage"}) {
    reports.clear();
    auto got = vu::download_installer(req, [&](const vu::InstallerProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->filename(), want);
    EXPECT_EQ(vektest::read_file(*got), body);
  }
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), (vu::InstallerProgress{body.size(), 0}));
  EXPECT_EQ(reports.back(), (vu::InstallerProgress{body.size(), body.size()}));

  // Through a redirect the digest of the recorded URL still applies: a wrong file is refused.
  server.put("files/evil.AppImage", "something else");
  const std::string redirected = server.base_url() + "/redirect/files/evil.AppImage";
  rel.download_url = redirected;
  vu::remember_release_digest(rel);
  const vektest::TempFolder empty("vek-update-downloads-bad-");
  req.download_url = redirected;
  req.folder = empty;
  auto bad = vu::download_installer(req, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "installer checksum mismatch (安装包校验失败): expected sha256 " + vektest::sha256_hex(body) +
                             ", got " + vektest::sha256_hex("something else"));
  EXPECT_TRUE(vu::installer_not_the_release(bad.error()));
  EXPECT_TRUE(names_in(empty).empty());

  // No digest recorded (a policy release): nothing is fetched or saved.
  req.download_url = server.base_url() + "/files/evil.AppImage";
  const std::size_t asked = server.requests().size();
  auto unchecked = vu::download_installer(req, {});
  ASSERT_FALSE(unchecked);
  EXPECT_NE(unchecked.error().find("no valid sha256 digest"), std::string::npos) << unchecked.error();
  EXPECT_TRUE(names_in(empty).empty());
  EXPECT_EQ(server.requests().size(), asked);
}

TEST(InstallerDownload, FailuresLeaveNoFile) {
  vektest::ReleaseServer server;
  server.put("files/half.AppImage", std::string(200000, 'h'));
  server.put("files/few.AppImage", std::string(2, 'f'));
  const vektest::TempFolder downloads("vek-update-downloads-fail-");
  struct Row {
    std::string url;
    std::string want;  // the whole error, or its beginning when it ends in "…"
  };
  const std::string b = server.base_url();
  const Row rows[] = {
      {"   ", "the release record has no download URL"},
      {"ftp://127.0.0.1/x", "download URL must be http(s), got \"ftp\""},
      {"http://dl.example/x.AppImage", "download URL must use https (plain http only for a loopback host)"},
      {"not a url", "invalid download URL: …"},
      {b + "/files/none.AppImage", "installer download failed with HTTP 404 Not Found"},
      {b + "/cut/half.AppImage", "read installer body: …"},
      // A body that stops half-way: a short one, so that the transfer's speed (averaged by the
      // HTTP library over its last seconds) drops under the limit as soon as the silence starts.
      {b + "/stall/few.AppImage", "read installer body: …"},
      {b + "/loop", "GET installer: more than 5 redirects"},
      {"http://127.0.0.1:1/x.AppImage", "GET installer: …"},
  };
  for (const auto& r : rows) {
    vu::ManifestRelease rel;
    rel.download_url = r.url;
    rel.sha256 = std::string(64, 'd');
    vu::remember_release_digest(rel);
    vu::InstallerDownload req{r.url, "0.3.0", vu::UpdatePlatform::Linux, std::nullopt, downloads, std::chrono::seconds(1), {}};
    auto got = vu::download_installer(req, {});
    ASSERT_FALSE(got) << r.url;
    if (r.want.size() > 3 && r.want.substr(r.want.size() - 3) == "…") {
      const std::string head = r.want.substr(0, r.want.size() - 3);
      EXPECT_EQ(got.error().rfind(head, 0), 0u) << r.url << ": " << got.error();
    } else {
      EXPECT_EQ(got.error(), r.want) << r.url;
    }
    EXPECT_FALSE(vu::installer_not_the_release(got.error())) << r.url << ": another try may fetch the release";
    EXPECT_TRUE(names_in(downloads).empty()) << r.url;
  }
}

// Only a file that matched a well-formed digest of its release, framed and of the release's size,
// is saved; nothing else is fetched, kept or handed to the helper.
TEST(InstallerDownload, UnverifiedInstallersNeverSaved) {
  vektest::ReleaseServer server;
  const std::string body = "#!/bin/sh\necho installer\n" + std::string(5000, 'z');
  const std::string sha = vektest::sha256_hex(body);
  server.put("files/v.AppImage", body);
  const vektest::TempFolder downloads("vek-update-downloads-unverified-");
  auto s = settings_for(server);

  // Digests the manifest carries that are no digest: the release is offered without one, and its
  // installer is neither fetched nor saved.
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::optional<std::string> bad_digests[] = {std::nullopt, sha.substr(1), sha + "0", std::string(64, 'g'),
                                                    " " + sha.substr(0, 62) + "xy", ""};
  int n = 0;
  for (const auto& digest : bad_digests) {
    const std::string url = server.base_url() + "/files/v.AppImage?bad=" + std::to_string(n++);
    server.put("manifests/stable.json", manifest_offering(url, digest));
    auto got = vu::check_for_update(s, 1);
    ASSERT_TRUE(got && got->release) << url;
    EXPECT_EQ(got->release->sha256, std::nullopt) << url;
    const std::size_t asked = server.requests().size();
    vu::InstallerDownload req{url, "0.3.0", vu::UpdatePlatform::Linux, std::nullopt, downloads, std::chrono::seconds(5), {}};
    auto saved = vu::download_installer(req, {});
    ASSERT_FALSE(saved) << url;
    EXPECT_NE(saved.error().find("no valid sha256 digest"), std::string::npos) << saved.error();
    EXPECT_EQ(server.requests().size(), asked) << url;
  }
  // The same digest in upper case is a digest.
  {
    const std::string url = server.base_url() + "/files/v.AppImage?upper";
    server.put("manifests/stable.json", manifest_offering(url, upper));
    ASSERT_TRUE(vu::check_for_update(s, 1));
    EXPECT_EQ(vu::release_digest_for(url), sha);
  }
  EXPECT_TRUE(names_in(downloads).empty());

  // A valid digest, but a body the server does not frame, or a length other than the release's.
  struct Row {
    std::string path;
    std::optional<std::uint64_t> size;
    std::string want;
  };
  const Row rows[] = {
      {"/unframed/v.AppImage", std::nullopt, "read installer body: the server did not announce the body's end"},
      {"/files/v.AppImage", body.size() + 1, "read installer body: expected " + std::to_string(body.size() + 1)},
      {"/files/v.AppImage", body.size() - 1, "read installer body: the response is larger than"},
  };
  for (const auto& r : rows) {
    vu::ManifestRelease rel;
    rel.download_url = server.base_url() + r.path;
    rel.sha256 = sha;
    rel.size = r.size;
    vu::remember_release_digest(rel);
    vu::InstallerDownload req{rel.download_url, "0.3.0", vu::UpdatePlatform::Linux, std::nullopt, downloads,
                              std::chrono::seconds(5), {}};
    auto saved = vu::download_installer(req, {});
    ASSERT_FALSE(saved) << r.path;
    EXPECT_EQ(saved.error().rfind(r.want, 0), 0u) << saved.error();
    // A body of another length is not the release's; one whose end was not announced may be.
    EXPECT_EQ(vu::installer_not_the_release(saved.error()), r.size.has_value()) << saved.error();
    EXPECT_TRUE(names_in(downloads).empty()) << r.path;
  }

  // The right size and digest: saved, and known to the helper as verified.
  vu::ManifestRelease rel;
  rel.download_url = server.base_url() + "/files/v.AppImage";
  rel.sha256 = sha;
  rel.size = body.size();
  vu::remember_release_digest(rel);
  vu::InstallerDownload req{rel.download_url, "0.3.0", vu::UpdatePlatform::Linux, std::nullopt, downloads,
                            std::chrono::seconds(5), {}};
  auto saved = vu::download_installer(req, {});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(vu::verified_installer_digest(*saved), sha);
}

TEST(UsageEvents, OnlyForThePolicySourceWithAVersionId) {
  vektest::ReleaseServer server;
  auto s = settings_for(server, vu::UpdateSource::Plugin);
  vu::track_update_event(s, vu::UpdateUsageEvent::Download, "r 1");
  vu::track_update_event(s, vu::UpdateUsageEvent::Install, "  ");
  s.source = vu::UpdateSource::Manifest;
  vu::track_update_event(s, vu::UpdateUsageEvent::Install, "r2");
  s.source = vu::UpdateSource::Plugin;
  vu::track_update_event(s, vu::UpdateUsageEvent::Install, "abc");
  EXPECT_EQ(server.events(), (std::vector<std::string>{"application/json\t{\"event\":\"download\",\"version_id\":\"r 1\"}",
                                                       "application/json\t{\"event\":\"install\",\"version_id\":\"abc\"}"}));
  // An unreachable service is ignored.
  s.server = "http://127.0.0.1:1";
  vu::track_update_event(s, vu::UpdateUsageEvent::Install, "abc");
}
