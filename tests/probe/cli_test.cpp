// The real program with --probe against the fake Host program: one run per option, each ending on
// its completion condition, the --launch road through the real launcher, the refusals, and the
// Host's bad answers. The printed lines are a contract for scripts, so they are compared whole.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "scripts.hpp"
#include "support.hpp"

namespace vektest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::optional<std::string>>;

struct ProbeRun {
  ProcessResult result;
  std::vector<std::string> lines;
  json record;
  std::string base;
};

// `query`: the Host URL's query with "{T}" for the token; empty: the URL the fake printed.
ProbeRun probe(const json& script, const Args& args, const TestDir& dir, Env extra = {},
               std::string query = "") {
  FakeHostProcess host(script, dir.path / "fake");
  Env env = probe_env(dir.path);
  for (auto& [k, v] : extra) env[k] = v;
  std::string url = host.url();
  if (!query.empty()) {
    query.replace(query.find("{T}"), 3, host.token());
    url = host.base() + "/?" + query;
  }
  Args all{"--probe", "--url", url};
  all.insert(all.end(), args.begin(), args.end());
  ProbeRun run;
  run.result = run_veknative(all, env);
  run.lines = lines_of(run.result.out);
  run.record = host.stop();
  run.base = host.base();
  return run;
}

// True once the process is gone or only its zombie is left (its parent was ended first).
bool process_gone(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool has(const ProbeRun& r, const std::string& line) {
  return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}

// The lines appear in this order (others may come between).
void expect_in_order(const ProbeRun& r, const std::vector<std::string>& want) {
  auto it = r.lines.begin();
  for (const auto& w : want) {
    it = std::find(it, r.lines.end(), w);
    ASSERT_NE(it, r.lines.end()) << "missing or out of order: " << w << "\n" << r.result.out;
  }
}

// The summary; a `summary` ending in "*" is compared as a prefix (for runs whose end may come
// before or after the session's snapshot).
void expect_done(const ProbeRun& r, const std::string& summary) {
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  ASSERT_FALSE(r.lines.empty()) << r.result.err;
  if (summary.back() == '*')
    EXPECT_EQ(r.lines.back().rfind(summary.substr(0, summary.size() - 1), 0), 0u) << r.result.out;
  else
    EXPECT_EQ(r.lines.back(), summary) << r.result.out;
  for (const auto& l : r.lines) EXPECT_EQ(l.rfind("probe: ", 0), 0u) << l;
}

TEST(ProbeCli, APromptRunPrintsTheRoadAndEndsAtTheFirstFrame) {
  TestDir dir("prompt");
  json script = base_script();
  // The baseline goes out after the "ready" of the events stream, so the order of the lines is fixed.
  json baseline = script["streams"]["workspace/follow"]["items"];
  script["streams"].erase("workspace/follow");
  script["reactions"].push_back({{"on", {{"open", "$events"}}}, {"send", json::array({{{"stream", "workspace/follow"}, {"items", baseline}}})}});
  on_prompt_send(script, json::array({session_event("user_message", 4),
                                      assistant_frame({{"type", "delta"}, {"chunk", {{"type", "text"}}}}),
                                      session_event("late", 5)}));
  auto r = probe(script, {"--prompt", "hello \"probe\""}, dir);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "probe: connecting to " + r.base,
                         "probe: connected ($events ready)",
                         "probe: workspace baseline items=1 archived=0 pinned=0",
                         "probe:   workspace w1 \"Main\" sessions=1",
                         "probe: session list -> 1 session(s)",
                         "probe:   s1 running=false title=Session s1",
                         "probe: snapshot s1 cursor=3 records=0 hasMore=false",
                         "probe: prompt accepted",
                         "probe: event s1 user_message seq=4",
                         "probe: assistant frame delta text",
                         "probe: done listed=true opened=true prompted=true events=1 frames=1",
                     }))
      << r.result.out << r.result.err;
  EXPECT_EQ(r.result.status, 0);
  auto prompts = FakeHostProcess::calls(r.record, "session/prompt");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0]["request"]["sessionId"], "s1");
  EXPECT_EQ(prompts[0]["request"]["content"], json::parse(R"([{"text":"hello \"probe\"","type":"text"}])"));
}

