// Workspace, session-control and settings commands: request bytes in, event sequence out.
#include <limits>

#include <gtest/gtest.h>

#include "protocol/command_table.hpp"

namespace veknative::protocol::testing {
namespace {

using nlohmann::json;
using fakes::FakeHost;
using fakes::RpcReply;

json workspace(const std::string& id) { return {{"workspaceId", id}, {"path", "/w/" + id}, {"title", id}}; }

TEST(WorkspaceCommands, Table) {
  auto view = vek::wire::read_workspace_view(workspace("w1"));
  ASSERT_TRUE(view) << view.error();
  run_table({
      {cmd::CreateWorkspace{"/w/w1"}, "workspace/create", RpcReply::ok({{"workspace", workspace("w1")}}),
       R"({"request":{"path":"/w/w1"}})", {text(ev::WorkspaceCreated{"/w/w1", *view})}},
      {cmd::CreateWorkspace{"/x"}, "workspace/create", RpcReply::ok(json::object()), R"({"request":{"path":"/x"}})",
       {text(ev::Error{"workspace/create", "client/parse",
                       "decode workspace/create response: " + vek::wire::read_workspace_view(nullptr).error()})}},
      {cmd::CreateWorkspace{"/y"}, "workspace/create", RpcReply::error("workspace/exists", "already"),
       R"({"request":{"path":"/y"}})", {text(ev::Error{"workspace/create", "workspace/exists", "already"})}},
      {cmd::RenameWorkspace{"w1", "New"}, "workspace/rename", RpcReply::ok({{"workspace", workspace("w1")}}),
       R"({"request":{"title":"New","workspaceId":"w1"}})", {text(ev::WorkspaceUpsert{*view})}},
      {cmd::RenameWorkspace{"w1", "N"}, "workspace/rename", RpcReply::ok({{"workspace", 7}}),
       R"({"request":{"title":"N","workspaceId":"w1"}})", {}},
      {cmd::DeleteWorkspace{"w9"}, "workspace/delete", std::nullopt, R"({"request":{"workspaceId":"w9"}})",
       {text(ev::WorkspaceRemoved{"w9"})}},
      {cmd::MoveWorkspace{"w1", std::nullopt}, "workspace/insertBefore",
       RpcReply::ok({{"workspaceIds", json::array({"a", 7, "b"})}}), R"({"request":{"workspaceId":"w1"}})",
       {text(ev::WorkspaceOrder{{"a", "b"}})}},
      {cmd::MoveWorkspace{"w1", std::string("w2")}, "workspace/insertBefore", RpcReply::ok(json::object()),
       R"({"request":{"beforeWorkspaceId":"w2","workspaceId":"w1"}})", {}},
      {cmd::MoveWorkspace{"w1", std::nullopt}, "workspace/insertBefore", RpcReply::ok({{"workspaceIds", "a"}}),
       R"({"request":{"workspaceId":"w1"}})", {}},
      {cmd::MoveWorkspace{"w1", std::nullopt}, "workspace/insertBefore", RpcReply::ok({{"workspaceIds", json::array()}}),
       R"({"request":{"workspaceId":"w1"}})", {text(ev::WorkspaceOrder{{}})}},
      {cmd::MoveWorkspace{"w1", std::nullopt}, "workspace/insertBefore", RpcReply::error("workspace/missing", "no w1"),
       R"({"request":{"workspaceId":"w1"}})", {text(ev::Error{"workspace/insertBefore", "workspace/missing", "no w1"})}},
      // A reply that is no object has no "workspace": null, which does not decode.
      {cmd::CreateWorkspace{"/z"}, "workspace/create", std::nullopt, R"({"request":{"path":"/z"}})",
       {text(ev::Error{"workspace/create", "client/parse",
                       "decode workspace/create response: " + vek::wire::read_workspace_view(nullptr).error()})}},
      {cmd::RenameWorkspace{"w1", "N"}, "workspace/rename", RpcReply::ok(json::object()),
       R"({"request":{"title":"N","workspaceId":"w1"}})", {}},
      {cmd::RenameWorkspace{"w1", "N"}, "workspace/rename", RpcReply::error("workspace/missing", "no w1"),
       R"({"request":{"title":"N","workspaceId":"w1"}})", {text(ev::Error{"workspace/rename", "workspace/missing", "no w1"})}},
      {cmd::DeleteWorkspace{"w9"}, "workspace/delete", RpcReply::ok({{"workspaceId", "other"}}),
       R"({"request":{"workspaceId":"w9"}})", {text(ev::WorkspaceRemoved{"w9"})}},
      {cmd::DeleteWorkspace{"w9"}, "workspace/delete", RpcReply::error("workspace/busy", "open sessions"),
       R"({"request":{"workspaceId":"w9"}})", {text(ev::Error{"workspace/delete", "workspace/busy", "open sessions"})}},
  });
}

TEST(SessionControlCommands, Table) {
  auto selection = vek::wire::read_model_selection_record(json{{"provider", "p"}, {"model", "m"}});
  ASSERT_TRUE(selection) << selection.error();
  run_table({
      {cmd::OpenWorkspacePath{"src/main.rs", true, std::nullopt}, "session/openWorkspacePath", RpcReply::ok(42),
       R"({"request":{"action":"reveal","path":"src/main.rs"}})", {text(ev::PathOpened{"src/main.rs", true})}},
      {cmd::OpenWorkspacePath{"a b", false, std::string("code")}, "session/openWorkspacePath", std::nullopt,
       R"({"request":{"application":"code","path":"a b"}})", {text(ev::PathOpened{"a b", false})}},
      {cmd::CancelTurn{"s1"}, "session/cancel", std::nullopt, R"({"request":{"sessionId":"s1"}})", {}},
      {cmd::SearchSessions{"q"}, "session/search",
       RpcReply::ok({{"items", json::array({5})}}), R"({"request":{"query":"q"}})", {text(ev::SearchResults{"q", {}})}},
      {cmd::SearchSessions{"none"}, "session/search", RpcReply::ok({{"items", "x"}}), R"({"request":{"query":"none"}})",
       {text(ev::SearchResults{"none", {}})}},
      {cmd::RenameSession{"s1", "Asked"}, "session/rename", RpcReply::ok(json::object()),
       R"({"request":{"sessionId":"s1","title":"Asked"}})", {text(ev::SessionRenamed{"s1", "", 0})}},
      {cmd::RenameSession{"s1", "Asked"}, "session/rename", RpcReply::ok({{"title", "T"}, {"seq", -3}}),
       R"({"request":{"sessionId":"s1","title":"Asked"}})", {text(ev::SessionRenamed{"s1", "T", -3})}},
      {cmd::RenameSession{"s1", "A"}, "session/rename", RpcReply::ok({{"title", "T"}, {"seq", "7"}}),
       R"({"request":{"sessionId":"s1","title":"A"}})", {text(ev::SessionRenamed{"s1", "T", 0})}},
      {cmd::ForkSession{"s1", std::nullopt}, "session/fork", RpcReply::ok({{"sessionId", "s2"}}),
       R"({"request":{"sessionId":"s1"}})", {text(ev::SessionForked{"s2"})}},
      {cmd::ForkSession{"s1", 12}, "session/fork", RpcReply::ok({{"sessionId", 42}}),
       R"({"request":{"atSeq":12,"sessionId":"s1"}})", {}},
      {cmd::ArchiveSession{"s1", true}, "workspace/archiveSession", std::nullopt,
       R"({"request":{"sessionId":"s1","stopActivity":true}})", {}},
      {cmd::ArchiveSession{"s1", false}, "workspace/archiveSession", std::nullopt, R"({"request":{"sessionId":"s1"}})", {}},
      {cmd::UnarchiveSession{"s1"}, "workspace/unarchiveSession", std::nullopt, R"({"request":{"sessionId":"s1"}})", {}},
      {cmd::ArchiveSession{"s1", false}, "workspace/archiveSession", RpcReply::error("session/busy", "running"),
       R"({"request":{"sessionId":"s1"}})", {text(ev::Error{"workspace/archiveSession", "session/busy", "running"})}},
      {cmd::UnarchiveSession{"s1"}, "workspace/unarchiveSession", RpcReply::error("session/missing", "x"),
       R"({"request":{"sessionId":"s1"}})", {text(ev::Error{"workspace/unarchiveSession", "session/missing", "x"})}},
      {cmd::PinSession{"s1"}, "workspace/pinSession", RpcReply::ok(true), R"({"request":{"sessionId":"s1"}})", {}},
      {cmd::PinSession{"s1"}, "workspace/pinSession", RpcReply::error("pin/full", "too many"),
       R"({"request":{"sessionId":"s1"}})", {text(ev::Error{"workspace/pinSession", "pin/full", "too many"})}},
      {cmd::UnpinSession{"s1"}, "workspace/unpinSession", std::nullopt, R"({"request":{"sessionId":"s1"}})", {}},
      {cmd::UnpinSession{"s1"}, "workspace/unpinSession", RpcReply::error("pin/none", "not pinned"),
       R"({"request":{"sessionId":"s1"}})", {text(ev::Error{"workspace/unpinSession", "pin/none", "not pinned"})}},
      {cmd::LoadProjections{"s1"}, "session/projections", RpcReply::ok({{"values", {{"k", 1}}}}),
       R"({"request":{"sessionId":"s1"}})", {text(ev::SessionProjections{"s1", {{"k", 1}}})}},
      {cmd::LoadProjections{"s1"}, "session/projections", RpcReply::ok(json::object()),
       R"({"request":{"sessionId":"s1"}})", {text(ev::SessionProjections{"s1", nullptr})}},
      {cmd::SelectModel{"s1", "p", "m", std::string("high")}, "session/selectModel",
       RpcReply::ok({{"selected", {{"provider", "p"}, {"model", "m"}}}}),
       R"({"request":{"model":"m","provider":"p","reasoningEffort":"high","sessionId":"s1"}})",
       {text(ev::ModelSelected{"s1", *selection})}},
      {cmd::SelectModel{"s1", "p", "m", std::nullopt}, "session/selectModel", RpcReply::ok({{"selected", 3}}),
       R"({"request":{"model":"m","provider":"p","sessionId":"s1"}})", {text(ev::ModelSelected{"s1", {}})}},
      {cmd::SelectModel{"s1", "p", "m", std::nullopt}, "session/selectModel", RpcReply::ok(json::object()),
       R"({"request":{"model":"m","provider":"p","sessionId":"s1"}})", {text(ev::ModelSelected{"s1", {}})}},
      {cmd::SelectModel{"s1", "p", "m", std::nullopt}, "session/selectModel", RpcReply::error("model/unknown", "no m"),
       R"({"request":{"model":"m","provider":"p","sessionId":"s1"}})", {text(ev::Error{"session/selectModel", "model/unknown", "no m"})}},
  });
}

TEST(SessionControlCommands, SearchKeepsTheItemsThatRead) {
  FakeHost host;
  host.on_rpc("session/search", RpcReply::ok({{"items", json::array({{{"sessionId", "a"}, {"snippet", "x"}}, 5, {{"sessionId", "c"}},
                                                           {{"sessionId", "b"}, {"snippet", "y"}}})}}));
  CommandRun c(host);
  c.events_of(cmd::SearchSessions{"q"});
  auto results = c.all<ev::SearchResults>();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].query, "q");
  ASSERT_EQ(results[0].items.size(), 2u);
  EXPECT_EQ(results[0].items[1].session_id, "b");
}

