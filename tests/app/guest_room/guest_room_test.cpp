// The rooms joined as a guest in the App: the invite form's refusals (no request goes out), staging
// images under the room's policy, a refused prompt put back, collab-guest.json kept whole through
// joins, leaves and forgets, a join, resume and leave against a scripted room, and the page drawn
// offscreen in each of its states, English and Chinese, light and dark (build/artefacts/guest_room).
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/core/apps_page.hpp"
#include "app/apps/state.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/tickets/state.hpp"
#include "app/guest_room/state.hpp"
#include "app/guest_room/update.hpp"
#include "app/guest_room/view_input.hpp"
#include "app/guest_room/views.hpp"
#include "app/guest_room/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/views.hpp"
#include "app/window/view_root.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "fake_server.hpp"
#include "png_bytes.hpp"
#include "slice_run.hpp"
#include "test_paths.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/guest_room.hpp"
#include "ui/text_lookup.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using RoomRun = testing::SliceRun<CollabRoomsState>;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

collab::JoinedRoom room_of(std::string base, std::string slug, std::string title, bool images = true,
                           std::uint64_t max_images = 0) {
  collab::JoinedRoom r;
  r.link = collab::RoomLink{base, slug, "", base};
  r.cookie = "vekn_collab=" + slug;
  r.bootstrap.space.title = std::move(title);
  r.bootstrap.me = {"Ann", "write", "editor"};
  r.bootstrap.policy.images = images;
  r.bootstrap.policy.max_images = max_images;
  return r;
}

// The scripted room server on loopback, recording each request it gets in `record`.
struct ScriptedRoom {
  testing::TempRoot scratch;
  fs::path record = scratch.path() / "requests.jsonl";
  vektest::FakeServerProcess room{vektest::system_python(),
                                  {(fs::path(vektest::test_source_dir()) / "collab" / "guest_client" / "scripted_room.py").string(), record.string(),
                                   (fs::path(vektest::test_source_dir()) / "fakes").string()},
                                  vektest::FakeServerProcess::Ending::CloseInput};
};

TEST(GuestRoomJoin, TheFormRefusesBeforeAnyRequest) {
  struct Case {
    std::string invite, name, error;
  } cases[] = {
      {"passcode: 1234", "Ann", "No invite link found; paste the whole invite the owner copied."},
      {"https://h/c/abc/?t=x", "Ann", "No passcode found; paste it together with the link."},
      {"https://h/c/abc/?t=x passcode: 1234", "  ", "Not signed in; enter a display name first."},
      {"ftp://h/c/abc/?t=x passcode: 1234", "Ann", "No invite link found; paste the whole invite the owner copied."},
      {"https://h/c/abc/?t= passcode: 1234", "Ann", "not a collaboration invite"},
      {"https://h/c/abc/?t=x\u200b passcode: 1234", "Ann", ""},
  };
  for (const auto& c : cases) {
    RoomRun run;
    run.run(guest_room::room_invite_edited, msg::RoomInviteEdited(c.invite));
    run.run(guest_room::room_name_edited, msg::RoomNameEdited(c.name));
    Message join = msg::RoomJoin();
    Context context{run.facts, run.ask, run.services, run.effects, run.overlay};
    auto task = guest_room::room_join(run.state, context, join);
    EXPECT_EQ(testing::worded_in(run.state.room_error).value_or(""), c.error) << c.invite;
    EXPECT_EQ(task.empty(), !c.error.empty()) << c.invite;
    EXPECT_EQ(run.state.joining, c.error.empty()) << c.invite;
    // A second press while the join runs starts nothing.
    if (c.error.empty()) {
      EXPECT_TRUE(guest_room::room_join(run.state, context, join).empty());
    }
  }
  RoomRun chinese;
  chinese.facts.language = ui::UiLanguage::Chinese;
  chinese.run(guest_room::room_join, msg::RoomJoin());
  EXPECT_EQ(testing::worded_in(chinese.state.room_error, ui::kChinese), "没识别到邀请链接，请粘贴发起者复制的整段邀请信息。");
  // A pasted invite over several lines is one line.
  RoomRun lines;
  lines.run(guest_room::room_invite_edited, msg::RoomInviteEdited("  协作邀请：https://h/c/a/?t=x\r\n\t口令：K7  "));
  EXPECT_EQ(lines.state.invite_text, "协作邀请：https://h/c/a/?t=x 口令：K7");
}

// Typing keeps the text as typed; a paste and the Join tidy it; a text far past any invite is kept
// and refused with its size, before any request.
TEST(GuestRoomJoin, TypingKeepsSpacesPasteAndJoinTidy) {
  RoomRun typed;
  typed.run(guest_room::room_name_edited, msg::RoomNameEdited("Ann"));
  for (std::string text : {"https://h/c/a/?t=x ", "https://h/c/a/?t=x  口令 ", "https://h/c/a/?t=x  口令 K7M2QX9P "}) {
    typed.run(guest_room::room_invite_edited, msg::RoomInviteEdited(InviteEdit(text, true)));
    EXPECT_EQ(typed.state.invite_text, text);
  }
  EXPECT_FALSE(typed.run(guest_room::room_join, msg::RoomJoin()).empty());
  EXPECT_EQ(typed.state.invite_text, "https://h/c/a/?t=x 口令 K7M2QX9P");
  EXPECT_FALSE(typed.state.room_error);

  RoomRun pasted;
  pasted.run(guest_room::room_invite_edited, msg::RoomInviteEdited(InviteEdit("\t https://h/c/a/?t=x\n口令 K7M2QX9P \n")));
  EXPECT_EQ(pasted.state.invite_text, "https://h/c/a/?t=x 口令 K7M2QX9P");

  RoomRun big;
  big.run(guest_room::room_name_edited, msg::RoomNameEdited("Ann"));
  const std::string huge = std::string(100 * 1024, 'x') + " https://h/c/a/?t=x 口令 K7M2QX9P";
  big.run(guest_room::room_invite_edited, msg::RoomInviteEdited(InviteEdit(huge)));
  const std::string refusal = "The pasted text is 101 KB, too long for an invite (at most 16 KB); paste only the owner's invite.";
  EXPECT_EQ(testing::worded_in(big.state.room_error), refusal);
  EXPECT_EQ(big.state.invite_text, huge);
  big.state.room_error.reset();
  EXPECT_TRUE(big.run(guest_room::room_join, msg::RoomJoin()).empty());
  EXPECT_EQ(testing::worded_in(big.state.room_error), refusal);
  EXPECT_FALSE(big.state.joining);
  EXPECT_EQ(big.state.invite_text, huge);
}

