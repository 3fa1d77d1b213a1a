#include "cloud/form.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "cloud/config.hpp"
#include "host/test_support.hpp"

namespace {

using namespace veknative;
using namespace veknative::cloud;
using vektest::read_text;
using vektest::TempDir;
using vektest::write_file;
namespace fs = std::filesystem;
using F = CloudFormField;
using P = CloudFormProblem;

std::size_t at(F f) { return static_cast<std::size_t>(f); }
CloudFormIssue issue(P p, F f) { return {p, static_cast<std::uint8_t>(f)}; }

// A form for one provider that passes every check with `require` on.
CloudForm good_form(std::uint8_t provider) {
  CloudForm f = cloud_form_from_config(CloudConfig{});
  f.provider = provider;
  f.texts[at(F::S3Endpoint)] = "https://s3.example.com";
  f.texts[at(F::S3Bucket)] = "bucket";
  f.texts[at(F::S3AccessKeyId)] = "AKID";
  f.texts[at(F::S3SecretAccessKey)] = "s3cr3t-key";
  f.texts[at(F::WebDavBaseUrl)] = "https://dav.example.com/up";
  f.texts[at(F::WebDavUsername)] = "me";
  f.texts[at(F::WebDavPassword)] = "pw";
  f.texts[at(F::HttpUploadUrl)] = "https://up.example.com/{key}";
  f.texts[at(F::HttpDownloadUrl)] = "https://cdn.example.com/{key}";
  return f;
}

TEST(CloudForm, SizeTextsAsBytes) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"2", 2147483648ULL}, {" 1.5 ", 1610612736ULL}, {"0.5", 536870912ULL}, {"1024", 1099511627776ULL},
      {"1024.0000001", 0},  {"0", 0},                 {"-1", 0},             {"abc", 0},
      {"inf", 0},           {"nan", 0},               {"", 0},               {"1e-10", 0},
      {"2x", 0},            {"0x10", 0},              {"+2", 2147483648ULL}, {"\u30002\u3000", 2147483648ULL},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(max_bytes_from_text(text), bytes) << text;
  CloudForm f = good_form(0);
  f.texts[at(F::MaxSize)] = "1e-10";
  EXPECT_EQ(cloud_form_validate(f, false), (std::vector{issue(P::BadSize, F::MaxSize)}));
}

TEST(CloudForm, UrlChecks) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"https://s3.example.com", kUrlOk},
      {"  http://127.0.0.1:9000/ ", kUrlOk},
      {"HTTPS://Host.Example", kUrlOk},
      {"https://h:443", kUrlOk},
      {"ftp://h", 1},
      {"https://", 1},
      {"example.com:9000", 1},  // a scheme "example.com", no host
      {"http://h:0", 2},
      {"http://h:00", 2},
      {"http://h:65536", 1},
      {"http://exa mple.com", 1},
      {"", 1},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(check_http_url(text), want) << text;
  std::vector<CloudFormIssue> issues;
  check_url_template("https://up.example.com/x", 12, issues);
  check_url_template("{key}", 12, issues);
  check_url_template("https://up.example.com:0/{key}", 15, issues);
  check_url_template(" https://up.example.com/{key}/{key} ", 15, issues);
  EXPECT_EQ(issues, (std::vector{issue(P::NoKeyPlaceholder, F::HttpUploadUrl), issue(P::BadUrl, F::HttpUploadUrl),
                                 issue(P::PortZero, F::HttpDownloadUrl)}));
}

TEST(CloudForm, HeaderLines) {
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(parse_header_lines(""), Map{});
  EXPECT_EQ(parse_header_lines("  "), Map{});
  EXPECT_EQ(parse_header_lines("B: 2; ;A: x:y ; B: 3"), (Map{{"A", "x:y"}, {"B", "3"}}));
  for (const char* bad : {"A: 1; B", "Bare", "Na me: v", "A:", ": v"}) EXPECT_FALSE(parse_header_lines(bad)) << bad;
}

