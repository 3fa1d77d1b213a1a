// Plugin bundles: the calls, their fallbacks, and installation beside the loop.
#include <gtest/gtest.h>

#include "protocol/command_table.hpp"

namespace veknative::protocol::testing {
namespace {

TEST(PluginCommands, Table) {
  run_table({
      {cmd::ListPlugins{}, "pluginManager/listBundles", RpcReply::ok(json::array()), "{}", {text(ev::PluginsLoaded{{}})}},
      {cmd::ListPlugins{}, "pluginManager/listBundles", RpcReply::error("plugins/io", "disk"), "{}",
       {text(ev::Error{"pluginManager/listBundles", "plugins/io", "disk"})}},
      {cmd::SetPluginEnabled{"alpha", false}, "pluginManager/setBundleEnabled", RpcReply::ok(json::object()),
       R"({"enabled":false,"name":"alpha"})", {text(ev::BundleChanged{"alpha", false, {}})}},
      {cmd::SetPluginEnabled{"beta", true}, "pluginManager/setBundleEnabled", RpcReply::ok(5),
       R"({"enabled":true,"name":"beta"})", {text(ev::BundleChanged{"beta", true, {}})}},
      {cmd::SetPluginEnabled{"beta", true}, "pluginManager/setBundleEnabled", std::nullopt,
       R"({"enabled":true,"name":"beta"})", {text(ev::BundleChanged{"beta", true, {}})}},
      {cmd::SetPluginEnabled{"gamma", false}, "pluginManager/setBundleEnabled", RpcReply::error("plugins/missing", "no gamma"),
       R"({"enabled":false,"name":"gamma"})", {text(ev::Error{"pluginManager/setBundleEnabled", "plugins/missing", "no gamma"})}},
  });
}

TEST(PluginCommands, UnreadableListIsAnError) {
  FakeHost host;
  host.on_rpc("pluginManager/listBundles", RpcReply::ok(json::object()));
  CommandRun c(host);
  auto events = c.events_of(cmd::ListPlugins{});
  ASSERT_EQ(events.size(), 1u);
  auto e = c.all<ev::Error>().at(0);
  EXPECT_EQ(e.context, "pluginManager/listBundles");
  EXPECT_EQ(e.code, "unreadable bundle list");
  EXPECT_EQ(e.message, vek::wire::read_bundle_list(json::object()).error());
}

TEST(PluginCommands, InstallingDoesNotBlockAFollowingListing) {
  FakeHost host;
  host.on_rpc("pluginManager/installBundle", RpcReply::ok(json::object()).after(std::chrono::milliseconds(700)));
  host.on_rpc("pluginManager/listBundles", RpcReply::ok(json::array()));
  CommandRun c(host);
  c.run.send(cmd::InstallPlugin{"npm:vek-plugin-x"});
  c.run.send(cmd::ListPlugins{});
  ASSERT_TRUE(c.run.next<ev::PluginsLoaded>());
  EXPECT_EQ(c.run.count<ev::PluginInstalled>(), 0u);  // the listing came first
  auto installed = c.run.next<ev::PluginInstalled>();
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->spec, "npm:vek-plugin-x");
  EXPECT_EQ(c.args_of("pluginManager/installBundle").at(0), R"({"options":{"enabled":true},"spec":"npm:vek-plugin-x"})");
  auto install = host.requests_to("/api/pluginManager/installBundle").at(0);
  EXPECT_TRUE(install.header("Cookie"));
  EXPECT_TRUE(install.header("traceparent"));

  host.on_rpc("pluginManager/installBundle", RpcReply::error("plugins/not-found", "no such package"));
  c.run.send(cmd::InstallPlugin{"npm:missing"});
  auto e = c.run.next<ev::Error>();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->context, "pluginManager/installBundle");
  EXPECT_EQ(e->code, "plugins/not-found");
}

}  // namespace
}  // namespace veknative::protocol::testing