// An invite pasted without its passcode gets a passcode field of its own, whose code the join
// takes; a passcode pasted without its link is named as found, the link as missing.
TEST(GuestRoomJoin, AnInviteWithoutItsPasscodeAsksForItInAFieldOfItsOwn) {
  RoomRun run;
  run.run(guest_room::room_invite_edited, msg::RoomInviteEdited("https://h/c/abc/?t=x"));
  run.run(guest_room::room_name_edited, msg::RoomNameEdited("Ann"));
  EXPECT_TRUE(run.run(guest_room::room_join, msg::RoomJoin()).empty());
  EXPECT_EQ(testing::worded_in(run.state.room_error).value_or(""), "No passcode found; paste it together with the link.");
  InviteEdit typed("d3bp-2lrz", true);
  typed.passcode = true;
  run.run(guest_room::room_invite_edited, msg::RoomInviteEdited(typed));
  EXPECT_EQ(run.state.invite_text, "https://h/c/abc/?t=x");
  EXPECT_EQ(run.state.passcode_text, "d3bp-2lrz");
  EXPECT_FALSE(run.run(guest_room::room_join, msg::RoomJoin()).empty());
  EXPECT_TRUE(run.state.joining);
  EXPECT_FALSE(run.state.room_error);

  testing::offscreen_gui();
  testing::Harness h(testing::english());
  auto& s = h.app().collab_rooms;
  auto drawn = [&] {
    toolkit::DrawnTextCollector collector;
    (void)toolkit::render_to_image(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), {820, 620}, 1,
                                   ui::app_theme(0));
    std::vector<std::string> out;
    for (const auto& l : collector.lines()) out.push_back(l.text);
    return out;
  };
  auto has = [](const std::vector<std::string>& lines, std::string_view text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  s.invite_text = "https://h/c/abc/?t=x";
  auto lines = drawn();
  EXPECT_TRUE(has(lines, "Invite link found; the passcode is still missing"));
  EXPECT_TRUE(has(lines, "Passcode")) << "no passcode field beside a link alone";
  s.invite_text = "The passcode is d3bp-2lrz";
  lines = drawn();
  EXPECT_TRUE(has(lines, "Passcode found; the invite link is still missing"));
  EXPECT_FALSE(has(lines, "Passcode"));
}

TEST(GuestRoomComposer, StagingFollowsTheRoomsPolicy) {
  RoomRun run;
  guest_room::stage_guest_image(run.state, "a.png", "x");
  EXPECT_EQ(testing::worded_in(run.state.composer_notice), "this room does not accept images from guests");
  run.state.joined_room = room_of("https://h/c/r/", "r", "R", true, 2);
  struct Case {
    std::string name;
    std::size_t size;
    std::string notice;
  } cases[] = {
      {"a.png", 2047, "staged a.png (1 KiB)"},  // whole KiB: the bytes divided by 1024
      {"pasted-image.png", 0, "pasted-image.png is empty"},
      {"big.png", (20u << 20) + 1, "big.png is larger than 20 MiB"},
      {"notes.txt", 10, "unsupported file type: notes.txt"},
      {"b.jpg", 1024, "staged b.jpg (1 KiB)"},
      {"c.png", 10, "at most 2 images per prompt"},
  };
  for (const auto& c : cases) {
    guest_room::stage_guest_image(run.state, c.name, std::string(c.size, 'x'));
    EXPECT_EQ(testing::worded_in(run.state.composer_notice), c.notice) << c.name;
  }
  EXPECT_EQ(run.state.guest_attachments.size(), 2u);
  // A bitmap is a picture too, whatever the case of its extension.
  RoomRun bitmap;
  bitmap.state.joined_room = room_of("https://h/c/r/", "r", "R", true, 0);
  guest_room::stage_guest_image(bitmap.state, "scan.BMP", "BMxx");
  ASSERT_EQ(bitmap.state.guest_attachments.size(), 1u) << testing::worded_in(bitmap.state.composer_notice).value_or("");
  EXPECT_EQ(bitmap.state.guest_attachments[0].media_type, "image/bmp");
  // A room without its own limit takes four.
  RoomRun four;
  four.state.joined_room = room_of("https://h/c/r/", "r", "R", true, 0);
  for (int i = 0; i < 5; ++i) guest_room::stage_guest_image(four.state, "i.png", "x");
  EXPECT_EQ(testing::worded_in(four.state.composer_notice), "at most 4 images per prompt");
  // A refused image is told in the window's language; the staged line reads in English in both.
  EXPECT_EQ(testing::worded_in(four.state.composer_notice, ui::kChinese), "每条消息最多 4 张图片");
  RoomRun staged;
  staged.state.joined_room = room_of("https://h/c/r/", "r", "R", true, 0);
  guest_room::stage_guest_image(staged.state, "s.png", std::string(3000, 'x'));
  EXPECT_EQ(testing::worded_in(staged.state.composer_notice, ui::kChinese), "staged s.png (2 KiB)");
  four.run(guest_room::room_attachment_remove, msg::RoomAttachmentRemove(9));
  EXPECT_EQ(four.state.guest_attachments.size(), 4u);

  // A refused prompt goes back into the composer, images included.
  four.state.guest_composer = toolkit::EditorContent("look at these");
  four.run(guest_room::room_prompt_send, msg::RoomPromptSend());
  EXPECT_TRUE(four.state.sending);
  EXPECT_TRUE(four.state.guest_composer.empty());
  EXPECT_TRUE(four.state.guest_attachments.empty());
  four.run(guest_room::room_prompt_sent, msg::RoomPromptSent(std::string("image is not a picture")));
  EXPECT_FALSE(four.state.sending);
  EXPECT_EQ(testing::worded_in(four.state.room_error), "image is not a picture");
  EXPECT_EQ(four.state.guest_composer.text(), "look at these");
  EXPECT_EQ(four.state.guest_attachments.size(), 4u);
  // Enter sends it again as Send does, while the composer has the keyboard; elsewhere it does nothing.
  EXPECT_TRUE(four.run(guest_room::room_composer_submit, msg::RoomComposerSubmit(false)).empty());
  EXPECT_FALSE(four.state.sending);
  EXPECT_FALSE(four.run(guest_room::room_composer_submit, msg::RoomComposerSubmit(true)).empty());
  EXPECT_TRUE(four.state.sending);
  EXPECT_TRUE(four.state.guest_composer.empty());
}

// Joins one room after another as the handlers do: each asks for the file's write, which is carried
// out as the App does and its answer handled.
void remember_all(CollabRoomsState& s, std::initializer_list<std::pair<collab::JoinedRoom, std::uint64_t>> joins) {
  for (const auto& [room, at] : joins) {
    RoomRun run;
    run.state = std::move(s);
    guest_room::remember_joined_room(run.state, room, at, run.effects);
    for (auto& answer : testing::write_files(run.effects)) run.run(guest_room::rooms_saved, std::move(answer));
    s = std::move(run.state);
  }
}