TEST(CloudForm, ChecksByProvider) {
  struct Case {
    const char* name;
    std::uint8_t provider;
    F field;
    const char* text;
    bool require;
    std::vector<CloudFormIssue> issues;
  };
  const std::vector<Case> cases = {
      {"good s3", 0, F::S3Bucket, "bucket", true, {}},
      {"bucket slash", 0, F::S3Bucket, "a/b", true, {issue(P::BadBucket, F::S3Bucket)}},
      {"bucket backslash", 0, F::S3Bucket, "a\\b", true, {issue(P::BadBucket, F::S3Bucket)}},
      {"bucket blank inside", 0, F::S3Bucket, "a b", true, {issue(P::BadBucket, F::S3Bucket)}},
      {"bucket leading dot", 0, F::S3Bucket, ".b", true, {issue(P::BadBucket, F::S3Bucket)}},
      {"bucket blanks around", 0, F::S3Bucket, "  b  ", true, {}},
      {"prefix absolute", 0, F::S3Prefix, "/p", true, {issue(P::BadPrefix, F::S3Prefix)}},
      {"prefix dots", 0, F::S3Prefix, "a/../b", true, {issue(P::BadPrefix, F::S3Prefix)}},
      {"prefix double slash", 0, F::S3Prefix, "a//b", true, {issue(P::BadPrefix, F::S3Prefix)}},
      {"prefix blank", 0, F::S3Prefix, "a b/", true, {issue(P::BadPrefix, F::S3Prefix)}},
      {"prefix without slash", 0, F::S3Prefix, "artifacts", true, {}},
      {"endpoint scheme", 0, F::S3Endpoint, "s3://x", true, {issue(P::BadUrl, F::S3Endpoint)}},
      {"endpoint port 0", 0, F::S3Endpoint, "https://x:0", true, {issue(P::PortZero, F::S3Endpoint)}},
      {"public url", 0, F::S3PublicBaseUrl, "cdn", true, {issue(P::BadUrl, F::S3PublicBaseUrl)}},
      {"webdav bad url", 1, F::WebDavBaseUrl, "dav", true, {issue(P::BadUrl, F::WebDavBaseUrl)}},
      {"webdav public with key", 1, F::WebDavPublicBaseUrl, "https://cdn.example.com/{key}", true, {}},
      {"webdav required", 1, F::WebDavPassword, " ", true, {issue(P::Required, F::WebDavPassword)}},
      {"webdav not required", 1, F::WebDavPassword, " ", false, {}},
      {"http lower put", 2, F::HttpMethod, "put", true, {}},
      {"http put blanks", 2, F::HttpMethod, " PUT ", true, {}},
      {"http post", 2, F::HttpMethod, "POST", false, {issue(P::NotPut, F::HttpMethod)}},
      {"http empty method", 2, F::HttpMethod, "", false, {issue(P::NotPut, F::HttpMethod)}},
      {"http no key", 2, F::HttpUploadUrl, "https://up.example.com/x", true, {issue(P::NoKeyPlaceholder, F::HttpUploadUrl)}},
      {"http headers", 2, F::HttpHeaders, "A: 1;; B: 2", true, {}},
      {"http bad headers", 2, F::HttpHeaders, "A: 1; B", true, {issue(P::BadHeaders, F::HttpHeaders)}},
      {"headers ignored for s3", 0, F::HttpHeaders, "A: 1; B", true, {}},
      {"other kinds' texts free", 1, F::S3Endpoint, "not a url", true, {}},
  };
  for (const auto& c : cases) {
    CloudForm f = good_form(c.provider);
    cloud_form_set_field(f, at(c.field), c.text);
    EXPECT_EQ(cloud_form_validate(f, c.require), c.issues) << c.name;
  }
  // Empty S3 texts: nothing is required while transfer is off, all five in order for a test.
  CloudForm empty = cloud_form_from_config(CloudConfig{});
  for (F f : {F::S3Endpoint, F::S3Region, F::S3Bucket, F::S3AccessKeyId, F::S3SecretAccessKey, F::S3Prefix, F::S3PublicBaseUrl})
    empty.texts[at(f)].clear();
  EXPECT_TRUE(cloud_form_validate(empty, false).empty());
  EXPECT_EQ(cloud_form_validate(empty, true),
            (std::vector{issue(P::Required, F::S3Endpoint), issue(P::Required, F::S3Region), issue(P::Required, F::S3Bucket),
                         issue(P::Required, F::S3AccessKeyId), issue(P::Required, F::S3SecretAccessKey)}));
  // An index past the last field addresses the size.
  cloud_form_set_field(empty, 99, "7");
  EXPECT_EQ(empty.texts[0], "7");
}

