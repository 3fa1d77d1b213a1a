// The window's collaboration port over the real service: a real repository, the room's Host client
// against the scripted fake Host, and what the sharing panel, the hub and the settings page read
// back through the port's plain records.
#include <gtest/gtest.h>

#include <thread>

#include "app/core/services.hpp"
#include "collab/owner/service.hpp"
#include "collab/support.hpp"
#include "fakes/fake_host.hpp"
#include "git/git_scratch.hpp"
#include "windowed/collab_port.hpp"

namespace veknative::collab {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using fakes::FakeHost;
using fakes::RpcReply;

TEST(CollabPort, ShareTickMergeAndStopThroughThePort) {
  vektest::GitScratch git;
  collabtest::ConfigRoot root;
  FakeHost host;
  const fs::path repo = git.repo("proj");
  CollabSeams seams;
  seams.room_session_wait = std::chrono::milliseconds(3000);
  seams.room_worktree_wait = std::chrono::milliseconds(3000);
  seams.lan = [] { return std::optional<std::pair<std::string, std::string>>({"lo", "127.0.0.1"}); };
  std::shared_ptr<CollabService> svc = CollabService::start(collab_store_open(), seams);
  svc->set_listener_factory([](const std::string&, std::uint16_t, RoomAccess&) -> Result<std::unique_ptr<GuestListener>, std::string> {
    return std::unique_ptr<GuestListener>(new collabtest::FixedPortListener(47124));
  });
  host.on_rpc("session/fork", RpcReply::ok({{"sessionId", "room-1"}}));
  host.on_rpc("commands/execute", RpcReply::ok({{"matched", true}}));
  host.on_rpc("collab/worktree", [&repo](const json& args) {
    const std::string name = args.value("name", "");
    return RpcReply::ok({{"path", (repo / ".agents" / "worktrees" / name).string() + "/"}, {"branch", "vek/collab/" + name}});
  });
  std::shared_ptr<app::CollabRooms> port = windowed::collab_rooms_port(svc);

  app::CollabShareRequest request{"ws-1", "Proj", repo.string(), true, true, 2, std::string("owner-1")};
  ASSERT_TRUE(port->start_sharing(*vek::wire::parse_host_url(host.url()), request));
  ASSERT_TRUE(port->collab_has_rooms());
  auto starting = port->room_for_workspace("ws-1");
  ASSERT_TRUE(starting);
  EXPECT_EQ(starting->state, app::CollabRoomInfo::State::Starting);
  EXPECT_FALSE(starting->room_session_id);

  // The finished start-up is taken in, as the window's collaboration lane does after the
  // service's wake: once.
  for (int i = 0; i < 200 && !port->rooms_started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(port->rooms_started());
  const app::CollabStartsApplied applied = port->apply_started_rooms();
  EXPECT_EQ(applied.finished, 1u);
  EXPECT_TRUE(applied.failed.empty());
  EXPECT_FALSE(applied.unsaved) << *applied.unsaved;
  EXPECT_FALSE(port->rooms_started());
  EXPECT_EQ(port->apply_started_rooms().finished, 0u);
  const auto live = port->room_for_workspace("ws-1");
  ASSERT_TRUE(live);
  EXPECT_EQ(live->state, app::CollabRoomInfo::State::Live);
  EXPECT_EQ(live->room_session_id, "room-1");
  EXPECT_TRUE(live->write);
  ASSERT_TRUE(live->branch && live->link && live->passcode);
  EXPECT_EQ(live->link->rfind("http://127.0.0.1:47124/c/" + live->space_id + "/?t=", 0), 0u) << *live->link;
  EXPECT_EQ(live->lan_address, "127.0.0.1");
  EXPECT_EQ(live->port, 47124);
  EXPECT_EQ(port->list_rooms(), std::vector<app::CollabRoomInfo>{*live});
  ASSERT_EQ(port->room_badges().size(), 1u);
  EXPECT_EQ(port->room_badges()[0].room_session_id, "room-1");
  EXPECT_EQ(port->settings().space_count, 1u);

  // The settings go through the service's normaliser.
  port->change_setting({app::CollabSettingChange::Key::CheckTimeout, {}, 2, false});
  port->change_setting({app::CollabSettingChange::Key::WebhookFormat, " SLACK ", 0, false});
  port->change_setting({app::CollabSettingChange::Key::WebhookUrl, "ftp://nope", 0, false});
  const auto settings = port->settings();
  EXPECT_EQ(settings.check_timeout_secs, 5u);
  EXPECT_EQ(settings.webhook_format, "slack");
  EXPECT_EQ(settings.webhook_url, "");

  // A guest that is not in the room; unmerged work keeps the room; a merge, then the stop.
  EXPECT_EQ(port->set_guest_role(live->space_id, "nobody", true).error().text(), "this guest is no longer in the room");
  const fs::path wt = *svc->space_for_workspace("ws-1")->branch.worktree;
  git.sh(wt, "printf guest > guest.txt && /usr/bin/git add -A && /usr/bin/git commit -qm guest");
  EXPECT_FALSE(port->stop_sharing("ws-1"));
  auto merged = port->merge_branch(live->space_id);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(port->room_for_workspace("ws-1")->merge_state, "merged");
  EXPECT_EQ(port->room_for_workspace("ws-1")->merge_changed_files, 1u);
  ASSERT_TRUE(port->stop_sharing("ws-1"));
  EXPECT_TRUE(port->list_rooms().empty());
  EXPECT_FALSE(port->collab_has_rooms());
}

}  // namespace
}  // namespace veknative::collab