TEST(GuestRoomFile, JoinsLeavesAndForgetsKeepEveryRoom) {
  testing::TempRoot root;
  const fs::path file = root.path() / "collab-guest.json";
  const std::string hand_edited = R"({"version":1,"rooms":[
    {"roomBase":"https://a/c/one/","slug":"one","cookie":"c1","title":"One","lastSeenMs":5},
    {"roomBase":"https://a/c/nocookie/","slug":"nocookie","title":"kept as it is"},
    "not a room"]})";
  { std::ofstream(file) << hand_edited; }
  auto saved = read_saved_guest_rooms(file);
  ASSERT_EQ(saved.rooms.size(), 1u);
  EXPECT_EQ(saved.unread.size(), 2u);
  EXPECT_EQ(slurp(file), hand_edited);  // reading rewrites nothing

  CollabRoomsState s;
  s.file = file;
  s.rooms = saved.rooms;
  s.unread_rooms = saved.unread;
  remember_all(s, {{room_of("https://b/c/two/", "two", "Two"), 10},
                   {room_of("https://b/c/three/", "three", "Alpha"), 10},
                   {room_of("https://a/c/one/", "one", "One again"), 20}});
  EXPECT_EQ(mode_of(file), 0600u);
  auto doc = json::parse(slurp(file));
  EXPECT_EQ(doc["version"], 1);
  ASSERT_EQ(doc["rooms"].size(), 5u);
  EXPECT_EQ(doc["rooms"][0]["title"], "One again");  // joined again: one entry, on top
  EXPECT_EQ(doc["rooms"][1]["title"], "Alpha");      // the same millisecond: by title
  EXPECT_EQ(doc["rooms"][2]["title"], "Two");
  EXPECT_EQ(doc["rooms"][3]["title"], "kept as it is");
  EXPECT_EQ(doc["rooms"][4], "not a room");
  EXPECT_EQ(s.current_room_key, "https://a/c/one/|one");

  RoomRun forget;
  forget.state = s;
  forget.run(guest_room::room_saved_forget, msg::RoomSavedForget("https://b/c/two/|two"));
  EXPECT_EQ(json::parse(slurp(file))["rooms"].size(), 5u) << "the handler itself writes nothing";
  ASSERT_EQ(testing::write_files(forget.effects).size(), 1u);
  EXPECT_EQ(json::parse(slurp(file))["rooms"].size(), 4u);

  // A file cut short is set aside before the first rewrite, never overwritten.
  { std::ofstream(file, std::ios::trunc) << R"({"version":1,"rooms":[{"roomBase":"x")"; }
  auto cut = read_saved_guest_rooms(file);
  EXPECT_TRUE(cut.unreadable);
  CollabRoomsState t;
  t.file = file;
  t.file_unreadable = true;
  remember_all(t, {{room_of("https://b/c/two/", "two", "Two"), 30}});
  EXPECT_EQ(slurp(fs::path(file).concat(".unreadable")), R"({"version":1,"rooms":[{"roomBase":"x")");
  EXPECT_EQ(json::parse(slurp(file))["rooms"].size(), 1u);
}

// The handlers touch no disk: each save is a private write asked of the App. Only the first save
// after an unreadable file was read sets that file aside, so a second save asked before the first
// is carried out cannot move the first one's good file over the one set aside; a set-aside that
// failed is tried again by the next save, and nothing is written over the unreadable file.
TEST(GuestRoomFile, OnlyTheFirstSaveSetsAnUnreadableFileAside) {
  testing::TempRoot root;
  const fs::path file = root.path() / "collab-guest.json";
  const std::string cut = R"({"version":1,"rooms":[{"roomBase":"x")";
  { std::ofstream(file) << cut; }
  RoomRun run;
  run.state.file = file;
  run.state.file_unreadable = true;
  guest_room::remember_joined_room(run.state, room_of("https://b/c/two/", "two", "Two"), 10, run.effects);
  run.run(guest_room::room_saved_forget, msg::RoomSavedForget("https://b/c/none/|none"));
  std::vector<effect::FileWriteKind> kinds;
  for (const auto& e : run.effects.effects()) {
    const auto* write = std::get_if<effect::WriteFile>(&e);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->path, file.string());
    kinds.push_back(write->how);
  }
  EXPECT_EQ(kinds, (std::vector{effect::FileWriteKind::PrivateSetAside, effect::FileWriteKind::Private}));
  EXPECT_EQ(slurp(file), cut);
  EXPECT_FALSE(fs::exists(fs::path(file).concat(".unreadable")));
  for (auto& answer : testing::write_files(run.effects)) run.run(guest_room::rooms_saved, std::move(answer));
  EXPECT_EQ(slurp(fs::path(file).concat(".unreadable")), cut);
  EXPECT_EQ(json::parse(slurp(file))["rooms"].size(), 1u);
  EXPECT_FALSE(run.state.save_error);

  // The set-aside fails (a folder holds its name): the file stays, the failure is shown, and the
  // next save tries to set it aside again.
  fs::remove(fs::path(file).concat(".unreadable"));
  fs::create_directories(fs::path(file).concat(".unreadable") / "taken");
  { std::ofstream(file, std::ios::trunc) << cut; }
  RoomRun failing;
  failing.state.file = file;
  failing.state.file_unreadable = true;
  guest_room::remember_joined_room(failing.state, room_of("https://b/c/two/", "two", "Two"), 10, failing.effects);
  auto answers = testing::write_files(failing.effects);
  ASSERT_EQ(answers.size(), 1u);
  failing.run(guest_room::rooms_saved, std::move(answers[0]));
  EXPECT_EQ(slurp(file), cut);
  ASSERT_TRUE(failing.state.save_error);
  EXPECT_NE(testing::worded_in(failing.state.save_error).value_or("").find("set aside " + file.string()), std::string::npos);
  EXPECT_TRUE(failing.state.file_unreadable);
}

// A room list that cannot be written says so on the room's page until a write succeeds.
TEST(GuestRoomFile, AFailedSaveIsShownOnTheRoomsPage) {
  testing::offscreen_gui();
  testing::TempRoot root;
  const fs::path blocker = root.path() / "config";
  { std::ofstream(blocker) << "a file where the folder should be"; }
  testing::Harness h(testing::english());
  auto& s = h.app().collab_rooms;
  s.file = blocker / "collab-guest.json";
  s.joined_room = room_of("https://b/c/two/", "two", "Two");
  auto save = [&](std::uint64_t at) {
    EffectSink effects;
    guest_room::remember_joined_room(s, *s.joined_room, at, effects);
    for (auto& answer : testing::write_files(effects)) h.deliver(std::move(answer));
  };
  save(10);
  ASSERT_TRUE(s.save_error);
  const std::string worded = testing::worded_in(s.save_error).value_or("");
  EXPECT_NE(worded.find("The list of joined rooms could not be saved ("), std::string::npos) << worded;
  EXPECT_NE(worded.find(blocker.string()), std::string::npos) << worded;
  auto shows = [&](std::string_view part) {
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), {820, 620}, 1,
                                   ui::app_theme(0));
    for (const auto& l : drawn.lines())
      if (l.text.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(shows("could not be saved"));
  h.app().ui_language = UiLanguage::Chinese;
  EXPECT_TRUE(shows("无法保存已加入的房间列表"));
  h.app().ui_language = UiLanguage::English;
  fs::remove(blocker);
  save(20);
  EXPECT_FALSE(s.save_error);
  EXPECT_TRUE(fs::exists(blocker / "collab-guest.json"));
  EXPECT_FALSE(shows("could not be saved"));
}