TEST(CloudForm, PresetsFillAndMatch) {
  CloudForm f = cloud_form_from_config(CloudConfig{});
  EXPECT_FALSE(cloud_form_match_preset(f)) << "an empty endpoint matches nothing";
  f.texts[at(F::S3Bucket)] = "kept";
  ASSERT_TRUE(cloud_form_apply_preset(f, "cloudflare-r2"));
  EXPECT_EQ(f.text(F::S3Region), "auto");
  EXPECT_FALSE(f.path_style);
  EXPECT_NE(f.text(F::S3Endpoint).find("<account-id>"), std::string::npos);
  EXPECT_EQ(f.text(F::S3Bucket), "kept");
  ASSERT_TRUE(cloud_form_apply_preset(f, "minio"));
  EXPECT_TRUE(f.path_style);
  EXPECT_EQ(f.text(F::S3Endpoint), "http://127.0.0.1:9000");

  const CloudForm before = f;
  EXPECT_FALSE(cloud_form_apply_preset(f, "MINIO")) << "ids match byte for byte";
  EXPECT_FALSE(cloud_form_apply_preset_region(f, "aws-s3", "mars-1"));
  EXPECT_EQ(f, before);

  ASSERT_TRUE(cloud_form_apply_preset_region(f, "aws-s3", "eu-west-1"));
  EXPECT_EQ(f.text(F::S3Region), "eu-west-1");
  f.texts[at(F::S3Endpoint)] = "  " + f.text(F::S3Endpoint) + "//  ";
  for (auto& c : f.texts[at(F::S3Endpoint)])
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  f.texts[at(F::S3Region)] = "edited";
  auto m = cloud_form_match_preset(f);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->preset->id, "aws-s3");
  EXPECT_EQ(m->region->id, "eu-west-1");
  for (const char* other : {"https://s3.eu-west-1.amazonaws.com:8443", "https://s3.eu-west-1.amazonaws.com/x"}) {
    f.texts[at(F::S3Endpoint)] = other;
    EXPECT_FALSE(cloud_form_match_preset(f)) << other;
  }
  // Every preset has regions with distinct endpoints that are usable URLs (R2 aside, which
  // waits for its account id), and the first preset is matched before any later one.
  for (const auto& p : storage_presets()) {
    ASSERT_FALSE(p.regions.empty()) << p.id;
    for (const auto& r : p.regions) {
      if (p.id != "cloudflare-r2") {
        EXPECT_EQ(check_http_url(r.endpoint), kUrlOk) << r.endpoint;
      }
      CloudForm g;
      g.texts[at(F::S3Endpoint)] = std::string(r.endpoint);
      auto hit = cloud_form_match_preset(g);
      ASSERT_TRUE(hit);
      EXPECT_EQ(hit->region, &r) << r.endpoint;
    }
  }
}