// The prompt's answer comes after its events and first frame (they come on connections of their
// own): the run waits for it, and the report that the prompt went out follows its acceptance.
TEST(ProbeCli, APromptRunEndsOnlyOnceThePromptIsAnswered) {
  TestDir dir("late-answer");
  json script = base_script();
  on_prompt_send(script, json::array({session_event("user_message", 4),
                                      assistant_frame({{"type", "delta"}, {"chunk", {{"type", "text"}}}})}));
  script["rpc"]["session/prompt"] = {{"value", json::object()}, {"delayMs", 400}};
  auto r = probe(script, {"--prompt", "hello"}, dir);
  expect_done(r, "probe: done listed=true opened=true prompted=true events=1 frames=1");
  expect_in_order(r, {"probe: assistant frame delta text", "probe: prompt accepted",
                      "probe: done listed=true opened=true prompted=true events=1 frames=1"});
  const auto prompts = FakeHostProcess::calls(r.record, "session/prompt");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_FALSE(prompts[0]["request"]["requestId"].get<std::string>().empty());
}

TEST(ProbeCli, SessionOperationsEndAfterFourAnswers) {
  TestDir dir("ops");
  json script = base_script();
  json hits = json::array();
  for (int i = 0; i < 4; ++i) hits.push_back({{"sessionId", "hit" + std::to_string(i)}, {"snippet", std::string(90, 'a' + i)}});
  script["rpc"]["session/search"] = {{"value", {{"items", hits}}}};
  script["rpc"]["session/rename"] = {{"value", {{"title", "{{args:/request/title}}"}, {"seq", 7.5}}}};
  script["rpc"]["session/modelCatalog"] = {
      {"value", {{"default", {{"provider", "norvale"}, {"model", "m1"}}}, {"groups", json::array({{{"id", "g"}, {"name", "G"}}})}, {"failures", json::array()}}}};
  script["rpc"]["session/fork"] = {{"value", {{"sessionId", "s1-fork"}}}};
  auto r = probe(script, {"--probe-ops"}, dir);
  expect_done(r, "probe: done listed=true opened=true prompted=false events=0 frames=0");
  expect_in_order(r, {"probe: snapshot s1 cursor=3 records=0 hasMore=false",
                      "probe: issuing search/rename/catalog/fork operations",
                      "probe: search \"HELLO\" -> 4 hit(s)",
                      "probe:   hit0 " + std::string(80, 'a') + "\u2026",
                      "probe:   hit2 " + std::string(80, 'c') + "\u2026"});
  // The four calls go in lanes of their own: their answers come in any order, each after the issue.
  for (const std::string line : {"probe: renamed s1 -> \"Probe renamed session\" seq=7.5",
                                 "probe: model catalog groups=1 failures=0 default=norvale/m1", "probe: forked -> s1-fork"})
    expect_in_order(r, {"probe: issuing search/rename/catalog/fork operations", line});
  EXPECT_FALSE(has(r, "probe:   hit3 " + std::string(80, 'd') + "\u2026"));
  EXPECT_EQ(FakeHostProcess::calls(r.record, "session/fork")[0], json::parse(R"({"request":{"sessionId":"s1"}})"));
  EXPECT_EQ(FakeHostProcess::calls(r.record, "session/rename")[0]["request"]["title"], "Probe renamed session");
}

json image_part(const json& id, const std::string& caption = "") {
  json p{{"type", "image"}, {"attachment", {{"attachmentId", id}, {"mediaType", "image/png"}}}};
  if (!caption.empty()) p["caption"] = caption;
  return p;
}

TEST(ProbeCli, TheImagePromptFetchesEachAttachmentOnce) {
  TestDir dir("image");
  json script = base_script();
  // The first image comes twice; an id that is a number and an attachment of null are no images.
  json content = {{"content", json::array({{{"type", "text"}, {"text", "Describe"}}, image_part("img-1", "probe image caption"),
                                           image_part("img-2"), image_part("img-1"), image_part(5, "numbered"),
                                           {{"type", "image"}, {"caption", "nil"}, {"attachment", nullptr}}})}};
  on_prompt_send(script, json::array({session_event("user_message", 1, content)}));
  script["rpc"]["session/attachment"] = {{"value", {{"attachment", {{"mediaType", "image/png"}}}, {"data", "iVBORw0KGgo="}}}};
  auto r = probe(script, {"--probe-image"}, dir);
  expect_done(r, "probe: done listed=true opened=true prompted=true events=1 frames=0");
  expect_in_order(r, {"probe: caption img-1: probe image caption", "probe: caption ?: numbered", "probe: caption ?: nil",
                      "probe: requesting attachment img-1", "probe: requesting attachment img-2",
                      "probe: event s1 user_message seq=1", "probe: attachment loaded img-1 image/png bytes=8",
                      "probe: attachment loaded img-2 image/png bytes=8"});
  auto loads = FakeHostProcess::calls(r.record, "session/attachment");
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0]["request"]["attachment"]["attachmentId"], "img-1");
  EXPECT_EQ(loads[1]["request"]["attachment"]["attachmentId"], "img-2");
  auto prompt = FakeHostProcess::calls(r.record, "session/prompt").at(0)["request"]["content"];
  ASSERT_EQ(prompt.size(), 3u);
  EXPECT_EQ(prompt[0]["text"], "Describe the attached images in one line.");
  EXPECT_EQ(prompt[1]["name"], "first.png");
  EXPECT_EQ(prompt[1]["caption"], "probe image caption");
  EXPECT_EQ(prompt[1]["data"].get<std::string>().size(), (4898u + 2) / 3 * 4);
  EXPECT_EQ(prompt[2]["name"], "second.png");
  EXPECT_FALSE(prompt[2].contains("caption"));
}

