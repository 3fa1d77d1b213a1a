#include "vek/wire/records/presets.hpp"
#include "vek/wire/records/workspace.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace vek::wire {
namespace {

using testing::ErrorCase;
using testing::outcome;
using testing::read_ok;

TEST(WorkspaceRecords, ViewsAndBaseline) {
  auto v = read_ok(read_workspace_view, R"({"workspaceId":"w","title":"T"})");
  EXPECT_EQ(v.path, "");
  EXPECT_TRUE(v.session_ids.empty());
  v = read_ok(read_workspace_view, R"(["w","/p","T"])");
  EXPECT_EQ(v.path, "/p");
  EXPECT_EQ(v.title, "T");
  v = read_ok(read_workspace_view, R"(["w","/p","T",["s1","s2"]])");
  EXPECT_EQ(v.session_ids, (std::vector<std::string>{"s1", "s2"}));

  auto b = read_ok(read_workspace_baseline,
                   R"({"items":[{"workspaceId":"w","title":"T"}],"pinnedSessionIds":["s"]})");
  ASSERT_EQ(b.items.size(), 1u);
  EXPECT_TRUE(b.archived_session_ids.empty());
  EXPECT_EQ(b.pinned_session_ids, std::vector<std::string>{"s"});
  EXPECT_TRUE(read_ok(read_workspace_baseline, "[]").items.empty());
  EXPECT_EQ(read_ok(read_workspace_views, R"([["a","","A"],{"workspaceId":"b","title":"B"}])").size(), 2u);
}

TEST(WorkspaceRecords, ListingsAndFileTexts) {
  auto l = read_ok(read_workspace_directory_listing,
                   R"({"entries":[{"name":"a","type":"directory"},{"name":"b","type":"file","size":12}]})");
  EXPECT_EQ(l.path, "");
  EXPECT_FALSE(l.truncated);
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].kind, "directory");
  EXPECT_FALSE(l.entries[0].size);
  EXPECT_EQ(l.entries[1].size, 12.0);
  EXPECT_EQ(read_ok(read_workspace_directory_entry, R"({"name":"a","type":"f","size":10.5})").size, 10.5);
  EXPECT_FALSE(read_ok(read_workspace_directory_entry, R"({"name":"a","type":"f","size":null})").size);

  auto f = read_ok(read_workspace_file_text, R"({"text":"abc","eof":true})");
  EXPECT_EQ(f.absolute_path, "");
  EXPECT_EQ(f.text, "abc");
  EXPECT_EQ(f.lines, 0.0);
  EXPECT_TRUE(f.eof);
  EXPECT_FALSE(f.bytes);
  f = read_ok(read_workspace_file_text, R"(["/a/b","x\ny",2,false,4])");
  EXPECT_EQ(f.absolute_path, "/a/b");
  EXPECT_EQ(f.lines, 2.0);
  EXPECT_EQ(f.bytes, 4.0);
  EXPECT_EQ(debug_string(f),
            R"(WorkspaceFileText { absolute_path: "/a/b", text: "x\ny", lines: 2.0, eof: false, bytes: Some(4.0) })");
}