TEST(CloudSettingsPageFile, LoadSaveAndTheirStatuses) {
  TempDir dir("vek-cloudform");
  const fs::path path = dir.path / "cfg" / "cloud-storage.json";
  CloudSettingsPage page = new_cloud_settings_page(path);
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::NotConfigured);
  EXPECT_EQ(page.form.text(F::MaxSize), "2");
  EXPECT_EQ(page.form.text(F::S3Region), "us-east-1");
  EXPECT_EQ(page.form.text(F::S3Prefix), "vek-artifacts/");
  EXPECT_EQ(page.form.text(F::HttpMethod), "PUT");
  EXPECT_TRUE(page.form.path_style);
  EXPECT_FALSE(page.form.enabled || page.show_secrets || page.testing);

  page.testing = true;
  cloud_form_load(page);
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::NoFile);
  EXPECT_FALSE(page.testing);
  EXPECT_FALSE(fs::exists(path));

  // Saving with transfer off needs nothing but the size; the texts come back tidied.
  page.form.texts[at(F::S3Endpoint)] = " https://s3.example.com// ";
  page.form.texts[at(F::S3Prefix)] = "builds";
  page.form.texts[at(F::S3SecretAccessKey)] = " s3cr3t-key ";
  page.form.texts[at(F::HttpMethod)] = " put ";
  page.form.texts[at(F::HttpHeaders)] = " X-Token : v1 ;";
  page.form.provider = 1;
  page.form.texts[at(F::WebDavBaseUrl)] = "https://dav.example.com/up";
  cloud_form_save(page);
  ASSERT_EQ(page.status.kind, CloudFormStatusKind::Saved) << page.status.text;
  EXPECT_EQ(page.form.text(F::S3Endpoint), "https://s3.example.com");
  EXPECT_EQ(page.form.text(F::S3Prefix), "builds/");
  EXPECT_EQ(page.form.text(F::S3SecretAccessKey), "s3cr3t-key");
  EXPECT_EQ(page.form.text(F::HttpMethod), "PUT");
  EXPECT_EQ(page.form.text(F::HttpHeaders), "X-Token: v1");
  EXPECT_EQ(page.form.text(F::WebDavBaseUrl), "https://dav.example.com/up/");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The file as written loads back into the same texts.
  CloudSettingsPage again = new_cloud_settings_page(path);
  cloud_form_load(again);
  EXPECT_EQ(again.status.kind, CloudFormStatusKind::Loaded);
  EXPECT_EQ(again.form, page.form);

  // With transfer on, a missing password is a problem and the file stays as it was.
  const std::string written = read_text(path);
  page.form.enabled = true;
  page.form.texts[at(F::WebDavUsername)] = "me";
  cloud_form_save(page);
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::Invalid);
  EXPECT_EQ(page.status.issues, (std::vector{issue(P::Required, F::WebDavPassword)}));
  EXPECT_EQ(read_text(path), written);

  // A broken file fails the load and keeps the texts; a folder in the file's place fails the save.
  write_file(path, "{\"version\": 2}");
  const CloudForm shown = page.form;
  cloud_form_load(page);
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::LoadFailed);
  EXPECT_EQ(page.status.text, "unsupported cloud storage config version 2 in " + path.string() + " (this client writes 1)");
  EXPECT_EQ(page.form, shown);
  CloudSettingsPage blocked = new_cloud_settings_page(dir.path / "file" / "cloud-storage.json");
  write_file(dir.path / "file", "not a folder");
  cloud_form_save(blocked);
  EXPECT_EQ(blocked.status.kind, CloudFormStatusKind::SaveFailed);
  EXPECT_EQ(blocked.status.text.rfind("write cloud storage config " + (dir.path / "file" / "cloud-storage.json").string() + ": ", 0), 0u)
      << blocked.status.text;
}

TEST(CloudSettingsPageFile, TheTestChecksButNeverWrites) {
  TempDir dir("vek-cloudform");
  CloudSettingsPage page = new_cloud_settings_page(dir.path / "cloud-storage.json");
  EXPECT_FALSE(cloud_form_check(page));
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::Invalid);
  EXPECT_EQ(page.status.issues.size(), 4u) << "endpoint, bucket, key id and secret";
  EXPECT_FALSE(page.testing);

  page.form = good_form(0);
  page.form.texts[at(F::S3Endpoint)] = "https://s3.example.com/";
  auto value = cloud_form_check(page);
  ASSERT_TRUE(value);
  EXPECT_TRUE(page.testing);
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::Testing);
  EXPECT_EQ((*value)["s3"]["endpoint"], "https://s3.example.com") << "the test carries the tidied configuration";
  EXPECT_EQ((*value)["provider"], "s3");
  EXPECT_EQ(value->begin().key(), "enabled");
  EXPECT_EQ(page.form.text(F::S3Endpoint), "https://s3.example.com/") << "the form is not changed";
  EXPECT_FALSE(fs::exists(dir.path / "cloud-storage.json"));

  // A reload during a test ends it; the answer arriving later still sets its status.
  cloud_form_load(page);
  EXPECT_FALSE(page.testing);
  cloud_form_tested(page, false, "HTTP 403: denied");
  EXPECT_EQ(page.status, (CloudFormStatus{CloudFormStatusKind::TestFailed, "HTTP 403: denied", {}}));
  EXPECT_TRUE(page.status.failed());
}

}  // namespace
