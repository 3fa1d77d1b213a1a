// The attached terminal, jobs and schedules.
#include <gtest/gtest.h>

#include "protocol/command_table.hpp"

namespace veknative::protocol::testing {
namespace {

std::vector<json> frames_of_type(const FakeHost& host, const std::string& type) {
  std::vector<json> out;
  for (const auto& f : host.mux_frames())
    if (f.frame.value("type", "") == type) out.push_back(f.frame);
  return out;
}

TEST(TerminalCommands, OpenReplaceAndClose) {
  FakeHost host;
  host.queue_rpc("terminal/create", RpcReply::ok({{"id", ""}, {"cols", -5}, {"rows", 80.5}}));
  host.queue_rpc("terminal/create", RpcReply::ok({{"title", "zsh"}, {"cols", 120}}));
  host.queue_rpc("terminal/close", RpcReply::error("terminal/gone", "already"));
  host.queue_rpc("terminal/create", RpcReply::error("terminal/limit", "too many"));
  CommandRun c(host);

  // Nothing attached: closing and resizing do nothing at all.
  EXPECT_TRUE(c.events_of(cmd::CloseTerminal{}).empty());
  EXPECT_TRUE(c.events_of(cmd::ResizeTerminal{80, 24}).empty());
  EXPECT_TRUE(c.args_of("terminal/close").empty());

  EXPECT_EQ(c.events_of(cmd::OpenTerminal{"a1"}), std::vector<std::string>{text(ev::TerminalOpened{"", "terminal", 100, 30})});
  auto create = json::parse(c.args_of("terminal/create").at(0));
  const std::string requested = create["request"]["id"];
  EXPECT_EQ(requested.size(), 4u + 36u);
  EXPECT_EQ(requested.substr(0, 4), "zid-");
  EXPECT_EQ(c.args_of("terminal/create").at(0),
            R"({"agentId":"a1","request":{"cols":100,"id":")" + requested + R"(","rows":30}})");
  ASSERT_TRUE(host.wait_until([&] { return frames_of_type(host, "open").size() >= 4; }));
  auto first_open = frames_of_type(host, "open").back();
  EXPECT_EQ(first_open["endpoint"], "terminal/attach");
  EXPECT_EQ(first_open["payload"], json({{"args", {{"agentId", "a1"}, {"id", ""}}}}));
  const std::string first_stream = first_open["streamId"];
  EXPECT_EQ(first_stream.rfind("terminal-", 0), 0u);

  // Input and resizes share one sequence on the attached stream.
  c.events_of(cmd::WriteTerminal{"a"});
  c.events_of(cmd::ResizeTerminal{120, 40});
  ASSERT_TRUE(host.wait_until([&] { return frames_of_type(host, "item").size() >= 2; }));
  EXPECT_EQ(frames_of_type(host, "item").at(0),
            json({{"type", "item"}, {"streamId", first_stream}, {"value", {{"type", "write"}, {"data", "a"}, {"sequence", 1}}}}));
  EXPECT_EQ(frames_of_type(host, "item").at(1),
            json({{"type", "item"}, {"streamId", first_stream},
                  {"value", {{"type", "resize"}, {"cols", 120}, {"rows", 40}, {"sequence", 2}}}}));

  // A second open cancels the old stream, closes the old terminal (its failure is swallowed) and
  // keeps the requested id when the reply has none.
  EXPECT_EQ(c.events_of(cmd::OpenTerminal{"a2"}).size(), 1u);
  auto opened = c.all<ev::TerminalOpened>().back();
  EXPECT_EQ(opened.title, "zsh");
  EXPECT_EQ(opened.cols, 120u);
  EXPECT_EQ(opened.rows, 30u);
  EXPECT_EQ(c.args_of("terminal/close").at(0), R"({"agentId":"a2","id":""})");
  ASSERT_TRUE(host.wait_until([&] { return !frames_of_type(host, "cancel").empty(); }));
  EXPECT_EQ(frames_of_type(host, "cancel").at(0)["streamId"], first_stream);
  ASSERT_TRUE(host.wait_until([&] { return frames_of_type(host, "open").size() >= 5; }));
  EXPECT_NE(frames_of_type(host, "open").back()["streamId"], first_stream);

  // The new terminal's input starts its sequence again.
  c.events_of(cmd::WriteTerminal{"ls\n"});
  ASSERT_TRUE(host.wait_until([&] { return frames_of_type(host, "item").size() >= 3; }));
  EXPECT_EQ(frames_of_type(host, "item").back()["value"]["sequence"], 1);
  EXPECT_EQ(frames_of_type(host, "item").back()["streamId"], frames_of_type(host, "open").back()["streamId"]);

  // Close: TerminalClosed, the call names the followed session (none: empty).
  EXPECT_EQ(c.events_of(cmd::CloseTerminal{}), std::vector<std::string>{text(ev::TerminalClosed{})});
  EXPECT_EQ(c.args_of("terminal/close").at(1), R"({"agentId":"","id":")" + opened.id + R"("})");

  // A failed create leaves nothing attached.
  EXPECT_EQ(c.events_of(cmd::OpenTerminal{"a3"}),
            std::vector<std::string>{text(ev::Error{"terminal/create", "terminal/limit", "too many"})});
  EXPECT_TRUE(c.events_of(cmd::CloseTerminal{}).empty());
}

TEST(JobStreams, ListsStayOpenAndAFollowReplacesTheLast) {
  FakeHost host;
  CommandRun c(host);
  EXPECT_TRUE(c.events_of(cmd::UnfollowJob{}).empty());
  EXPECT_TRUE(c.events_of(cmd::ListJobs{"s1"}).empty());
  EXPECT_TRUE(c.events_of(cmd::ListJobs{"s1"}).empty());
  EXPECT_TRUE(c.events_of(cmd::FollowJob{"s1", "j1"}).empty());
  EXPECT_TRUE(c.events_of(cmd::FollowJob{"s1", "j2"}).empty());
  EXPECT_TRUE(c.events_of(cmd::UnfollowJob{}).empty());
  std::vector<json> frames;
  ASSERT_TRUE(host.wait_until([&] {
    frames.clear();
    for (const auto& f : host.mux_frames())
      if (f.frame.value("streamId", "").rfind("job", 0) == 0) frames.push_back(f.frame);
    return frames.size() >= 6;
  }));
  ASSERT_EQ(frames.size(), 6u);
  auto id = [&](std::size_t i) { return frames[i]["streamId"].get<std::string>(); };
  EXPECT_EQ(frames[0], json({{"type", "open"}, {"streamId", id(0)}, {"endpoint", "job/list"},
                             {"payload", {{"args", {{"request", {{"sessionId", "s1"}}}}}}}}));
  EXPECT_EQ(id(0).rfind("jobs-", 0), 0u);
  EXPECT_EQ(frames[1]["type"], "open");
  EXPECT_NE(id(1), id(0));  // the first listing is not cancelled
  EXPECT_EQ(frames[2], json({{"type", "open"}, {"streamId", id(2)}, {"endpoint", "job/follow"},
                             {"payload", {{"args", {{"request", {{"jobId", "j1"}, {"sessionId", "s1"}}}}}}}}));
  EXPECT_EQ(id(2).rfind("job-follow-", 0), 0u);
  EXPECT_EQ(frames[3], json({{"type", "cancel"}, {"streamId", id(2)}}));
  EXPECT_EQ(frames[4]["type"], "open");
  EXPECT_EQ(frames[4]["payload"]["args"]["request"]["jobId"], "j2");
  EXPECT_EQ(frames[5], json({{"type", "cancel"}, {"streamId", id(4)}}));
}

TEST(JobAndScheduleCommands, Table) {
  run_table({
      {cmd::KillJob{"s1", "j1"}, "job/kill", RpcReply::ok(json::object()), R"({"request":{"jobId":"j1","sessionId":"s1"}})",
       {text(ev::JobKilled{"j1", "requested"})}},
      {cmd::KillJob{"s1", "j1"}, "job/kill", RpcReply::ok({{"outcome", "already-exited"}}),
       R"({"request":{"jobId":"j1","sessionId":"s1"}})", {text(ev::JobKilled{"j1", "already-exited"})}},
      {cmd::KillJob{"s1", "j1"}, "job/kill", RpcReply::ok({{"outcome", 3}}), R"({"request":{"jobId":"j1","sessionId":"s1"}})",
       {text(ev::JobKilled{"j1", "requested"})}},
      {cmd::KillJob{"s1", "j2"}, "job/kill", RpcReply::error("job/none", "gone"), R"({"request":{"jobId":"j2","sessionId":"s1"}})",
       {text(ev::Error{"job/kill", "job/none", "gone"})}},
      {cmd::ListSchedules{"s1"}, "schedule/list", RpcReply::ok(json::array({1, "x", {{"id", "a"}}})),
       R"({"request":{"sessionId":"s1"}})", {text(ev::SchedulesList{{1, "x", {{"id", "a"}}}})}},
      {cmd::ListSchedules{"s1"}, "schedule/list", RpcReply::ok({{"items", json::array()}}), R"({"request":{"sessionId":"s1"}})",
       {text(ev::SchedulesList{{}})}},
      {cmd::LoadScheduleCatalog{}, "schedule/catalog", RpcReply::ok(json::array({{{"k", 1}}})), "{}",
       {text(ev::ScheduleCatalog{{{{"k", 1}}}})}},
      {cmd::DeleteSchedule{"s1", "r1"}, "schedule/delete", RpcReply::ok({{"deleted", true}}),
       R"({"request":{"id":"r1","sessionId":"s1"}})", {text(ev::ScheduleDeleted{"r1", true})}},
      {cmd::DeleteSchedule{"s1", "r1"}, "schedule/delete", RpcReply::ok({{"deleted", "true"}}),
       R"({"request":{"id":"r1","sessionId":"s1"}})", {text(ev::ScheduleDeleted{"r1", false})}},
      {cmd::DeleteSchedule{"s1", "r1"}, "schedule/delete", RpcReply::error("s/x", "y"),
       R"({"request":{"id":"r1","sessionId":"s1"}})", {text(ev::Error{"schedule/delete", "s/x", "y"})}},
  });
}

}  // namespace
}  // namespace veknative::protocol::testing