TEST(ProbeCli, TheUploadPromptWinsOverImageAndTextAndIsSeenInAnEvent) {
  TestDir dir("upload");
  json script = base_script();
  json content = {{"content", json::array({{{"type", "file"}, {"caption", "probe file caption"}, {"attachment", {{"attachmentId", "f-1"}}}},
                                           {{"type", "file"}, {"attachment", {{"attachmentId", 9}}}},
                                           {{"type", "file"}, {"attachment", {{"attachmentId", "f-2"}}}}})}};
  // A content that is no array first: nothing is read from it.
  on_prompt_send(script, json::array({session_event("user_message", 1, {{"content", {{"type", "file"}}}}),
                                      session_event("user_message", 2, content)}));
  auto r = probe(script, {"--probe-file-upload", "--probe-image", "--prompt", "ignored"}, dir);
  expect_done(r, "probe: done listed=true opened=true prompted=true events=2 frames=0");
  expect_in_order(r, {"probe: event s1 user_message seq=1",
                      "probe: prompt carries 2 uploaded file attachment(s): [\"f-1\", \"f-2\"]",
                      "probe: caption f-1: probe file caption", "probe: event s1 user_message seq=2"});
  EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.rfind("probe: caption", 0) == 0; }), 1);
  std::vector<json> uploads;
  for (const auto& q : r.record["requests"])
    if (q["target"].get<std::string>().rfind("/api/session/uploadFileBinary?", 0) == 0) uploads.push_back(q);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0]["target"], "/api/session/uploadFileBinary?sessionId=s1&name=hello.txt");
  EXPECT_EQ(uploads[0]["body"].get<std::string>().size(), 28u);
  EXPECT_EQ(uploads[1]["target"], "/api/session/uploadFileBinary?sessionId=s1&name=payload.bin");
  EXPECT_EQ(uploads[1]["body"], std::string(262144, 'x'));
  auto prompts = FakeHostProcess::calls(r.record, "session/prompt");
  ASSERT_EQ(prompts.size(), 1u);
  const auto& c = prompts[0]["request"]["content"];
  EXPECT_EQ(c[0]["text"], "Take the attached files as context.");
  EXPECT_EQ(c[1]["caption"], "probe file caption");
  EXPECT_FALSE(c[2].contains("caption"));
}

TEST(ProbeCli, TheFilesStepReadsTheFirstMarkdownFileAndFetchesBytes) {
  TestDir dir("files");
  auto checkout = make_checkout(dir.path / "checkout");
  json script = base_script();
  json entries = json::array({{{"name", "docs"}, {"type", "directory"}}, {{"name", "notes.txt"}, {"type", "file"}},
                              {{"name", "README.md"}, {"type", "file"}}, {{"name", "AGENTS.md"}, {"type", "file"}}});
  for (int i = 0; i < 8; ++i) entries.push_back({{"name", "extra" + std::to_string(i)}, {"type", "file"}});
  script["rpc"]["workspaceFiles/list"] = {{"value", {{"entries", entries}, {"truncated", true}}}};
  script["rpc"]["workspaceFiles/read"] = {
      {"value", {{"absolutePath", "{{args:/path}}"}, {"text", "# Title\r\nbody\n"}, {"lines", 2}, {"eof", true}, {"bytes", 14}}}};
  script["http"]["/api/file"] = {{"body", "PNGDATA"}, {"contentType", "image/png"}};
  auto r = probe(script, {"--probe-files"}, dir, {{"VEK_NATIVE_REPO", checkout.string() + "/"}});
  expect_done(r, "probe: done listed=true opened=true prompted=false events=0 frames=0");
  const std::string root = checkout.string() + "/";
  const std::string root_joined = checkout.string();
  expect_in_order(r, {"probe: snapshot s1 cursor=3 records=0 hasMore=false", "probe: listing workspace files at " + root,
                      "probe: directory " + root + " entries=12 truncated=true", "probe:   docs (directory)",
                      "probe:   extra5 (file)", "probe: reading workspace file " + root_joined + "/README.md",
                      "probe: file " + root_joined + "/README.md lines=2 eof=true bytes=Some(14)", "probe:   preview: # Title",
                      "probe: fetching file bytes " + root + "/snapshots/session/read-image/workspace/red.png",
                      "probe: file bytes " + root + "/snapshots/session/read-image/workspace/red.png media_type=image/png bytes=7"});
  EXPECT_FALSE(has(r, "probe:   extra6 (file)"));
}