// The App against a scripted room: the join writes the saved room, the socket's subscription
// runs, a leave sends the leave and forgets the room; the saved room resumes after a restart.
TEST(GuestRoomWalk, JoinRestartResumeAndLeave) {
  ScriptedRoom scripted;
  auto& [scratch, record, room] = scripted;
  const std::string invite = "协作邀请：" + room.url("/c/cookies/?t=tok") + "\n口令：right";
  fs::path config;
  {
    testing::Harness h(testing::english());
    config = h.root();
    h.deliver(msg::RoomInviteEdited(invite));
    h.deliver(msg::RoomNameEdited("Ann"));
    h.deliver(msg::RoomJoin());
    auto& rooms = h.app().collab_rooms;
    ASSERT_TRUE(rooms.joined_room) << testing::worded_in(rooms.room_error).value_or("");
    EXPECT_FALSE(rooms.joining);
    EXPECT_TRUE(rooms.guest_connection);
    EXPECT_EQ(rooms.joined_room->bootstrap.space.title, "Scripted");
    const fs::path file = config / "collab-guest.json";
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(json::parse(slurp(file))["rooms"][0]["cookie"], "a=1; b=2; c=3; vekn_collab=sess");
    h.deliver(msg::RoomTabSelect(1));
    ASSERT_TRUE(rooms.room_files_listing) << testing::worded_in(rooms.tab_error).value_or("");
    EXPECT_EQ(rooms.room_files_listing->entries.at(0).name, "a.txt");
    h.deliver(msg::RoomTabSelect(3));
    EXPECT_TRUE(rooms.room_terminal) << testing::worded_in(rooms.tab_error).value_or("");
    // Copy the file out before the harness's root goes.
    fs::copy_file(file, scratch.path() / "saved.json");
  }
  testing::HarnessOptions again = testing::english();
  again.prepare_root = [&scratch = scratch](const fs::path& root) {
    fs::copy_file(scratch.path() / "saved.json", root / "collab-guest.json");
  };
  testing::Harness h(std::move(again));
  auto& rooms = h.app().collab_rooms;
  ASSERT_EQ(rooms.rooms.size(), 1u);
  h.deliver(msg::RoomSavedOpen(rooms.rooms[0].key()));
  ASSERT_TRUE(rooms.joined_room) << testing::worded_in(rooms.room_error).value_or("");
  EXPECT_EQ(rooms.current_room_key, rooms.rooms[0].key());
  h.deliver(msg::RoomLeave());
  EXPECT_FALSE(rooms.joined_room);
  EXPECT_FALSE(rooms.guest_connection);
  EXPECT_TRUE(rooms.rooms.empty());
  EXPECT_EQ(json::parse(slurp(h.root() / "collab-guest.json"))["rooms"].size(), 0u);
  EXPECT_EQ(vektest::recorded_requests(record, "leave").size(), 1u);
}

// A joined room whose socket closed (the owner ended it) keeps its page and its reason, but its
// composer goes: nothing typed is sent to a room that has ended.
TEST(GuestRoomWalk, AnEndedRoomTakesNoMorePrompts) {
  testing::offscreen_gui();
  ScriptedRoom scripted;
  auto& [scratch, record, room] = scripted;
  testing::Harness h(testing::english());
  h.deliver(msg::RoomInviteEdited("协作邀请：" + room.url("/c/cookies/?t=tok") + "\n口令：right"));
  h.deliver(msg::RoomNameEdited("Ann"));
  h.deliver(msg::RoomJoin());
  auto& rooms = h.app().collab_rooms;
  ASSERT_TRUE(rooms.joined_room) << testing::worded_in(rooms.room_error).value_or("");
  const auto drawn = [&] {
    toolkit::DrawnTextCollector collector;
    (void)toolkit::render_to_image(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), {820, 620}, 1,
                                   ui::app_theme(0));
    std::string all;
    for (const auto& l : collector.lines()) all += l.text + "\n";
    return all;
  };
  ASSERT_NE(drawn().find("Message the owner's AI…"), std::string::npos);
  h.deliver(msg::RoomSocketReported(collab::RoomSocketEvent{collab::RoomSocketEvent::Kind::Closed, "", "room ended"}));
  const std::string ended = drawn();
  EXPECT_NE(ended.find("room ended"), std::string::npos) << ended;
  EXPECT_EQ(ended.find("Message the owner's AI…"), std::string::npos) << ended;
  rooms.guest_composer = toolkit::EditorContent{"are you there?"};
  h.deliver(msg::RoomPromptSend());
  EXPECT_FALSE(rooms.sending);
  EXPECT_TRUE(vektest::recorded_requests(record, "prompt").empty());
  EXPECT_EQ(rooms.guest_composer.text(), "are you there?") << "what was typed stays";
}

// On the Join collaboration page a file dropped on the window is the guest composer's, staged
// under the room's policy; the main composer takes none of it.
TEST(GuestRoomComposer, ADropOnThePageLandsInTheGuestComposer) {
  ScriptedRoom scripted;
  auto& [scratch, record, room] = scripted;
  testing::Harness h(testing::english());
  auto& rooms = h.app().collab_rooms;
  h.deliver(msg::RoomInviteEdited(room.url("/c/cookies/?t=tok") + " passcode: right"));
  h.deliver(msg::RoomNameEdited("Ann"));
  h.deliver(msg::RoomJoin());
  ASSERT_TRUE(rooms.joined_room) << testing::worded_in(rooms.room_error).value_or("");
  h.deliver(msg::RoomPageOpen());
  const fs::path shot = scratch.path() / "shot.png", notes = scratch.path() / "notes.txt";
  std::ofstream(shot) << "picture bytes";
  std::ofstream(notes) << "words";
  h.deliver(msg::FileDropped(shot));
  ASSERT_EQ(rooms.guest_attachments.size(), 1u) << testing::worded_in(rooms.composer_notice).value_or("");
  EXPECT_EQ(rooms.guest_attachments[0].name, "shot.png");
  EXPECT_EQ(rooms.guest_attachments[0].bytes, "picture bytes");
  EXPECT_EQ(testing::worded_in(rooms.composer_notice), "staged shot.png (0 KiB)");  // whole KiB, as the composer counts
  h.deliver(msg::FileDropped(notes));
  EXPECT_EQ(rooms.guest_attachments.size(), 1u);
  EXPECT_EQ(testing::worded_in(rooms.composer_notice), "unsupported file type: notes.txt");
  EXPECT_TRUE(h.app().composer.composer_images.empty());
  EXPECT_TRUE(h.app().composer.composer_files.empty());
}

