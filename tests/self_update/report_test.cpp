// `veknative --check-update` as a subprocess: one line, keys in order, status 0 or 1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "self_update/release_server.hpp"
#include "test_paths.hpp"

namespace vb = veknative::base;
using nlohmann::json;

namespace {

struct Run {
  int status = -1;
  std::string out, err;
};

Run check_update(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  vb::ProcessSpec spec;
  spec.program = vektest::veknative_bin();
  spec.args = {"--check-update"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env_remove = {"VEK_UPDATE_SOURCE", "VEK_UPDATE_SERVER", "VEK_UPDATE_MANIFEST", "VEK_UPDATE_CHANNEL",
                     "VEK_UPDATE_CA_FILE", "VEK_DISABLE_UPDATE_CHECK"};
  spec.env = env;
  auto r = vb::run_process(spec, std::chrono::seconds(60));
  if (!r) return {};
  return {vb::exit_code_of(r->status), r->out, r->err};
}

std::string offer(const std::string& url) {
  json rel = {{"version", "0.3.0"}, {"download_url", url}, {"version_id", "r-0.3.0"}};
  return json({{"schema", 1}, {"app", "vek-native"}, {"channel", "stable"}, {"platforms", {{"linux", rel}}}}).dump();
}

}  // namespace

TEST(CheckUpdateReport, ManifestLines) {
  vektest::ReleaseServer server;
  const std::string b = server.base_url();
  server.put("manifests/stable.json", offer(b + "/files/v.AppImage"));
  server.put("manifests/%E6%B5%8B%E8%AF%95.json", json({{"schema", 1}, {"app", "vek-native"}, {"channel", "测试"},
                                                          {"platforms", json::object()}}).dump());

  auto available = check_update({"--update-server", b + "/"});
  EXPECT_EQ(available.status, 0);
  EXPECT_EQ(available.out,
            "{\"app\":\"vek-native\",\"channel\":\"stable\",\"check_interval_secs\":null,\"current_version\":\"0.2.54\","
            "\"decision\":\"voluntary\",\"latest\":{\"changelog\":null,\"download_url\":\"" + b +
                "/files/v.AppImage\",\"id\":\"r-0.3.0\",\"version\":\"0.3.0\"},\"manifest_url\":\"" + b +
                "/vek-native/update/stable.json\",\"platform\":\"linux\",\"server\":\"" + b +
                "\",\"source\":\"manifest\",\"status\":\"update_available\"}\n");

  // Up to date; the channel comes from the environment and is written as UTF-8.
  auto current = check_update({}, {{"VEK_UPDATE_SERVER", b}, {"VEK_UPDATE_CHANNEL", "测试"}, {"VEK_DISABLE_UPDATE_CHECK", "1"}});
  EXPECT_EQ(current.status, 0);
  EXPECT_EQ(current.out, "{\"app\":\"vek-native\",\"channel\":\"测试\",\"check_interval_secs\":null,\"current_version\":\"0.2.54\","
                         "\"decision\":\"none\",\"latest\":null,\"manifest_url\":\"" + b +
                             "/vek-native/update/%E6%B5%8B%E8%AF%95.json\",\"platform\":\"linux\",\"server\":\"" + b +
                             "\",\"source\":\"manifest\",\"status\":\"up_to_date\"}\n");

  // Each error kind: status 1 and one line.
  auto configuration = check_update({"--update-server", "ftp://r.example"});
  EXPECT_EQ(configuration.status, 1);
  EXPECT_EQ(configuration.out,
            "{\"app\":\"vek-native\",\"channel\":\"stable\",\"current_version\":\"0.2.54\",\"manifest_url\":\"invalid: "
            "configuration error: update server URL must be http(s), got \\\"ftp\\\"\",\"message\":\"configuration error: "
            "update server URL must be http(s), got \\\"ftp\\\"\",\"platform\":\"linux\",\"server\":\"ftp://r.example\","
            "\"source\":\"manifest\",\"status\":\"error\"}\n");

  auto missing = check_update({"--update-server", b, "--update-channel", "gone"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "{\"app\":\"vek-native\",\"channel\":\"gone\",\"current_version\":\"0.2.54\",\"manifest_url\":\"" + b +
                             "/vek-native/update/gone.json\",\"message\":\"network error: manifest request failed with HTTP "
                             "404\",\"platform\":\"linux\",\"server\":\"" + b + "\",\"source\":\"manifest\",\"status\":\"error\"}\n");

  auto text = check_update({"--update-manifest", b + "/text"});
  EXPECT_EQ(text.status, 1);
  auto tj = json::parse(text.out);
  EXPECT_EQ(tj["message"].get<std::string>().rfind("invalid response: invalid manifest JSON: ", 0), 0u) << text.out;
  EXPECT_EQ(tj["manifest_url"], b + "/text");

  auto unreachable = check_update({"--update-server", "http://127.0.0.1:1"});
  EXPECT_EQ(unreachable.status, 1);
  ASSERT_EQ(std::count(unreachable.out.begin(), unreachable.out.end(), '\n'), 1) << unreachable.out;
  auto uj = json::parse(unreachable.out);
  EXPECT_EQ(uj["message"].get<std::string>().rfind("network error: GET http://127.0.0.1:1/vek-native/update/stable.json?t=", 0), 0u);
  EXPECT_FALSE(uj.contains("decision") || uj.contains("latest") || uj.contains("check_interval_secs"));
  EXPECT_EQ(unreachable.err, "");
}

TEST(CheckUpdateReport, PolicyLinesAndHttps) {
  vektest::ReleaseServer server(true);
  const std::string b = server.base_url();
  server.put("policy/stable.json", json({{"ok", true},
                                         {"data", {{"decision", "force"}, {"check_interval_secs", 0},
                                                   {"latest", {{"id", "v9"}, {"version", "0.9.0"}, {"changelog", "notes\n"},
                                                               {"download_url", b + "/files/v.AppImage"}}}}}})
                                       .dump());
  server.put("policy/locked.json", R"({"ok":false,"code":"E42","message":"denied"})");
  server.put("policy/locked.status", "403");
  const std::vector<std::pair<std::string, std::string>> env = {{"VEK_UPDATE_CA_FILE", server.ca_file().string()}};

  auto force = check_update({"--update-source", "plugin", "--update-server", b}, env);
  EXPECT_EQ(force.status, 0);
  EXPECT_EQ(force.out, "{\"app\":\"vek-native\",\"channel\":\"stable\",\"check_interval_secs\":0,\"current_version\":\"0.2.54\","
                       "\"decision\":\"force\",\"latest\":{\"changelog\":\"notes\",\"download_url\":\"" + b +
                           "/files/v.AppImage\",\"id\":\"v9\",\"version\":\"0.9.0\"},\"platform\":\"linux\",\"server\":\"" + b +
                           "\",\"source\":\"plugin\",\"status\":\"update_available\"}\n");

  auto refused = check_update({"--update-server", b, "--update-channel", "locked"}, {env[0], {"VEK_UPDATE_SOURCE", "Plugin"}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "{\"app\":\"vek-native\",\"channel\":\"locked\",\"code\":\"E42\",\"current_version\":\"0.2.54\","
                         "\"message\":\"denied\",\"platform\":\"linux\",\"server\":\"" + b +
                             "\",\"source\":\"plugin\",\"status\":\"error\"}\n");

  // Without the CA the https server is not trusted.
  auto untrusted = check_update({"--update-source", "plugin", "--update-server", b});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_EQ(json::parse(untrusted.out)["message"].get<std::string>().rfind("network error: GET " + b + "/p/app_update_plugin/", 0), 0u);
}