TEST(ProbeCli, TheWatchStepWritesSeesAndRemovesItsFile) {
  TestDir dir("watch");
  auto checkout = make_checkout(dir.path / "checkout");
  json script = base_script();
  script["streams"]["workspaceFiles/changes"] = {{"items", json::array({{{"kind", "ready"}}})}};
  script["reactions"].push_back({{"on", {{"open", "workspaceFiles/changes"}}},
                                 {"send", json::array({{{"stream", "workspaceFiles/changes"},
                                                        {"items", json::array({{{"kind", "change"}, {"change", {{"kind", "create"}, {"path", "x"}}}}})},
                                                        {"delayMs", 1500}}})}});
  const auto watched = checkout / ".vek-probe-watch.txt";
  auto r = probe(script, {"--probe-watch"}, dir, {{"VEK_NATIVE_REPO", checkout.string()}});
  expect_done(r, "probe: done listed=true opened=true prompted=false events=0 frames=0");
  expect_in_order(r, {"probe: watching workspace directory " + checkout.string(),
                      "probe: snapshot s1 cursor=3 records=0 hasMore=false", "probe: directory watch ready",
                      "probe: wrote " + watched.string(), R"(probe: directory change {"kind":"create","path":"x"})"});
  EXPECT_FALSE(fs::exists(watched));
  bool cancelled = false;
  for (const auto& f : r.record["frames"]) cancelled |= f["frame"].value("type", "") == "cancel";
  EXPECT_TRUE(cancelled);
}

TEST(ProbeCli, TheTerminalStepFindsTheRedMarkerAndCloses) {
  TestDir dir("terminal");
  json script = base_script();
  std::string greeting;
  for (int i = 1; i <= 14; ++i) greeting += "motd line " + std::to_string(i) + "\r\n";
  script["terminal"] = {{"title", "bash \"login\""},
                        {"greeting", greeting},
                        {"commands", {{"printf '\\033[31mhello-terminal\\033[0m\\n'", "\x1b[31mhello-terminal\x1b[0m"}}}};
  auto r = probe(script, {"--probe-terminal"}, dir);
  expect_done(r, "probe: done listed=true opened=true prompted=false events=0 frames=0");
  expect_in_order(r, {"probe: opening terminal", "probe: snapshot s1 cursor=3 records=0 hasMore=false",
                      "probe: terminal resized to 80\u00d720", "probe: terminal SGR color verified (red run)",
                      "probe: terminal screen after input:", "probe:   | motd line 1", "probe:   | motd line 12"});
  EXPECT_FALSE(has(r, "probe:   | motd line 13"));
  auto opened = std::find_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.rfind("probe: terminal opened id=zid-", 0) == 0; });
  ASSERT_NE(opened, r.lines.end()) << r.result.out;
  EXPECT_NE(opened->find(" title=\"bash \\\"login\\\"\" 100\u00d730"), std::string::npos) << *opened;
  EXPECT_EQ(FakeHostProcess::calls(r.record, "terminal/close").size(), 1u);
  // The typed line went up as one write of 41 bytes.
  bool wrote = false;
  for (const auto& f : r.record["frames"])
    if (f["frame"].contains("value") && f["frame"]["value"].value("type", "") == "write")
      wrote = f["frame"]["value"]["data"] == "printf '\\033[31mhello-terminal\\033[0m\\n'\r";
  EXPECT_TRUE(wrote);
}