TEST(SettingsCommands, Table) {
  auto view = vek::wire::read_settings_namespace_view(json{{"ns", "ui"}});
  ASSERT_TRUE(view);
  run_table({
      {cmd::LoadSettings{}, "settings/describe", RpcReply::ok(json::array()), "{}", {text(ev::SettingsLoaded{{}})}},
      {cmd::LoadSettings{}, "settings/describe", RpcReply::ok("text"), "{}", {text(ev::SettingsLoaded{{}})}},
      {cmd::LoadSettings{}, "settings/describe", RpcReply::ok(json::object()), "{}", {text(ev::SettingsLoaded{{}})}},
      {cmd::LoadSettings{}, "settings/describe", RpcReply::ok({{"namespaces", 5}, {"writable", true}}), "{}",
       {text(ev::SettingsLoaded{{}})}},
      {cmd::LoadSettings{}, "settings/describe", RpcReply::error("settings/io", "disk"), "{}",
       {text(ev::Error{"settings/describe", "settings/io", "disk"})}},
      {cmd::ReplaceSettings{"ui", {{"theme", "dark"}}, 3}, "settings/replace", RpcReply::ok({{"ns", "ui"}}),
       R"({"expectedRevision":3.0,"ns":"ui","section":{"theme":"dark"}})", {text(ev::SettingsNamespaceUpdated{*view})}},
      {cmd::ReplaceSettings{"ui", json::object(), 1}, "settings/replace", RpcReply::ok(json::object()),
       R"({"expectedRevision":1.0,"ns":"ui","section":{}})", {}},
      {cmd::ReplaceSettings{"ui", json::object(), 1}, "settings/replace", RpcReply::ok(1),
       R"({"expectedRevision":1.0,"ns":"ui","section":{}})", {}},
      // The view is reported as it came, even for another namespace.
      {cmd::ReplaceSettings{"other", nullptr, 2}, "settings/replace", RpcReply::ok({{"ns", "ui"}}),
       R"({"expectedRevision":2.0,"ns":"other","section":null})", {text(ev::SettingsNamespaceUpdated{*view})}},
      {cmd::ReplaceSettings{"ui", json::array({1}), 2}, "settings/replace", RpcReply::error("settings/stale", "moved"),
       R"({"expectedRevision":2.0,"ns":"ui","section":[1]})", {text(ev::Error{"settings/replace", "settings/stale", "moved"})}},
      {cmd::UpdateSettings{"ui", {{"b", 1}, {"a", 2}}, std::numeric_limits<double>::quiet_NaN()}, "settings/update",
       RpcReply::error("settings/stale", "revision moved"), R"({"expectedRevision":null,"ns":"ui","patch":{"a":2,"b":1}})",
       {text(ev::Error{"settings/update", "settings/stale", "revision moved"})}},
      {cmd::UpdateSettings{"ui", json::object(), 7}, "settings/update", RpcReply::ok({{"ns", "ui"}}),
       R"({"expectedRevision":7.0,"ns":"ui","patch":{}})", {text(ev::SettingsNamespaceUpdated{*view})}},
      {cmd::UpdateSettings{"ui", nullptr, 4}, "settings/update", RpcReply::ok("x"),
       R"({"expectedRevision":4.0,"ns":"ui","patch":null})", {}},
  });
}

}  // namespace
}  // namespace veknative::protocol::testing