// A room saved in the older single-room form is entered again when the page opens: its bootstrap
// is read with the saved cookie, the file is rewritten in the current form, and nothing starts a
// second time. A refusal without words of the room's own reads in the interface's language.
TEST(GuestRoomResume, ThePageEntersARoomSavedInTheOlderForm) {
  ScriptedRoom scripted;
  auto& [scratch, record, room] = scripted;
  auto legacy_file = [&room = room](const std::string& slug) {
    return [&room, slug](const fs::path& root) {
      std::ofstream(root / "collab-guest.json")
          << json{{"roomBase", room.url("/c/" + slug + "/")}, {"slug", slug}, {"cookie", "vekn_collab=old"}}.dump();
    };
  };
  {
    testing::HarnessOptions options = testing::english();
    options.prepare_root = legacy_file("legacy");
    testing::Harness h(std::move(options));
    auto& rooms = h.app().collab_rooms;
    h.deliver(msg::RoomPageOpen());
    ASSERT_TRUE(rooms.joined_room) << testing::worded_in(rooms.room_error).value_or("");
    EXPECT_EQ(rooms.joined_room->bootstrap.space.title, "Scripted");
    EXPECT_EQ(rooms.invite_text, room.url("/c/legacy/"));
    auto boots = vektest::recorded_requests(record, "bootstrap");
    ASSERT_EQ(boots.size(), 1u);
    EXPECT_EQ(boots[0]["cookie"], "vekn_collab=old");
    const fs::path file = h.root() / "collab-guest.json";
    auto doc = json::parse(slurp(file));
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["rooms"][0]["cookie"], "vekn_collab=old");
    EXPECT_EQ(mode_of(file), 0600u);
    // Joined already, and the file is in the current form: opening the page again starts nothing.
    h.deliver(msg::RoomPageOpen());
    h.deliver(msg::RoomNewJoin());
    h.deliver(msg::RoomPageOpen());
    EXPECT_EQ(vektest::recorded_requests(record, "bootstrap").size(), 1u);
    EXPECT_FALSE(rooms.joining);
  }
  {
    testing::HarnessOptions options = testing::english();
    options.prepare_root = legacy_file("unauth");
    testing::Harness h(std::move(options));
    h.app().ui_language = UiLanguage::Chinese;
    auto& rooms = h.app().collab_rooms;
    h.deliver(msg::RoomPageOpen());
    EXPECT_FALSE(rooms.joined_room);
    EXPECT_FALSE(rooms.joining);
    EXPECT_EQ(testing::worded_in(rooms.room_error, h.app().ui_language), "房间拒绝了这次加入");
    EXPECT_EQ(testing::worded_in(rooms.room_error), "the room rejected this join");
  }
}

// The name a join sends: the signed-in account's, trimmed, else the one typed into the form.
TEST(GuestRoomJoin, TheSignedInAccountNameStandsForTheTypedOne) {
  ScriptedRoom scripted;
  auto& [scratch, record, room] = scripted;
  struct Case {
    std::optional<std::string> account;
    std::string typed, sent;
  } cases[] = {{std::string("  Lin  "), "", "Lin"}, {std::string(" \u3000 "), " Ann ", "Ann"}, {std::nullopt, "Ann", "Ann"}};
  for (const auto& c : cases) {
    testing::Harness h(testing::english());
    if (c.account) h.app().tickets.list.me = tickets::Me{"u1", *c.account, {}, {}};
    h.deliver(msg::RoomInviteEdited(room.url("/c/plain/?t=tok") + " passcode: right"));
    h.deliver(msg::RoomNameEdited(c.typed));
    h.deliver(msg::RoomJoin());
    auto unlocks = vektest::recorded_requests(record, "unlock");
    ASSERT_FALSE(unlocks.empty()) << testing::worded_in(h.app().collab_rooms.room_error).value_or("");
    EXPECT_EQ(json::parse(unlocks.back()["body"].get<std::string>())["name"], c.sent);
  }
}

// A signed-in user sees the account's name on the join form, labelled as a name, instead of a field.
TEST(GuestRoomJoin, TheSignedInNameRowIsLabelled) {
  testing::offscreen_gui();
  testing::Harness h(testing::english());
  h.app().tickets.list.me = tickets::Me{"u1", "Lin", {}, {}};
  for (const auto& [language, label, note] : {std::tuple{UiLanguage::English, "Name", "(signed-in account)"},
                                              std::tuple{UiLanguage::Chinese, "昵称", "（登录账号）"}}) {
    h.app().ui_language = language;
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), {820, 620}, 1,
                                   ui::app_theme(0));
    std::vector<std::string> texts;
    for (const auto& l : drawn.lines()) texts.push_back(l.text);
    auto at = std::find(texts.begin(), texts.end(), std::string(label));
    ASSERT_NE(at, texts.end()) << ::testing::PrintToString(texts);
    ASSERT_LT(at + 2, texts.end());
    EXPECT_EQ(*(at + 1), "Lin");
    EXPECT_EQ(*(at + 2), note);
  }
}

collab::JoinedRoom sample_room() {
  collab::JoinedRoom r;
  r.link = collab::RoomLink{"http://127.0.0.1:17882/c/room1/", "room1", "", "http://127.0.0.1:17882/c/room1/"};
  r.bootstrap.space.title = "Payments refactor";
  r.bootstrap.space.capabilities = {true, true, true};
  r.bootstrap.policy = {true, true, 4, 1 << 20};
  r.bootstrap.me = {"Ann", "write", "editor"};
  return r;
}