TEST(ProbeCli, TheJobStepEndsWhenTheHostRefusesTheKill) {
  TestDir dir("jobs");
  json script = base_script();
  script["streams"]["job/list"] = {{"items", json::array({{{"jobs", json::array({{{"id", "j1"}}, {{"id", "j2"}}})}}})}};
  script["rpc"]["job/kill"] = {{"error", {{"code", "job/not-found"}, {"message", "no job job-missing-probe"}}}};
  auto r = probe(script, {"--probe-jobs"}, dir);
  expect_done(r, "probe: done listed=true opened=true prompted=false events=0 frames=0");
  expect_in_order(r, {"probe: opening job roster stream", "probe: snapshot s1 cursor=3 records=0 hasMore=false",
                      "probe: job roster rows=2", "probe: requesting kill of a missing job",
                      "probe: error [job/kill] job/not-found: no job job-missing-probe"});
  EXPECT_EQ(FakeHostProcess::calls(r.record, "job/kill")[0],
            json::parse(R"({"request":{"jobId":"job-missing-probe","sessionId":"s1"}})"));
}

json permission_reaction(int delay_ms) {
  return {{"on", {{"rpc", "commands/execute"}, {"args", {{"line", "/permission danger-full-access"}}}}},
          {"send", json::array({{{"stream", "session/control"},
                                 {"items", json::array({{{"type", "projection"}, {"sessionId", "s1"}, {"seq", 9},
                                                         {"key", "permissions"}, {"value", {{"currentValue", "danger-full-access"}}}}})},
                                 {"delayMs", delay_ms}}})}};
}

TEST(ProbeCli, ThePermissionSwitchEndsOnItsProjectionAndTwoOptionsEndAtTheFirst) {
  TestDir dir("permission");
  json script = base_script();
  script["reactions"].push_back(permission_reaction(0));
  // The session operations need four answers, and the fork's comes late: the switch ends first.
  // The client reads no stream frame while a call is in flight, so the switch's answer waits a
  // little: its projection is in the socket when the answer returns, and goes before the next call.
  script["rpc"]["commands/execute"] = {{"value", nullptr}, {"delayMs", 500}};
  script["rpc"]["session/fork"] = {{"value", {{"sessionId", "f"}}}, {"delayMs", 2000}};
  auto r = probe(script, {"--probe-permission", "--probe-ops"}, dir);
  expect_done(r, "probe: done listed=true opened=true prompted=false events=0 frames=0");
  expect_in_order(r, {"probe: switching permission preset to danger-full-access",
                      "probe: issuing search/rename/catalog/fork operations",
                      R"(probe: permissions projection seq=9: {"currentValue":"danger-full-access"})"});
  EXPECT_EQ(r.lines[r.lines.size() - 2], R"(probe: permissions projection seq=9: {"currentValue":"danger-full-access"})");
  EXPECT_FALSE(has(r, "probe: forked -> f"));
}

TEST(ProbeCli, TheSettingsWriteSendsBackThePlainNamespace) {
  TestDir dir("settings");
  json script = base_script();
  json namespaces = json::array({{{"ns", "empty"}, {"revision", 1}, {"value", json::object()}},
                                 {{"ns", "keys"}, {"revision", 2}, {"value", {{"a", 1}}}, {"secrets", json::array({"apiKey"})}},
                                 {{"ns", "ui"}, {"revision", 3}, {"value", {{"theme", "dark"}, {"long", std::string(300, 'z')}}},
                                  {"schema", {{"uid", "ui"}}}}});
  script["rpc"]["settings/describe"] = {{"value", {{"writable", true}, {"namespaces", namespaces}}}};
  script["rpc"]["settings/replace"] = {{"value", {{"ns", "{{args:/ns}}"}, {"revision", 4}}}};
  auto r = probe(script, {"--probe-settings-write", "--probe-schema"}, dir);
  expect_done(r, "probe: done listed=true *");
  const std::string ui_value = json({{"theme", "dark"}, {"long", std::string(300, 'z')}}).dump();
  expect_in_order(r, {"probe: settings namespaces=3 writable=true", "probe: schema ns=empty schema=null",
                      R"(probe: schema ns=ui schema={"uid":"ui"})", "probe: replacing settings ns=ui at revision=3",
                      "probe:   settings ns=empty revision=1 secrets=0 value={}",
                      "probe:   settings ns=keys revision=2 secrets=1 value={\"a\":1}",
                      "probe:   settings ns=ui revision=3 secrets=0 value=" + ui_value.substr(0, 180),
                      "probe: settings replaced ns=ui new revision=4"});
  auto replaced = FakeHostProcess::calls(r.record, "settings/replace");
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0]["section"], json({{"theme", "dark"}, {"long", std::string(300, 'z')}}));
  EXPECT_EQ(replaced[0]["expectedRevision"], 3.0);
}

