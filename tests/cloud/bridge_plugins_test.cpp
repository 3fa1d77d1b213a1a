#include "cloud/bridge_plugins.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/launch.hpp"
#include "host/test_support.hpp"
#include "startup/env_guard.hpp"
#include "test_paths.hpp"

namespace {

using namespace veknative;
using vektest::read_text;
using vektest::TempDir;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(BridgePlugins, WritesTheEmbeddedTextsAndTheOverlayInOwnerOnlyFolders) {
  TempDir dir("vek-cloud");
  fs::path root = dir.path / "cfg";
  fs::create_directories(root);
  ::chmod(root.c_str(), 0777);
  auto launch = cloud::materialize_bridge_plugins({"web", "--no-open", "--port", "0"}, root);
  auto paths = cloud::bridge_plugin_paths(root);
  const auto& sources = cloud::bridge_plugin_sources();
  const char* files[] = {"cloud_artifact.mjs", "phone_preview.mjs", "phone_collab.mjs", "collab_worktree.mjs"};
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string tree = read_text(fs::path(vektest::test_source_dir()) / ".." / "src" / "bridge_plugins" / files[i]);
    EXPECT_FALSE(tree.empty());
    EXPECT_EQ(sources[i].text, tree) << files[i];
    EXPECT_EQ(read_text(paths.plugins[i].file), tree) << files[i];
    EXPECT_NE(tree.find("export const name = '" + std::string(sources[i].id) + "'"), std::string::npos);
    EXPECT_EQ(mode_of(paths.plugins[i].folder), 0700u);
    EXPECT_EQ(mode_of(paths.plugins[i].file), 0600u);
  }
  EXPECT_EQ(mode_of(root), 0700u) << "a folder others could write is closed";
  EXPECT_EQ(launch.args, (Args{"--profile", "web", "--patch", paths.overlay.string(), "--no-open", "--port", "0"}));
  ASSERT_TRUE(launch.environment);
  EXPECT_EQ(*launch.environment, std::pair(std::string("VEK_CLOUD_ARTIFACT_CONFIG"), (root / "cloud-storage.json").string()));
  std::string overlay = read_text(paths.overlay);
  std::string expected = "- insert: [";
  for (const auto& p : paths.plugins) expected += "{ id: " + p.id + ", name: \"" + p.file.string() + "\" }, ";
  expected += "{ id: collab-worktree-service, name: \"@norvale-ai/vek-experimental-worktree\" }]\n";
  EXPECT_EQ(overlay, expected);
  // A second start writes the same five entries again.
  cloud::materialize_bridge_plugins({}, root);
  EXPECT_EQ(read_text(paths.overlay), expected);
}

TEST(BridgePlugins, ArgumentRule) {
  const std::vector<std::pair<Args, Args>> cases = {
      {{}, {"--profile", "web", "--patch", "/o"}},
      {{"web", "--no-open"}, {"--profile", "web", "--patch", "/o", "--no-open"}},
      {{"vek", "web", "--no-open"}, {"vek", "--profile", "web", "--patch", "/o", "--no-open"}},
      {{"--port", "0", "web"}, {"--profile", "web", "--patch", "/o", "--port", "0", "web"}},
      {{"web", "web"}, {"--profile", "web", "--patch", "/o", "web"}},
      {{"vek"}, {"vek", "--profile", "web", "--patch", "/o"}},
  };
  for (const auto& [given, want] : cases) EXPECT_EQ(host::profile_overlay_args(given, "/o"), want);
}

