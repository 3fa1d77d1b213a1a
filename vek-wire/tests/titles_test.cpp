#include "vek/wire/titles.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace vek::wire;

namespace {

SessionSummary ss(std::string id, std::optional<std::string> parent = std::nullopt, double updated = 0) {
  SessionSummary s;
  s.session_id = std::move(id);
  s.parent_session_id = std::move(parent);
  s.updated_at = updated;
  return s;
}

WorkspaceView ws(std::string id, std::vector<std::string> sessions) {
  WorkspaceView w;
  w.workspace_id = id;
  w.title = "W " + id;
  w.session_ids = std::move(sessions);
  return w;
}

// "title: id id | title: id" — the groups in a compact form.
std::string shape(const std::vector<SidebarGroup>& groups) {
  std::string out;
  for (const auto& g : groups) {
    if (!out.empty()) out += " | ";
    out += g.title + ":";
    for (const auto& s : g.sessions) out += " " + s.session_id;
  }
  return out;
}

}  // namespace

TEST(Titles, TitleFromValues) {
  struct Case {
    std::optional<std::string> override_;
    const char* projections;
    const char* id;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"Renamed", R"({"values":{"title":"T"}})", "a-b", "Renamed"},
      {"", R"({"values":{"title":"T"}})", "a-b", "T"},
      {std::nullopt, R"({"values":{"title":{"title":"Inner"}}})", "a-b", "Inner"},
      {std::nullopt, R"({"values":{"title":""}})", "abc-def-1", "Session abc"},
      {std::nullopt, R"({"values":{"title":{"title":3}}})", "whole", "Session whole"},
      {std::nullopt, R"({"values":"x"})", "-lead", "Session "},
      {std::nullopt, nullptr, "", "Session "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    SessionSummary s = ss(c.id);
    s.title_override = c.override_;
    if (c.projections) s.projections = json::parse(c.projections);
    EXPECT_EQ(title_from_values(s), c.title);
  }
}

TEST(Titles, ProviderLookup) {
  auto cp = [](std::string ns, std::vector<std::string> path) {
    ConfigurableProvider p;
    p.settings_ns = std::move(ns);
    p.settings_path = std::move(path);
    return p;
  };
  const auto other = cp("other", {"providers", "x"});
  const auto pi = cp("llm-pi-ai", {"providers"});
  EXPECT_EQ(provider_settings_location({cp("llm-pi-ai", {}), other, pi}),
            (SettingsLocation{"llm-pi-ai", {"providers"}}));
  EXPECT_EQ(provider_settings_location({cp("llm-pi-ai", {"models"}), other}),
            (SettingsLocation{"other", {"providers", "x"}}));
  EXPECT_FALSE(provider_settings_location({cp("llm-pi-ai", {"Providers"})}));
  EXPECT_FALSE(provider_settings_location({}));

  std::vector<LlmProviderInfo> list{{"openai", "OpenAI"}, {"anthropic", "A"}};
  EXPECT_TRUE(contains_provider_id(list, "anthropic"));
  EXPECT_FALSE(contains_provider_id(list, "OpenAI"));
  EXPECT_FALSE(contains_provider_id({}, ""));
  EXPECT_TRUE(contains_model_id(list, "openai"));
  EXPECT_FALSE(contains_model_id(list, "openai "));
}

TEST(Titles, SidebarGroupsTable) {
  struct Case {
    const char* name;
    std::vector<SessionSummary> sessions;
    std::vector<std::string> archived;
    std::vector<std::string> pinned;
    std::vector<WorkspaceView> workspaces;
    bool show_archived;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"unknown ids give no group and do not reach Other sessions",
       {ss("x")}, {}, {}, {ws("1", {"ghost"}), ws("2", {"x"})}, false, "W 2: x"},
      {"archived hidden, then shown twice",
       {ss("a"), ss("b", std::nullopt, 5), ss("c", std::nullopt, 9)}, {"b", "c"}, {},
       {ws("1", {"a", "b"})}, false, "W 1: a"},
      {"archived shown", {ss("a"), ss("b", std::nullopt, 5), ss("c", std::nullopt, 9)}, {"b", "c"}, {},
       {ws("1", {"a", "b"})}, true, "W 1: a b | Other sessions: c | Archived: c b"},
      {"listed by two workspaces", {ss("a"), ss("b")}, {}, {}, {ws("1", {"a"}), ws("2", {"a", "b"})},
       false, "W 1: a | W 2: a b"},
      {"pinned first in pin order", {ss("a"), ss("b"), ss("c"), ss("d")}, {}, {"d", "b"},
       {ws("1", {"a", "b", "c", "d"})}, false, "W 1: d b a c"},
      {"fork follows parent even when pinned",
       {ss("p"), ss("q"), ss("f", "p"), ss("g", "f")}, {}, {"f"}, {ws("1", {"q", "p", "g", "f"})}, false,
       "W 1: q p f g"},
      {"fork of another group stands where the sort put it",
       {ss("p"), ss("f", "p"), ss("z")}, {}, {}, {ws("1", {"p"}), ws("2", {"z", "f"})}, false,
       "W 1: p | W 2: z f"},
      {"children in list order after earlier children's forks",
       {ss("p"), ss("c1", "p"), ss("c2", "p"), ss("g1", "c1")}, {}, {}, {ws("1", {"c2", "p", "g1", "c1"})},
       false, "W 1: p c2 c1 g1"},
      {"parent cycle goes to the end", {ss("a", "b"), ss("b", "a"), ss("x")}, {}, {},
       {ws("1", {"a", "x", "b"})}, false, "W 1: x a b"},
      {"Other sessions arranged too; no Archived when off",
       {ss("o"), ss("k", "o"), ss("w")}, {"o2"}, {}, {ws("1", {"w"})}, false, "W 1: w | Other sessions: o k"},
      {"duplicate ids: one entry, later summary wins",
       {ss("d", std::nullopt, 1), ss("d", std::nullopt, 2)}, {}, {}, {ws("1", {"d", "d"})}, false, "W 1: d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shape(group_sessions_for_sidebar(c.sessions, c.archived, c.pinned, c.workspaces,
                                               c.show_archived)),
              c.want);
  }

  // Group identity and the later duplicate's data.
  auto groups = group_sessions_for_sidebar({ss("d", std::nullopt, 1), ss("d", std::nullopt, 2), ss("o")},
                                           {}, {}, {ws("1", {"d"})}, false);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].workspace_id, "1");
  EXPECT_EQ(groups[0].sessions[0].updated_at, 2);
  EXPECT_FALSE(groups[1].workspace_id);
}

TEST(Titles, LongForkChainDoesNotRecurse) {
  std::vector<SessionSummary> chain;
  for (int i = 0; i < 100000; ++i) {
    chain.push_back(ss("s" + std::to_string(i), i ? std::optional<std::string>("s" + std::to_string(i - 1)) : std::nullopt));
  }
  std::reverse(chain.begin(), chain.end());
  auto groups = group_sessions_for_sidebar(chain, {}, {}, {}, false);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].sessions.size(), chain.size());
  EXPECT_EQ(groups[0].sessions.front().session_id, "s0");
  EXPECT_EQ(groups[0].sessions.back().session_id, "s99999");
}