TEST(ProbeCli, TheWorkspaceStepCreatesRenamesAndRemovesItsOwn) {
  TestDir dir("workspace");
  json script = base_script();
  script["streams"]["workspace/follow"]["items"].push_back({{"type", "upsert"}, {"workspace", workspace("w1", "Main", {"s1"})}});
  script["rpc"]["workspace/create"] = {
      {"value", {{"workspace", {{"workspaceId", "wp"}, {"path", "{{args:/request/path}}"}, {"title", "probe\tdir"}}}}}};
  script["rpc"]["workspace/rename"] = {
      {"value", {{"workspace", {{"workspaceId", "{{args:/request/workspaceId}}"}, {"path", "/p"}, {"title", "{{args:/request/title}}"}}}}}};
  auto r = probe(script, {"--probe-workspace"}, dir);
  expect_done(r, "probe: done listed=true *");
  const std::string path = fs::canonical(dir.path / "tmp").string() + "/veknative-probe-workspace-";
  auto creating = std::find_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.rfind("probe: creating workspace ", 0) == 0; });
  ASSERT_NE(creating, r.lines.end()) << r.result.out;
  EXPECT_EQ(creating->rfind("probe: creating workspace " + path, 0), 0u) << *creating;
  expect_in_order(r, {"probe: workspace upsert w1 \"Main\" sessions=1", *creating, "probe: workspace upsert wp \"probe\\tdir\" sessions=0",
                      "probe: workspace created id=wp title=\"probe\\tdir\"",
                      "probe: workspace upsert wp \"Probe Workspace Renamed\" sessions=0",
                      "probe: workspace renamed title=\"Probe Workspace Renamed\"", "probe: workspace removed id=wp",
                      "probe: workspace removed wp"});
  EXPECT_EQ(FakeHostProcess::calls(r.record, "workspace/delete")[0], json::parse(R"({"request":{"workspaceId":"wp"}})"));
  // The folder made for the round trip is gone with the probe.
  EXPECT_FALSE(fs::exists(creating->substr(std::string_view("probe: creating workspace ").size())));
}

TEST(ProbeCli, TheAddModelStepPrefersNorvaleAndNeverPrintsTheKey) {
  TestDir dir("addmodel");
  json script = base_script();
  script["rpc"]["llm/listProviders"] = {{"value", json::array({{{"id", "norvale"}, {"name", "Norvale"}}})}};
  script["rpc"]["llm/listConfigurableProviders"] = {
      {"value", json::array({{{"provider", "open-ai2"}, {"settingsNs", "llm-pi-ai"}, {"settingsPath", json::array()}},
                             {{"provider", "norvale"}, {"settingsNs", "llm-pi-ai"}, {"settingsPath", {"custom", "norvale"}}, {"declared", true}}})}};
  script["rpc"]["settings/describe"] = {
      {"value", {{"namespaces", json::array({{{"ns", "llm-pi-ai"}, {"revision", 11}, {"value", {{"providers", json::object()}}}}})}}}};
  script["rpc"]["settings/mutate"] = {{"value", {{"ns", "llm-pi-ai"}, {"revision", 12}}}};
  script["rpc"]["session/modelCatalog"] = {
      {"value", {{"groups", json::array({{{"id", "norvale"}, {"name", "N"}, {"models", json::array({{{"id", "probe-model"}, {"name", "Probe Model"}}})}}})}}}};
  auto r = probe(script, {"--probe-add-model"}, dir);
  expect_done(r, "probe: done listed=true *");
  expect_in_order(r, {"probe: connected ($events ready)", "probe: loading provider directory for the New-model form",
                      "probe: provider directory registered=1 configurable=2",
                      "probe:   provider open-ai2 ns=llm-pi-ai path=[] declared=false active=false",
                      "probe:   provider norvale ns=llm-pi-ai path=[\"custom\", \"norvale\"] declared=true active=true",
                      "probe: adding 1 model(s) to ns=llm-pi-ai at revision=11 credential=Some(\"NORVALE_PROBE_KEY\")",
                      "probe: settings replaced ns=llm-pi-ai new revision=12",
                      "probe: models added ns=llm-pi-ai revision=12 catalog groups=Some(1)",
                      "probe:   catalog norvale models=[\"probe-model\"]"});
  EXPECT_EQ(r.result.out.find("test-mock-fills-word"), std::string::npos);
  auto mutate = FakeHostProcess::calls(r.record, "settings/mutate");
  ASSERT_EQ(mutate.size(), 1u);
  EXPECT_EQ(mutate[0]["expectedRevision"], 11.0);
  EXPECT_EQ(mutate[0]["ops"], json::parse(R"([
      {"op":"set","path":["custom","norvale","models"],"value":[{"contextWindow":131072,"id":"probe-model","input":["text"],"maxTokens":8192,"name":"Probe Model"}]},
      {"op":"set","path":["custom","norvale","apiKeyEnv"],"value":"NORVALE_PROBE_KEY"}])"));
  EXPECT_EQ(FakeHostProcess::calls(r.record, "credentials/set")[0],
            json::parse(R"({"ref":"NORVALE_PROBE_KEY","value":"test-mock-fills-word"})"));
}