TEST(BridgePlugins, OverlayQuoting) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Users\\dev", "\"C:\\\\Users\\\\dev\""}, {"a\"b", "\"a\\\"b\""}, {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
      {std::string("bell\x07"), std::string("\"bell\x07\"")}, {"构建", "\"构建\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(cloud::overlay_quote(text), quoted);
  std::string line = cloud::bridge_overlay_entries({{"cloud-artifact", fs::path("/x\xff/plugin.mjs")}});
  EXPECT_EQ(line, "- insert: [{ id: cloud-artifact, name: \"/x\xEF\xBF\xBD/plugin.mjs\" }, "
                  "{ id: collab-worktree-service, name: \"@norvale-ai/vek-experimental-worktree\" }]\n");
}

TEST(BridgePlugins, AFolderThatCannotBeWrittenGivesThePlainLaunch) {
  TempDir dir("vek-cloud");
  vektest::write_file(dir.path / "blocker", "a file where the folder should be");
  std::vector<fs::path> roots = {dir.path / "blocker" / "cfg"};
  if (::getuid() != 0) {
    fs::create_directories(dir.path / "ro");
    ::chmod((dir.path / "ro").c_str(), 0500);
    roots.push_back(dir.path / "ro");
  }
  for (const auto& root : roots) {
    auto launch = cloud::materialize_bridge_plugins({"web", "--no-open", "--port", "0"}, root);
    EXPECT_EQ(launch.args, (Args{"web", "--no-open", "--port", "0"})) << root;
    EXPECT_FALSE(launch.overlay);
    EXPECT_FALSE(launch.environment);
  }
  ::chmod((dir.path / "ro").c_str(), 0700);
}

TEST(BridgePlugins, TheSeamUsesTheConfigurationRoot) {
  TempDir dir("vek-cloud");
  vektest::EnvGuard env{{"VEK_CONFIG_ROOT", dir.path.string()}};
  auto overlay = cloud::bridge_plugin_materializer()({"vek", "web", "--port", "0"});
  fs::path root = dir.path / "veknative";
  EXPECT_EQ(overlay.args, (Args{"vek", "--profile", "web", "--patch", (root / "cloud-artifact-plugin" / "patch.yml").string(), "--port", "0"}));
  ASSERT_TRUE(overlay.env);
  EXPECT_EQ(overlay.env->second, (root / "cloud-storage.json").string());
  EXPECT_TRUE(fs::exists(root / "collab-worktree-plugin" / "plugin.mjs"));
}

}  // namespace

// The Host started the way the program starts it: the launcher's seam filled with the real
// overlay writer under the configuration root, and a fake `node` that records what it was given.
TEST(BridgePlugins, TheLauncherStartsTheHostWithTheOverlay) {
  TempDir dir("vek-cloud-launch");
  const fs::path rec = dir.path / "rec";
  vektest::write_file(dir.path / "bin" / "node", R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then echo v24.9.0; exit 0; fi
{ for a in "$@"; do printf '%s\n' "$a"; done; } > "$VEK_TEST_REC.argv"
printf '%s\n' "${VEK_CLOUD_ARTIFACT_CONFIG-<unset>}" > "$VEK_TEST_REC.env"
echo "listening on http://127.0.0.1:45679/?token=launch-token"
exec sleep 300
)sh", true);
  const fs::path entry = dir.path / "data" / "VEKNative" / "runtime" / "lattice" / "node_modules" / "@norvale-ai" / "vek";
  vektest::write_file(entry / "lib" / "bin.js", "// entry\n");
  vektest::write_file(entry / "package.json", R"({"version":"0.2.11"})");
  fs::create_directories(dir.path / "sys");
  fs::create_symlink("/usr/bin/sleep", dir.path / "sys" / "sleep");
  fs::create_directories(dir.path / "home");
  vektest::EnvGuard env({{"PATH", (dir.path / "bin").string() + ":" + (dir.path / "sys").string()},
                         {"HOME", (dir.path / "home").string()},
                         {"XDG_DATA_HOME", (dir.path / "data").string()},
                         {"VEK_CONFIG_ROOT", (dir.path / "cfg").string()},
                         {"VEK_NATIVE_REPO", std::nullopt},
                         {"VEKNATIVE_REPO", std::nullopt},
                         {"VEK_TEST_REC", rec.string()}});
  host::LaunchOptions options;
  options.materialize_bridge_plugins = cloud::bridge_plugin_materializer();
  auto launched = host::launch_host(host::LaunchMethod::Managed, std::make_shared<std::atomic<bool>>(false), std::nullopt, options);
  ASSERT_TRUE(launched.ok()) << launched.error().text();
  const auto paths = cloud::bridge_plugin_paths(dir.path / "cfg" / "veknative");
  EXPECT_EQ(vektest::read_lines(rec.string() + ".argv"),
            (Args{(entry / "lib" / "bin.js").string(), "--profile", "web", "--patch", paths.overlay.string(), "--no-open",
                  "--port", "0"}));
  EXPECT_EQ(vektest::read_lines(rec.string() + ".env"), (Args{paths.cloud_config.string()}));
  for (const auto& p : paths.plugins) EXPECT_TRUE(fs::is_regular_file(p.file)) << p.file;
  EXPECT_EQ(mode_of(paths.root), 0700u);
}