TEST(GuestRoomPage, EveryStateDrawsAndPresses) {
  testing::Harness h(testing::english());
  auto& s = h.app().collab_rooms;
  const toolkit::Size size{820, 620};
  struct Shot {
    std::string name;
    std::function<void()> set;
  } shots[] = {
      {"form", [&] {
         s.invite_text = "协作邀请：http://127.0.0.1:17882/c/room1/?t=tok 口令：K7Q2MX";
         s.room_error = "passcode is incorrect";
       }},
      {"restoring", [&] {
         s.room_error.reset();
         s.joining = true;
         s.current_room_key = "http://127.0.0.1:17882/c/room1/|room1";
       }},
      {"chat", [&] {
         s.joining = false;
         s.joined_room = sample_room();
         s.room.items = {{1, "user", "message", "Please add a retry to the webhook sender."},
                         {2, "assistant", "message", "Done: the sender now retries three times."}};
         s.room.live_text = "Checking the tests…";
         s.room.busy = true;
         s.room.queue = 1;
         s.room.questions = {{"q1", "Run the full suite?", {"Yes", "No"}, false}};
         s.guest_attachments = {{"screen.png", "image/png", "x"}};
         s.composer_notice = "staged screen.png (1 KiB)";
       }},
      {"files", [&] {
         s.room_tab = 1;
         s.room_files_listing = collab::GuestFileListing{"src", {{"net", "directory", {}}, {"main.cpp", "file", 120}}, false};
         s.room_file_preview = collab::GuestFilePreview{"src/main.cpp", 12, false, "int main() {}\n", 1};
       }},
      {"changes", [&] {
         s.room_tab = 2;
         s.room_diff = collab::GuestDiff{"collab/room1", "main", " src/main.cpp | 2 +-", {"src/main.cpp"}, false};
       }},
      {"terminal", [&] {
         s.room_tab = 3;
         s.room_terminal = collab::GuestTerminal{"bash", "running", 80, 24, {"$ ctest", "100% tests passed"}};
       }},
  };
  for (auto& shot : shots) {
    shot.set();
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      h.app().ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
      for (int appearance : {0, 1}) {
        auto page = views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(appearance));
        QImage image =
            testing::save_artefact(page, size, appearance, "guest_room",
                                   shot.name + (language == ui::UiLanguage::Chinese ? "-zh" : "-en") + (appearance ? "-b" : "-a"));
        EXPECT_FALSE(image.isNull()) << shot.name;
      }
    }
  }
  // The tab row of a joined room sends its tab; the form's button sends the join.
  h.app().ui_language = UiLanguage::English;
  s.room_tab = 0;
  testing::ViewProbe joined(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), size);
  bool tab = false;
  for (const auto& m : joined.scan(60, 40, 140))
    if (m.kind() == kind::RoomTabSelect) tab = true;
  EXPECT_TRUE(tab);
  s.joined_room.reset();
  s.current_room_key.reset();
  testing::ViewProbe form(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), size);
  // Without an error line the button stays where it was drawn (an empty error line takes no room).
  bool join = false;
  for (const auto& m : form.scan(733, 100, 400, 4))
    if (m.kind() == kind::RoomJoin) join = true;
  EXPECT_TRUE(join);
}

// The Files, Changes and Terminal tabs: one listing or one preview at a time (the preview in the
// listing's place, with "Back" to its folder), "Project root" and "Up", the branch and its
// fallbacks, the terminal's size line, and the room's Chinese tool labels in the page's language.
TEST(GuestRoomPage, TheTabsSayWhatTheyHoldAndTheirChipsOpenTheRightPath) {
  testing::offscreen_gui();
  testing::Harness h(testing::english());
  auto& s = h.app().collab_rooms;
  s.joined_room = sample_room();
  struct Drawn {
    std::vector<std::string> lines;
    std::vector<Message> pressed_on(std::string_view text) const { return probe->press(centre.at(std::string(text))); }
    bool has(std::string_view text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    std::map<std::string, toolkit::Point> centre;
    std::shared_ptr<testing::ViewProbe> probe;
  };
  auto draw = [&](ui::UiLanguage language = ui::UiLanguage::English) {
    h.app().ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
    Drawn d;
    d.probe = std::make_shared<testing::ViewProbe>(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)),
                                                   toolkit::Size{820, 620});
    toolkit::DrawnTextCollector collector;
    (void)d.probe->render();
    for (const auto& l : collector.lines()) {
      d.lines.push_back(l.text);
      d.centre.emplace(l.text, toolkit::Point{l.bounds.x + l.bounds.width / 2, l.bounds.y + l.bounds.height / 2});
    }
    return d;
  };
  auto opens_folder = [](const std::vector<Message>& pressed, const char* path) {
    return std::find(pressed.begin(), pressed.end(), Message(msg::RoomFolderOpen(Path(path)))) != pressed.end();
  };

  s.room_tab = 1;
  s.room_files_listing = collab::GuestFileListing{"", {{"src", "directory", {}}, {"README.md", "file", 10}}, false};
  auto d = draw();
  EXPECT_TRUE(d.has("Project root"));
  EXPECT_FALSE(d.has("Up"));
  EXPECT_TRUE(opens_folder(d.pressed_on("src"), "src"));
  s.room_files_listing = collab::GuestFileListing{"src/app", {{"main.rs", "file", 10}, {"ui", "Directory", {}}}, false};
  d = draw();
  EXPECT_TRUE(d.has("src/app"));
  EXPECT_TRUE(opens_folder(d.pressed_on("Up"), "src"));
  const auto file = d.pressed_on("main.rs");
  EXPECT_NE(std::find(file.begin(), file.end(), Message(msg::RoomFileOpen(Path("src/app/main.rs")))), file.end());
  const auto odd = d.pressed_on("ui");  // only "directory" itself is a folder
  EXPECT_NE(std::find(odd.begin(), odd.end(), Message(msg::RoomFileOpen(Path("src/app/ui")))), odd.end());
  s.room_file_preview = collab::GuestFilePreview{"src/app/logo.png", 12, true, "", 0};
  d = draw();
  EXPECT_TRUE(d.has("Binary file — no preview"));
  EXPECT_TRUE(d.has("src/app/logo.png"));
  EXPECT_FALSE(d.has("main.rs")) << "the preview stands in the listing's place";
  EXPECT_TRUE(opens_folder(d.pressed_on("Back"), "src/app"));
  s.room_file_preview.reset();
  s.room_files_listing.reset();
  EXPECT_TRUE(draw().has("Open room files…"));

  s.room_tab = 2;
  EXPECT_TRUE(draw().has("Open changes…"));
  s.room_diff = collab::GuestDiff{"", std::nullopt, " \n ", {}, false};
  d = draw();
  EXPECT_TRUE(d.has("Branch unknown"));
  EXPECT_TRUE(d.has("No uncommitted changes"));
  s.room_diff = collab::GuestDiff{"collab/room1", "main", " a.txt | 1 +", {"a.txt"}, false};
  d = draw(ui::UiLanguage::Chinese);
  EXPECT_TRUE(d.has("分支: collab/room1"));
  EXPECT_TRUE(d.has("基线: main"));

  s.room_tab = 3;
  EXPECT_TRUE(draw().has("The owner has not opened a terminal"));
  s.terminal_loading = true;
  EXPECT_TRUE(draw().has("Attaching terminal…"));
  s.terminal_loading = false;
  s.room_terminal = collab::GuestTerminal{"bash", "running", 80, 24, {"$ ls", "a.txt"}};
  d = draw();
  EXPECT_TRUE(d.has("running \u00b7 80\u00d724 \u00b7 read-only"));
  const auto refresh = d.pressed_on("Refresh");
  EXPECT_NE(std::find(refresh.begin(), refresh.end(), Message(msg::RoomTerminalRefresh())), refresh.end());

  s.room_tab = 0;
  s.room.items = {{1, "system", "tool", "", collab::GuestRoomTool{"Bash", "调用工具", "done", "", false}},
                  {2, "system", "tool", "", collab::GuestRoomTool{"read", "读取文件", "running", "", false}}};
  d = draw();
  EXPECT_TRUE(d.has("Call a tool"));
  EXPECT_TRUE(d.has("Read a file"));
  for (const auto& line : d.lines) EXPECT_EQ(line.find("调用工具"), std::string::npos) << line;
  d = draw(ui::UiLanguage::Chinese);
  EXPECT_TRUE(d.has("调用工具"));
}