TEST(ProbeCli, TheSessionOptionAndAnEmptyListChooseTheSession) {
  TestDir dir("road");
  json script = base_script();
  on_prompt_send(script, json::array({session_event("m", 1), assistant_frame({{"type", "delta"}})}));
  auto r = probe(script, {"--session", "asked-for", "--prompt", "x"}, dir);
  expect_done(r, "probe: done listed=true opened=true prompted=true events=1 frames=1");
  EXPECT_TRUE(has(r, "probe: snapshot asked-for cursor=3 records=0 hasMore=false")) << r.result.out;
  EXPECT_EQ(FakeHostProcess::calls(r.record, "session/prompt").at(0)["request"]["sessionId"], "asked-for");

  // An empty list: the session is made in files_root when the file step knows it.
  TestDir dir2("road-empty");
  auto checkout = make_checkout(dir2.path / "checkout");
  script["rpc"]["session/list"] = {{"value", {{"items", json::array()}}}};
  script["rpc"]["session/create"] = {{"value", {{"sessionId", "made"}}}};
  auto e = probe(script, {"--probe-files", "--prompt", "x"}, dir2, {{"VEK_NATIVE_REPO", checkout.string()}});
  expect_done(e, "probe: done listed=true opened=true prompted=true events=1 frames=1");
  EXPECT_TRUE(has(e, "probe: created session made")) << e.result.out;
  EXPECT_TRUE(has(e, "probe: snapshot made cursor=3 records=0 hasMore=false"));
  EXPECT_EQ(FakeHostProcess::calls(e.record, "session/create").at(0), json({{"request", {{"cwd", checkout.string()}}}}));
}

TEST(ProbeCli, RefusalsGoToStandardErrorWithNothingOnStandardOutput) {
  TestDir dir("refusals");
  Env env = probe_env(dir.path);
  auto r = run_veknative({"--probe"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines_of(r.err).back(), "Error: --probe requires a Host URL (--url) or --launch");
  // A machine without Node.js: the launcher's own error.
  env["PATH"] = (dir.path / "empty-bin").string();
  auto l = run_veknative({"--probe", "--launch"}, env);
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.out, "");
  EXPECT_EQ(lines_of(l.err).back().rfind("Error: Node.js is required to run a local Host; install Node.js", 0), 0u) << l.err;
}

TEST(ProbeCli, LaunchConnectsToTheLaunchedHostAndEndsItsWholeTree) {
  TestDir dir("launch");
  json script = base_script();
  on_prompt_send(script, json::array({session_event("m", 1), assistant_frame({{"type", "delta"}})}));
  std::ofstream(dir.path / "script.json") << script.dump();
  const fs::path bin = dir.path / "bin";
  fs::create_directories(bin);
  auto tool = [&](const std::string& name, const std::string& body) {
    std::ofstream(bin / name) << body;
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  tool("node", "#!/bin/sh\necho v24.9.0\n");
  // The npx of the launcher tests, which here runs the fake Host as a child and waits for it.
  tool("npx", "#!/bin/sh\necho $$ > \"$VEK_TEST_REC.npx\"\n\"$VEK_TEST_FAKE\" \"$@\" &\necho $! > \"$VEK_TEST_REC.host\"\nwait\n");
  Env env = probe_env(dir.path);
  env["PATH"] = bin.string() + ":/usr/bin:/bin";
  env["VEK_TEST_REC"] = (dir.path / "rec").string();
  env["VEK_TEST_FAKE"] = fake_host_program();
  env["VEK_FAKE_HOST_SCRIPT"] = (dir.path / "script.json").string();
  auto r = run_veknative({"--probe", "--launch", "--prompt", "hi"}, env);
  auto lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty()) << r.err;
  EXPECT_EQ(lines.front().rfind("probe: connecting to http://127.0.0.1:", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back(), "probe: done listed=true opened=true prompted=true events=1 frames=1") << r.out << r.err;
  EXPECT_EQ(r.status, 0);
  for (const char* which : {".npx", ".host"}) {
    std::ifstream in(dir.path / (std::string("rec") + which));
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0) << which;
    EXPECT_TRUE(process_gone(pid)) << which << " " << pid << " survived the run";
  }
}