TEST(WorkspaceRecords, ErrorTexts) {
  const ErrorCase view[] = {
      {R"({"workspaceId":"w","path":"/p"})", "missing field `title`"},
      {R"({"path":"/p"})", "missing field `workspaceId`"},
      {R"({"workspaceId":"w","title":"T","sessionIds":null})", "invalid type: null, expected a sequence"},
      {R"({"workspaceId":"w","title":"T","sessionIds":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"workspaceId":"w","title":"T","path":null})", "invalid type: null, expected a string"},
      {R"([])", "invalid length 0, expected struct WorkspaceView with 4 elements"},
      {R"(["w"])", "invalid length 2, expected struct WorkspaceView with 4 elements"},
      {R"(["w","p"])", "invalid length 2, expected struct WorkspaceView with 4 elements"},
      {R"(["w",1,"T"])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : view) EXPECT_EQ(outcome(read_workspace_view, c.json), c.expected) << c.json;

  const ErrorCase others[] = {
      {R"({"items":[{"workspaceId":"w"}]})", "missing field `title`"},
      {R"({"pinnedSessionIds":null})", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : others) EXPECT_EQ(outcome(read_workspace_baseline, c.json), c.expected) << c.json;

  const ErrorCase listing[] = {
      {R"({"entries":[{"name":"a"}]})", "missing field `type`"},
      {R"({"entries":[{}]})", "missing field `name`"},
      {R"({"entries":[[]]})", "invalid length 0, expected struct WorkspaceDirectoryEntry with 3 elements"},
      {R"({"entries":[["a"]]})", "invalid length 1, expected struct WorkspaceDirectoryEntry with 3 elements"},
      {R"({"entries":[{"name":"a","type":"file","size":"12"}]})", R"(invalid type: string "12", expected f64)"},
      {R"({"path":"p","entries":[]})", "ok"},
  };
  for (const auto& c : listing) {
    EXPECT_EQ(outcome(read_workspace_directory_listing, c.json), c.expected) << c.json;
  }

  const ErrorCase file[] = {
      {R"({"lines":null})", "invalid type: null, expected f64"},
      {R"(["/a","t",1,true,2,3])", "invalid length 6, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct WorkspaceFileText"},
  };
  for (const auto& c : file) EXPECT_EQ(outcome(read_workspace_file_text, c.json), c.expected) << c.json;
  EXPECT_EQ(outcome(read_workspace_directory_entries, "{}"), "invalid type: map, expected a sequence");
}

TEST(PresetRecords, CatalogAndRoster) {
  auto c = read_ok(read_permission_catalog, "{}");
  EXPECT_TRUE(c.options.empty() && c.default_options.empty() && c.default_preset.empty());
  c = read_ok(read_permission_catalog, R"({"options":[{"value":"v","name":"N"}],"defaultPreset":"v"})");
  ASSERT_EQ(c.options.size(), 1u);
  EXPECT_FALSE(c.options[0].description);
  EXPECT_EQ(c.default_preset, "v");
  c = read_ok(read_permission_catalog, R"([[["v","N",null]]])");
  ASSERT_EQ(c.options.size(), 1u);
  EXPECT_EQ(c.options[0].name, "N");
  EXPECT_TRUE(c.default_options.empty());

  auto r = read_ok(read_agent_preset_roster, R"({"presets":[{"id":"p","isDefault":true},{"broken":"x"}]})");
  ASSERT_EQ(r.presets.size(), 2u);
  EXPECT_TRUE(r.presets[0].is_default);
  EXPECT_FALSE(r.presets[0].name);
  EXPECT_EQ(r.presets[1].id, "");
  EXPECT_EQ(r.presets[1].broken, "x");

  const ErrorCase errors[] = {
      {R"({"options":[{"value":1}]})", "invalid type: integer `1`, expected a string"},
      {R"({"defaultPreset":null})", "invalid type: null, expected a string"},
      {R"({"defaultOptions":[7]})", "invalid type: integer `7`, expected struct PermissionOption"},
  };
  for (const auto& e : errors) EXPECT_EQ(outcome(read_permission_catalog, e.json), e.expected) << e.json;
  EXPECT_EQ(outcome(read_agent_preset_roster, R"({"presets":[{"isDefault":"yes"}]})"),
            R"(invalid type: string "yes", expected a boolean)");
  EXPECT_EQ(outcome(read_agent_preset_row, R"(["p",false,"N","D","B","X"])"),
            "invalid length 6, expected fewer elements in array");
  EXPECT_EQ(outcome(read_agent_preset_row, R"({"broken":true})"),
            "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(read_ok(read_permission_options, R"([{},[]])").size(), 2u);
  EXPECT_EQ(read_ok(read_agent_preset_rows, R"([])").size(), 0u);
}

}  // namespace
}  // namespace vek::wire
