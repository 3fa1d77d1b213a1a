// Models, providers and credentials; completions, presets, slash commands and goals.
#include <gtest/gtest.h>

#include "protocol/command_table.hpp"

namespace veknative::protocol::testing {
namespace {

const json kView{{"ns", "llm"}, {"revision", 4}};

SettingsNamespaceView view_of(const json& v) { return *vek::wire::read_settings_namespace_view(v); }

// The names of the events a sequence produced, in order.
std::vector<std::string> names(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(t.substr(0, t.find_first_of(" ({")));
  return out;
}

TEST(ModelCommands, SequencesKeepTheirEventOrder) {
  FakeHost host;
  host.on_rpc("session/modelCatalog", RpcReply::ok(json::object()));
  host.on_rpc("settings/mutate", RpcReply::ok(kView));
  CommandRun c(host);
  const std::vector<json> ops{{{"op", "add"}, {"path", "/providers/p/models/-"}}};

  // Without a credential: no credentials/set, an empty stored reference.
  auto events = c.events_of(cmd::AddModels{"llm", ops, 4, std::nullopt, std::nullopt});
  EXPECT_EQ(names(events), (std::vector<std::string>{"SettingsNamespaceUpdated", "CredentialsStored", "ModelCatalog", "ModelsAdded"}));
  EXPECT_EQ(c.all<ev::CredentialsStored>().back().credential_ref, "");
  EXPECT_EQ(c.args_of("settings/mutate").back(), R"({"expectedRevision":4.0,"ns":"llm","ops":[{"op":"add","path":"/providers/p/models/-"}]})");
  c.events_of(cmd::AddModels{"llm", ops, 4, std::string("cred:p"), std::nullopt});
  EXPECT_TRUE(c.args_of("credentials/set").empty());

  // With both: the secret goes only into credentials/set, never into an event.
  events = c.events_of(cmd::AddModels{"llm", ops, 4, std::string("cred:p"), std::string("s3cret")});
  EXPECT_EQ(names(events), (std::vector<std::string>{"SettingsNamespaceUpdated", "CredentialsStored", "ModelCatalog", "ModelsAdded"}));
  EXPECT_EQ(c.args_of("credentials/set").back(), R"({"ref":"cred:p","value":"s3cret"})");
  EXPECT_EQ(c.all<ev::CredentialsStored>().back().credential_ref, "cred:p");
  for (const auto& e : c.run.seen) EXPECT_EQ(event_text(e).find("s3cret"), std::string::npos);

  // A failed credential store: the change stays, the catalogue is still refreshed, no ModelsAdded.
  host.queue_rpc("credentials/set", RpcReply::error("credentials/locked", "keychain: locked"));
  events = c.events_of(cmd::AddModels{"llm", ops, 4, std::string("cred:p"), std::string("x")});
  EXPECT_EQ(names(events), (std::vector<std::string>{"SettingsNamespaceUpdated", "ModelsAddFailed", "ModelCatalog"}));
  auto failed = c.all<ev::ModelsAddFailed>().back();
  EXPECT_EQ(failed.stage, "credential");
  EXPECT_EQ(failed.code, "credentials/locked");
  EXPECT_EQ(failed.message, "keychain: locked");

  // A refused settings change: one event, no refresh.
  const auto catalog_calls = c.args_of("session/modelCatalog").size();
  host.queue_rpc("settings/mutate", RpcReply::error("settings/stale", "revision moved"));
  events = c.events_of(cmd::AddModels{"llm", ops, 3, std::nullopt, std::nullopt});
  EXPECT_EQ(events, (std::vector<std::string>{text(ev::ModelsAddFailed{"settings", "settings/stale", "revision moved"})}));
  host.queue_rpc("settings/mutate", RpcReply::ok(json::object()));
  events = c.events_of(cmd::AddModels{"llm", ops, 3, std::nullopt, std::nullopt});
  ASSERT_EQ(names(events), (std::vector<std::string>{"Error"}));
  EXPECT_EQ(c.all<ev::Error>().back().context, "settings/mutate");
  EXPECT_EQ(c.args_of("session/modelCatalog").size(), catalog_calls);

  // Delete and update.
  events = c.events_of(cmd::DeleteModel{"llm", ops, 4, "p", "m"});
  EXPECT_EQ(events, (std::vector<std::string>{text(ev::SettingsNamespaceUpdated{view_of(kView)}),
                                              text(ev::ModelCatalog{{}}),
                                              text(ev::ModelDeleted{"p", "m", view_of(kView), ModelCatalog{}})}));
  host.queue_rpc("settings/mutate", RpcReply::ok(json::object()));
  events = c.events_of(cmd::DeleteModel{"llm", ops, 4, "p", "m"});
  ASSERT_EQ(c.all<ev::ModelDeleteFailed>().size(), 1u);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(c.all<ev::ModelDeleteFailed>()[0].code, "");
  EXPECT_EQ(c.all<ev::ModelDeleteFailed>()[0].message.rfind("the Host settings view did not parse: ", 0), 0u);
  host.queue_rpc("settings/mutate", RpcReply::error("settings/stale", "a: b"));
  events = c.events_of(cmd::UpdateModel{"llm", ops, 4, "p", "old", "new"});
  EXPECT_EQ(events, (std::vector<std::string>{text(ev::ModelUpdateFailed{"settings/stale", "a: b"})}));
  host.queue_rpc("session/modelCatalog", RpcReply::error("llm/offline", "down"));
  events = c.events_of(cmd::UpdateModel{"llm", ops, 4, "p", "old", "new"});
  EXPECT_EQ(events, (std::vector<std::string>{text(ev::SettingsNamespaceUpdated{view_of(kView)}),
                                              text(ev::Error{"session/modelCatalog", "llm/offline", "down"}),
                                              text(ev::ModelUpdated{"p", "old", "new", view_of(kView), std::nullopt})}));
}

TEST(ModelCommands, ReadTable) {
  run_table({
      {cmd::LoadModelCatalog{}, "session/modelCatalog", RpcReply::ok(7), "{}", {text(ev::ModelCatalog{{}})}},
      {cmd::LoadModelCatalog{}, "session/modelCatalog", RpcReply::error("x/y", "z"), "{}",
       {text(ev::Error{"session/modelCatalog", "x/y", "z"})}},
      {cmd::ListProviders{}, "llm/listProviders", RpcReply::ok(json::array()), "{}", {text(ev::ProviderDirectory{{}})}},
      {cmd::ListProviders{}, "llm/listProviders", RpcReply::error("llm/down", "no"), "{}",
       {text(ev::Error{"llm/listProviders", "llm/down", "no"})}},
      {cmd::DescribeCredentials{{"b", "a"}}, "credentials/describe", RpcReply::ok(json::array()), R"({"refs":["b","a"]})",
       {text(ev::CredentialsDescribed{{}})}},
      {cmd::DescribeCredentials{{}}, "credentials/describe", RpcReply::error("c/d", "e"), R"({"refs":[]})",
       {text(ev::Error{"credentials/describe", "c/d", "e"})}},
      {cmd::DescribeCredentials{{"openai"}}, "credentials/describe",
       RpcReply::ok({{"openai", {{"configured", true}, {"writable", true}, {"source", "env"}}}}), R"({"refs":["openai"]})",
       {text(ev::CredentialsDescribed{{{"openai", CredentialInfo{true, true, std::string("env")}}}})}},
      // One member that does not read empties the whole map.
      {cmd::DescribeCredentials{{"a"}}, "credentials/describe", RpcReply::ok({{"a", {{"configured", true}}}, {"b", 7}}),
       R"({"refs":["a"]})", {text(ev::CredentialsDescribed{{}})}},
      {cmd::ListProviders{}, "llm/listProviders", RpcReply::ok(json::object()), "{}",
       {text(ev::Error{"llm/listProviders", "decode llm/listProviders",
                       vek::wire::read_llm_provider_infos(json::object()).error()})}},
  }, [](FakeHost& host) { host.on_rpc("llm/listConfigurableProviders", RpcReply::ok(json::array())); });
}

TEST(ModelCommands, ProvidersCallsBothListsAndNamesTheUnreadableOne) {
  FakeHost host;
  host.queue_rpc("llm/listProviders", RpcReply::error("llm/down", "no"));
  host.queue_rpc("llm/listProviders", RpcReply::ok(json::array()));
  host.queue_rpc("llm/listConfigurableProviders", RpcReply::ok(json::array()));
  host.queue_rpc("llm/listConfigurableProviders", RpcReply::ok("not a list"));
  CommandRun c(host);
  auto events = c.events_of(cmd::ListProviders{});
  EXPECT_EQ(events, (std::vector<std::string>{text(ev::Error{"llm/listProviders", "llm/down", "no"})}));
  EXPECT_EQ(c.args_of("llm/listConfigurableProviders").size(), 1u);
  events = c.events_of(cmd::ListProviders{});
  ASSERT_EQ(events.size(), 1u);
  auto e = c.all<ev::Error>().back();
  EXPECT_EQ(e.context, "llm/listConfigurableProviders");
  EXPECT_EQ(e.code, "decode llm/listConfigurableProviders");
}

// A completion's answer and its failure carry back the id of the request they answer.
TEST(AgentCommands, ACompletionsAnswerAndFailureCarryItsRequestId) {
  FakeHost host;
  host.queue_rpc("llm/complete", RpcReply::ok({{"text", "hi"}}));
  host.queue_rpc("llm/complete", RpcReply::error("llm/quota", "out"));
  CommandRun c(host);
  cmd::Complete asked{"p", "m", "x", 5, std::nullopt, std::nullopt, "completion-7"};
  c.events_of(asked);
  ASSERT_EQ(c.all<ev::Completion>().size(), 1u);
  EXPECT_EQ(c.all<ev::Completion>().back().request_id, "completion-7");
  asked.request_id = "completion-8";
  c.events_of(asked);
  ASSERT_FALSE(c.all<ev::Error>().empty());
  const auto failed = c.all<ev::Error>().back();
  EXPECT_EQ(failed.context, "llm/complete");
  EXPECT_EQ(failed.request_id, "completion-8");
}

TEST(AgentCommands, Table) {
  run_table({
      {cmd::Complete{"p", "m", "hello", 700, std::nullopt, std::nullopt}, "llm/complete", RpcReply::ok({{"text", "hi"}}),
       R"({"request":{"maxTokens":700,"model":"m","prompt":"hello","provider":"p"}})", {text(ev::Completion{"hi"})}},
      {cmd::Complete{"p", "m", "x", 5, std::string("low"), std::string("sys")}, "llm/complete", RpcReply::ok({{"text", 42}}),
       R"({"request":{"maxTokens":5,"model":"m","prompt":"x","provider":"p","reasoningEffort":"low","system":"sys"}})",
       {text(ev::Completion{""})}},
      {cmd::Complete{"p", "m", "y", 512, std::nullopt, std::nullopt}, "llm/complete", RpcReply::ok({{"text", nullptr}}),
       R"({"request":{"maxTokens":512,"model":"m","prompt":"y","provider":"p"}})", {text(ev::Completion{""})}},
      {cmd::Complete{"p", "m", "y", 1, std::nullopt, std::nullopt}, "llm/complete", RpcReply::error("llm/quota", "out: of tokens"),
       R"({"request":{"maxTokens":1,"model":"m","prompt":"y","provider":"p"}})",
       {text(ev::Error{"llm/complete", "llm/quota", "out: of tokens"})}},
      {cmd::LoadPermissionCatalog{}, "permissionPresets/catalog", RpcReply::ok(3), "{}", {text(ev::PermissionCatalog{{}})}},
      {cmd::LoadPermissionCatalog{}, "permissionPresets/catalog", RpcReply::ok(json::object()), "{}",
       {text(ev::PermissionCatalog{{}})}},
      {cmd::LoadPermissionCatalog{}, "permissionPresets/catalog", RpcReply::ok({{"options", 5}}), "{}",
       {text(ev::PermissionCatalog{{}})}},
      {cmd::LoadPermissionCatalog{}, "permissionPresets/catalog", RpcReply::error("p/x", "y"), "{}",
       {text(ev::Error{"permissionPresets/catalog", "p/x", "y"})}},
      {cmd::LoadAgentPresets{}, "agentPresets/list", RpcReply::error("a/x", "y"), "{}",
       {text(ev::Error{"agentPresets/list", "a/x", "y"})}},
      {cmd::LoadAgentPresets{}, "agentPresets/list", RpcReply::ok("x"), "{}", {text(ev::AgentPresets{{}})}},
      {cmd::ExecuteCommand{"a1", "/compact"}, "commands/execute", RpcReply::ok({{"kind", "error"}, {"text", "unknown command"}}),
       R"({"agentId":"a1","line":"/compact","submittedAttachments":[]})",
       {text(ev::CommandExecuted{true, std::string("unknown command"), true})}},
      {cmd::ExecuteCommand{"a1", "/x"}, "commands/execute", RpcReply::ok(json::object()),
       R"({"agentId":"a1","line":"/x","submittedAttachments":[]})", {text(ev::CommandExecuted{true, std::nullopt, false})}},
      {cmd::ExecuteCommand{"a1", "/y"}, "commands/execute", std::nullopt,
       R"({"agentId":"a1","line":"/y","submittedAttachments":[]})", {text(ev::CommandExecuted{false, std::nullopt, false})}},
      {cmd::ExecuteCommand{"a1", "/z"}, "commands/execute", RpcReply::error("commands/none", "unknown"),
       R"({"agentId":"a1","line":"/z","submittedAttachments":[]})", {text(ev::Error{"commands/execute", "commands/none", "unknown"})}},
      {cmd::GoalAction{"a1", "g1", 3, GoalActionKind::Clear}, "goals/clear", std::nullopt,
       R"({"agentId":"a1","ref":{"id":"g1","revision":3.0}})", {text(ev::GoalSnapshot{"a1", std::nullopt})}},
      {cmd::GoalAction{"a1", "g1", 2, GoalActionKind::Pause}, "goals/pause", RpcReply::error("goal/stale", "moved"),
       R"({"agentId":"a1","ref":{"id":"g1","revision":2.0}})", {text(ev::Error{"goals/pause", "goal/stale", "moved"})}},
      {cmd::GoalAction{"a1", "g1", 2, GoalActionKind::Resume}, "goals/resume", RpcReply::ok({{"id", "g1"}}),
       R"({"agentId":"a1","ref":{"id":"g1","revision":2.0}})", {text(ev::GoalSnapshot{"a1", json{{"id", "g1"}}})}},
      {cmd::LoadGoals{"a1"}, "goals/get", RpcReply::error("goal/none", "x"), R"({"agentId":"a1"})", {}},
      {cmd::LoadGoals{"a1"}, "goals/get", std::nullopt, R"({"agentId":"a1"})", {text(ev::GoalSnapshot{"a1", std::nullopt})}},
  });
}

}  // namespace
}  // namespace veknative::protocol::testing