// The join page is a page of its own: its bar names the page, not the session left open behind
// it, and that session's usage strip stands nowhere on it. "Collaboration" chosen from a session
// row's menu there opens the sharing panel over the page, or, for a session in no project, says
// on the page why nothing opens.
TEST(GuestRoomPage, TheJoinPageHasItsOwnBarAndARowMenuStillShares) {
  testing::offscreen_gui();
  testing::Harness h(testing::english());
  App& app = h.app();
  protocol::ev::SessionList list;
  list.sessions.emplace_back();
  list.sessions.back().session_id = "s1";
  list.sessions.back().title_override = "Payments work";
  list.sessions.back().cwd = "/work/w1/app";
  testing::connect_chosen(h, {"w1"}, {std::move(list)});
  h.deliver(msg::SessionOpen("s1"));
  const std::string title = session_header_plan(SessionsView(app)).title;
  ASSERT_FALSE(title.empty());
  h.deliver(msg::RoomPageOpen());
  ASSERT_EQ(app.apps.apps_page, AppsPage::GuestRoom);
  app.window_size = {1200, 800};
  const float right_of_rail = 8 + app.prefs.sidebar_width + 7;
  auto bar_texts = [&] {
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(view_root(app), app.window_size, 1, ui::app_theme(app.appearance));
    std::vector<std::string> out;
    for (const auto& l : drawn.lines())
      if (l.bounds.x > right_of_rail && l.bounds.y < 37 + 52) out.push_back(l.text);
    return out;
  };
  const auto bar = bar_texts();
  EXPECT_NE(std::find(bar.begin(), bar.end(), "Join collaboration"), bar.end());
  EXPECT_EQ(std::find(bar.begin(), bar.end(), title), bar.end()) << "the bar names the session left open";
  const auto blocks = session_view_blocks(SessionsView(app), false);
  EXPECT_EQ(std::find(blocks.begin(), blocks.end(), SessionBlock::UsageStrip), blocks.end());

  // The row's menu, pressed where its "Collaboration" is drawn.
  app.overlay = overlay::SessionMenu{"s1", {200, 300}};
  std::optional<toolkit::Point> at;
  {
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(view_root(app), app.window_size, 1, ui::app_theme(app.appearance));
    for (const auto& l : drawn.lines())
      if (l.text == "Collaboration") at = l.bounds.centre();
  }
  ASSERT_TRUE(at);
  testing::ViewProbe probe(view_root(app), app.window_size, ui::app_theme(app.appearance));
  for (auto& m : probe.press(*at)) h.deliver(std::move(m));
  ASSERT_TRUE(overlay_is<overlay::SharePanel>(app.overlay)) << app.session_model.status_line;
  toolkit::DrawnTextCollector drawn;
  (void)toolkit::render_to_image(view_root(app), app.window_size, 1, ui::app_theme(app.appearance));
  bool panel = false;
  for (const auto& l : drawn.lines()) panel = panel || l.text.rfind("Collaboration \u00b7 ", 0) == 0;
  EXPECT_TRUE(panel) << "the sharing panel is drawn over the page";

  // A session in no project: the page says why there is nothing to share.
  app.overlay = overlay::SessionMenu{"s1", {200, 300}};
  app.session_model.sessions[0].cwd = "/elsewhere";
  testing::ViewProbe again(view_root(app), app.window_size, ui::app_theme(app.appearance));
  for (auto& m : again.press(*at)) h.deliver(std::move(m));
  EXPECT_FALSE(overlay_is<overlay::SharePanel>(app.overlay));
  toolkit::DrawnTextCollector why;
  (void)toolkit::render_to_image(view_root(app), app.window_size, 1, ui::app_theme(app.appearance));
  bool said = false;
  for (const auto& l : why.lines()) said = said || l.text.find("no project directory") != std::string::npos;
  EXPECT_TRUE(said) << "the page says why nothing opens";
}

// A room with a long history: the composer stays under the scrolled transcript, the roles and
// the tool calls are drawn in the interface's language, replies as markdown; stop stands for send
// while the owner's AI answers and nothing is typed.
// A staged picture shows in the guest composer as the composer's thumbnail (the picture itself),
// not as a chip naming the file; its remove button still takes it away.
TEST(GuestRoomPage, AStagedPictureShowsAsItsThumbnail) {
  testing::offscreen_gui();
  testing::Harness h(testing::english());
  auto& s = h.app().collab_rooms;
  s.joined_room = sample_room();
  s.joined_room->bootstrap.policy.images = true;
  guest_room::stage_guest_image(s, "red.png", vektest::png_bytes(40, 30, QColor(255, 0, 0)));
  ASSERT_EQ(s.guest_attachments.size(), 1u);
  const toolkit::Size size{820, 620};
  toolkit::DrawnTextCollector drawn;
  const QImage image = toolkit::render_to_image(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), size, 1,
                                                ui::app_theme(0));
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red += c.red() > 230 && c.green() < 30 && c.blue() < 30;
    }
  EXPECT_GT(red, 400) << "the picture is not drawn";
  for (const auto& l : drawn.lines()) EXPECT_NE(l.text, "red.png") << "the file's chip stands in its place";
  testing::ViewProbe probe(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), size);
  bool removable = false;
  for (float y = 0; y < size.height; y += 2)
    for (float x = 0; x < size.width; x += 2)
      for (const auto& m : probe.press(x, y)) removable = removable || m.kind() == kind::RoomAttachmentRemove;
  EXPECT_TRUE(removable);
}

// The guest's picture picker is the system's dialog with the pictures' filter alone (no title, no
// starting folder).
TEST(GuestRoomPage, ThePicturePickerIsThePlainSystemDialog) {
  testing::offscreen_gui();
  testing::Harness h(testing::english());
  auto& s = h.app().collab_rooms;
  s.joined_room = sample_room();
  s.joined_room->bootstrap.policy.images = true;
  h.runner.dialog_answer = {};
  h.deliver(msg::RoomImagesPick());
  ASSERT_EQ(h.runner.dialog_options.size(), 1u);
  const auto& asked = h.runner.dialog_options[0];
  EXPECT_EQ(asked.title, "");
  EXPECT_EQ(asked.start_folder, "");
  EXPECT_EQ(asked.filters, std::vector<std::string>{"Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"});
}

