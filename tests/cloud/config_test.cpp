#include "cloud/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/test_support.hpp"

namespace {

using namespace veknative;
using namespace veknative::cloud;
using vektest::read_text;
using vektest::TempDir;
using vektest::write_file;
namespace fs = std::filesystem;

TEST(CloudConfigFile, ReadingRules) {
  struct Case {
    const char* text;
    const char* fault;  // nullptr: loads
  };
  const Case cases[] = {
      {"{}", nullptr},
      {"{}\n\n", nullptr},
      {"", "parse error"},
      {"  \n ", "parse error"},
      {"{} x", "parse error"},
      {R"({"s3": {"region": "a", "region": "b"}})", "duplicate field `region`"},
      {R"({"provider": "S3"})", "unknown variant `S3`, expected one of `s3`, `webdav`, `http`"},
      {R"({"provider": "ftp"})", "unknown variant `ftp`"},
      {R"({"provider": null})", "invalid type: null"},
      {R"({"enabled": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"enabled": null})", "invalid type: null"},
      {R"({"maxBytes": 2147483648.0})", "invalid type: floating point"},
      {R"({"maxBytes": 2e9})", "invalid type: floating point"},
      {R"({"maxBytes": -1})", "invalid type: integer `-1`"},
      {R"({"version": 1.0})", "invalid type: floating point"},
      {R"({"version": 4294967296})", "invalid value"},
      {R"({"s3": null})", "expected struct S3Config"},
      {R"({"webdav": "x"})", "expected struct WebDavConfig"},
      {R"([1])", "expected struct CloudConfig"},
      {R"({"http": {"headers": {"A": 5}}})", "expected a string"},
      {R"({"http": {"headers": null}})", "invalid type: null"},
      {R"({"unknown": {"deep": [1, {"x": null}]}, "s3": {"other": 1}})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_cloud_config(c.text);
    if (!c.fault) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << (r.ok() ? "" : r.error());
      if (r.ok()) {
        EXPECT_EQ(*r, CloudConfig{}) << c.text;
      }
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_NE(r.error().find(c.fault), std::string::npos) << c.text << " gave " << r.error();
    }
  }
  auto dup = parse_cloud_config(R"({"http": {"headers": {"X": "1", "X": "2"}}})");
  EXPECT_FALSE(dup.ok()) << "a name given twice inside one object is a duplicate";
  std::string deep(130, '[');
  EXPECT_FALSE(parse_cloud_config(R"({"x": )" + deep + std::string(130, ']') + "}").ok());
}

TEST(CloudConfigFile, SizeTexts) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {1073741824, "1"}, {1610612736, "1.5"}, {1074790400, "1.001"}, {1073741825, "1"}, {1, "0"},
      {2147483648, "2"}, {268435456, "0.25"}, {10737418240, "10"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(max_gib_text(bytes), text) << bytes;
}

TEST(CloudConfigFile, SaveTidiesWritesTheLayoutAndLoadsBack) {
  TempDir dir("vek-cloudcfg");
  fs::path path = dir.path / "new" / "cloud-storage.json";
  CloudConfig c;
  c.provider = CloudStorageProvider::WebDav;
  c.s3.endpoint = " https://s3.example//";
  c.s3.prefix = "builds";
  c.s3.secret_access_key = " s3cr3t-key ";
  c.webdav.base_url = "https://dav.example/up";
  c.http.method = " patch ";
  c.http.headers = {{" X-Token ", " v1 "}, {"  ", "dropped"}, {"A\"q", "line\nfeed"}};
  auto saved = save_cloud_config(path, c);
  ASSERT_TRUE(saved.ok()) << saved.error().full_text();
  EXPECT_EQ(saved->s3.endpoint, "https://s3.example");
  EXPECT_EQ(saved->s3.prefix, "builds/");
  EXPECT_EQ(saved->s3.secret_access_key, "s3cr3t-key");
  EXPECT_EQ(saved->webdav.base_url, "https://dav.example/up/");
  EXPECT_EQ(saved->http.method, "PATCH");
  EXPECT_EQ(saved->http.headers, (std::map<std::string, std::string>{{"A\"q", "line\nfeed"}, {"X-Token", " v1 "}}));
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat(path.parent_path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string text = read_text(path);
  EXPECT_EQ(text.substr(0, 18), "{\n  \"version\": 1,\n");
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  EXPECT_NE(text.find("\"provider\": \"webdav\",\n  \"maxBytes\": 2147483648,\n  \"s3\": {\n    \"endpoint\""), std::string::npos);
  EXPECT_NE(text.find("\"A\\\"q\": \"line\\nfeed\""), std::string::npos);
  auto loaded = load_cloud_config(path);
  ASSERT_TRUE(loaded.ok() && *loaded);
  EXPECT_EQ(**loaded, *saved);
  EXPECT_EQ(normalize_cloud_config(**loaded), **loaded) << "tidying is stable";
  // An empty prefix stays empty, one ending in two slashes stays as it is.
  c.s3.prefix = "";
  EXPECT_EQ(save_cloud_config(path, c)->s3.prefix, "");
  c.s3.prefix = "a//";
  EXPECT_EQ(save_cloud_config(path, c)->s3.prefix, "a//");
  auto value = cloud_config_to_value(*saved);
  EXPECT_EQ(value.begin().key(), "enabled");
  EXPECT_EQ(value["webdav"]["baseUrl"], "https://dav.example/up/");
}

TEST(CloudConfigFile, LoadAnswersAndErrors) {
  TempDir dir("vek-cloudcfg");
  fs::path path = dir.path / "cloud-storage.json";
  auto none = load_cloud_config(path);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(path)) << "loading never writes";
  const std::pair<const char*, std::string> cases[] = {
      {R"({"version": 2})", "unsupported cloud storage config version 2 in " + path.string() + " (this client writes 1)"},
      {"{", "parse cloud storage config " + path.string() + ": "},
      {"{\"s3\": {\"bucket\": \"\xff\"}}", "read cloud storage config " + path.string() + ": stream did not contain valid UTF-8"},
  };
  for (const auto& [text, message] : cases) {
    write_file(path, text);
    auto r = load_cloud_config(path);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().full_text().substr(0, message.size()), message) << r.error().full_text();
    EXPECT_EQ(read_text(path), text) << "the file is left as it was";
  }
  fs::remove(path);
  fs::create_directories(path);
  EXPECT_EQ(load_cloud_config(path).error().message, "read cloud storage config " + path.string());
  CloudConfig bad;
  bad.version = 3;
  EXPECT_EQ(save_cloud_config(dir.path / "x.json", bad).error().message,
            "refusing to write cloud storage config version 3 (expected 1)");
  write_file(dir.path / "blocker", "file");
  auto blocked = save_cloud_config(dir.path / "blocker" / "cfg" / "cloud-storage.json", CloudConfig{});
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().full_text().rfind("write cloud storage config " + (dir.path / "blocker").string(), 0), 0u)
      << blocked.error().full_text();
}

}  // namespace