TEST(ProbeCli, TheTokenNeverAppearsWhereverTheUrlCarriesIt) {
  const std::string token = "probe-secret-token-4f2a";
  json script = base_script();
  script["rpc"]["session/list"] = {
      {"value", {{"items", json::array({{{"sessionId", "s1"}, {"projections", {{"values", {{"title", "leak " + token}}}}}}})}}}};
  script["streams"]["job/list"] = {{"items", json::array({{{"jobs", json::array()}}})}};
  script["rpc"]["job/kill"] = {{"error", {{"code", "auth/expired"}, {"message", "renew http://h/?x=1&token=" + token + " or " + token}}}};
  int n = 0;
  for (const std::string query : {"token={T}", "token={T}&a=1", "a=1&token={T}&b=2", "a=1&b=2&token={T}"}) {
    TestDir dir("token" + std::to_string(++n));
    auto r = probe(script, {"--probe-jobs"}, dir, {}, query);
    EXPECT_EQ(r.result.out.find(token), std::string::npos) << r.result.out;
    EXPECT_EQ(r.result.err.find(token), std::string::npos) << r.result.err;
    EXPECT_EQ(r.lines.front(), "probe: connecting to " + r.base);
    EXPECT_TRUE(has(r, "probe:   s1 running=false title=leak <redacted>")) << r.result.out;
    EXPECT_TRUE(has(r, "probe: error [job/kill] auth/expired: renew http://h/?x=1&token=<redacted> or <redacted>"));
    EXPECT_EQ(r.result.status, 0);
  }
}

TEST(ProbeCli, BadAnswersArePrintedAndTheRunGoesOn) {
  TestDir dir("bad");
  json script = base_script();
  // The snapshot names another session in its header: the followed one is what counts.
  script["streams"]["session/follow"]["items"][0]["header"] = {{"sessionId", "intruder"}};
  script["rpc"]["schedule/list"] = {{"raw", "{not json"}};
  // The first prompt is followed by bad JSON on the socket and a dropped connection; the Host's
  // answer comes after the client has connected again.
  script["reactions"].push_back({{"on", {{"rpc", "session/prompt"}}},
                                 {"send", json::array({{{"raw", json::array({"{broken", "[1,2"})}, {"drop", true}, {"delayMs", 100}}})}});
  script["reactions"].push_back({{"on", {{"open", "session/follow"}, {"nth", 2}}},
                                 {"send", json::array({{{"stream", "session/follow"},
                                                        {"items", json::array({session_event("m", 1), assistant_frame({{"type", "delta"}})})},
                                                        {"delayMs", 100}}})}});
  auto r = probe(script, {"--prompt", "hi", "--probe-schedule"}, dir);
  expect_done(r, "probe: done listed=true opened=true prompted=true events=1 frames=1");
  expect_in_order(r, {"probe: snapshot s1 cursor=3 records=0 hasMore=false", "probe: prompt accepted"});
  auto disconnected = std::find_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.rfind("probe: disconnected: ", 0) == 0; });
  EXPECT_NE(disconnected, r.lines.end()) << r.result.out;
  auto bad = std::find_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.rfind("probe: error [schedule/list] ", 0) == 0; });
  EXPECT_NE(bad, r.lines.end()) << r.result.out;
  EXPECT_EQ(FakeHostProcess::calls(r.record, "session/prompt").size(), 1u);
  EXPECT_EQ(r.result.out.find("intruder"), std::string::npos);
}

// The one run that really spends the deadline: a Host that never answers the socket.
TEST(ProbeCli, AHostThatNeverAnswersEndsAfterTwentySeconds) {
  TestDir dir("silent");
  json script = base_script();
  script["mux"] = {{"stall", 100}};
  const auto start = std::chrono::steady_clock::now();
  auto r = probe(script, {"--prompt", "hi"}, dir);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(20));
  EXPECT_LT(took, std::chrono::seconds(28));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.lines.front(), "probe: connecting to " + r.base);
  EXPECT_EQ(r.lines.back(), "probe: done listed=false opened=false prompted=false events=0 frames=0");
}

}  // namespace
}  // namespace vektest