TEST(GuestRoomPage, TheComposerStaysUnderALongRoom) {
  testing::offscreen_gui();
  testing::Harness h(testing::english());
  auto& s = h.app().collab_rooms;
  s.joined_room = sample_room();
  s.joined_room->bootstrap.policy.allow_stop = true;
  // This guest's (Ann's) prompts and the replies.
  for (std::uint64_t i = 1; i <= 40; ++i) {
    s.room.items.push_back({i, i % 2 ? "user" : "assistant", "message", "Reply **number** " + std::to_string(i) + " of a long room."});
    if (i % 2) s.room.items.back().guest = "Ann";
  }
  s.room.items.push_back({41, "system", "tool", "", collab::GuestRoomTool{"bash", "运行命令", "done", "ctest -R guest", false}});
  s.room.items.push_back({42, "system", "notice", "The owner paused the room."});
  s.room.live_text = "Checking *the* tests";
  s.room.busy = true;
  s.room.queue = 2;
  const toolkit::Size size{820, 620};
  auto drawn_lines = [&] {
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), size, 1,
                                   ui::app_theme(0));
    return drawn.lines();
  };
  auto find = [](const std::vector<toolkit::DrawnLine>& lines, std::string_view text) -> const toolkit::DrawnLine* {
    for (const auto& l : lines)
      if (l.text == text) return &l;
    return nullptr;
  };
  struct Look {
    UiLanguage language;
    std::string placeholder, you, owner, system, tool, activity, step, leave, chat;
  } looks[] = {{UiLanguage::English, "Message the owner's AI…", "You", "Owner AI", "System", "tool", "AI is working \u00b7 2 queued",
                "Run a command", "Leave", "Chat"},
               {UiLanguage::Chinese, "发消息给发起者的 AI…", "你", "发起者的 AI", "系统", "工具", "AI 正在工作 \u00b7 2 条排队",
                "运行命令", "离开", "聊天"}};
  for (const auto& look : looks) {
    h.app().ui_language = look.language;
    const auto lines = drawn_lines();
    const toolkit::DrawnLine* placeholder = find(lines, look.placeholder);
    ASSERT_TRUE(placeholder) << look.placeholder;
    EXPECT_LE(placeholder->bounds.y + placeholder->bounds.height, size.height);
    // The end of the transcript is in view above it.
    const toolkit::DrawnLine* activity = find(lines, look.activity);
    ASSERT_TRUE(activity) << look.activity;
    EXPECT_LT(activity->bounds.y + activity->bounds.height, placeholder->bounds.y);
    for (const std::string& role : {look.you, look.owner, look.system, look.tool}) EXPECT_TRUE(find(lines, role)) << role;
    // The room's steps are named in the window's language.
    EXPECT_TRUE(find(lines, look.step)) << look.step;
    EXPECT_TRUE(find(lines, "ctest -R guest"));
    // The room's bar stays at the top above the scrolled transcript: its name, Leave and tabs.
    for (const std::string& text : {std::string("Payments refactor"), look.leave, look.chat}) {
      const toolkit::DrawnLine* l = find(lines, text);
      ASSERT_TRUE(l) << text;
      EXPECT_GE(l->bounds.y, 0.f) << text;
      EXPECT_LT(l->bounds.y + l->bounds.height, 120.f) << text;
    }
    // The transcript's first visible line starts below the bar, not cut under it.
    const toolkit::DrawnLine* chat_tab = find(lines, look.chat);
    for (const auto& l : lines)
      if (l.text.rfind("Reply", 0) == 0) {
        EXPECT_GT(l.bounds.y, chat_tab->bounds.y) << l.text;
      }
    EXPECT_FALSE(find(lines, "Room"));
    for (const auto& l : lines) EXPECT_EQ(l.text.find('*'), std::string::npos) << l.text;
  }
  h.app().ui_language = UiLanguage::English;
  (void)testing::save_artefact(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), size, 0, "guest_room",
                               "long-room-en-a");
  // The page's own bar names the joined room, not the form it came from.
  {
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(views::view_guest_room_header(GuestRoomView(h.app()), ui::palette_for(0)), {820, 53}, 1,
                                   ui::app_theme(0));
    EXPECT_TRUE(find(drawn.lines(), "Payments refactor"));
    EXPECT_FALSE(find(drawn.lines(), "Join collaboration"));
  }

  // The composer's right end: stop while the AI answers and nothing is typed, send otherwise.
  auto presses = [&] {
    testing::ViewProbe probe(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), size);
    bool stop = false, send = false;
    for (const auto& m : probe.scan(size.width - 47, size.height - 120, size.height - 18, 2)) {
      stop = stop || m.kind() == kind::RoomTurnCancel;
      send = send || m.kind() == kind::RoomPromptSend;
    }
    return std::pair{stop, send};
  };
  EXPECT_TRUE(views::guest_stop_offered(s));
  EXPECT_EQ(presses(), std::pair(true, false));
  s.guest_composer = toolkit::EditorContent("and the docs");
  EXPECT_FALSE(views::guest_stop_offered(s));
  EXPECT_EQ(presses(), std::pair(false, true));
  s.guest_composer = toolkit::EditorContent();
  s.guest_attachments = {{"screen.png", "image/png", "x"}};
  EXPECT_EQ(presses(), std::pair(false, true));
  s.guest_attachments.clear();
  s.room.busy = false;
  EXPECT_EQ(presses(), std::pair(false, true));
  // Another tab: no composer; its text stays.
  s.guest_composer = toolkit::EditorContent("kept");
  s.room_tab = 1;
  EXPECT_FALSE(find(drawn_lines(), "Message the owner's AI…"));
  EXPECT_EQ(s.guest_composer.text(), "kept");
}

// Enter in the join form's name field joins as its button does (and as Enter in the invite's
// field does): the name is the last thing filled in before joining.
TEST(GuestRoomJoin, EnterInTheNameFieldJoins) {
  testing::offscreen_gui();
  testing::Harness h(testing::english());
  const std::string name_placeholder(ui::ui_text(ui::UiLanguage::English, ui::text_key::NameNotSignedIn));
  testing::ViewProbe form(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), {820, 620});
  std::map<std::string, toolkit::Point> at;
  {
    toolkit::DrawnTextCollector drawn;
    (void)form.render();
    for (const auto& l : drawn.lines()) at.emplace(l.text, toolkit::Point{l.bounds.x + 4, l.bounds.y + l.bounds.height / 2});
  }
  for (const std::string& field : {name_placeholder}) {
    SCOPED_TRACE(field);
    ASSERT_TRUE(at.count(field)) << "the field is not drawn";
    (void)form.press(at.at(field));
    bool join = false;
    for (const auto& m : form.key(toolkit::NamedKey::Enter))
      if (m.kind() == kind::RoomJoin) join = true;
    EXPECT_TRUE(join) << "Enter in the field did not join";
  }
}

}  // namespace
}  // namespace veknative::app
