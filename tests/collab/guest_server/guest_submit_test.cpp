// What guests send into the room beyond typed text: pictures re-encoded on the way, quick actions
// with their parameters and tiers, and receipts that keep a retried prompt from running twice,
// also after the guest server starts again.
#include <gtest/gtest.h>

#include "collab/guest_server/guest_actions.hpp"
#include "guest_fixture.hpp"
#include "picture/picture.hpp"
#include "protocol/helpers.hpp"

namespace {

using namespace guesttest;
namespace picture = veknative::picture;
namespace protocol = veknative::protocol;

std::string png_base64(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  picture::Rgba p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0)};
  for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
    p.pixels[i] = static_cast<std::uint8_t>(i);
    p.pixels[i + 3] = alpha;
  }
  return protocol::base64_encode(*picture::encode_png(p));
}

json image(std::string type, std::string data) { return {{"mediaType", std::move(type)}, {"dataBase64", std::move(data)}}; }

TEST_F(GuestRoutesTest, PromptPicturesAreReencodedOrRefused) {
  access.rooms["room1"] = {};
  access.spaces["room1"].precheck = Precheck::Off;
  const std::string cookie = join();
  const std::string good = png_base64(3000, 1000, 100);
  struct Case {
    json images;
    std::string message;
  } cases[] = {
      {json::array({image("image/gif", good)}), "unsupported image type"},
      {json::array({image("IMAGE/PNG", good)}), "unsupported image type"},
      {json::array({json("x")}), "unsupported image type"},
      {json::array({json{{"mediaType", "image/png"}}}), "missing image data"},
      {json::array({image("image/png", "%%%")}), "image data is not base64"},
      {json::array({image("image/png", protocol::base64_encode("not a picture"))}), "decode image: "},
      {json::array({image("image/png", good), image("image/png", good), image("image/png", good), image("image/png", good),
                    image("image/gif", "")}),
       "too many images"},
  };
  for (const auto& c : cases) {
    auto r = api("POST", "prompt", cookie, {{"text", "look"}, {"images", c.images}});
    EXPECT_EQ(r.status, 400) << c.message;
    EXPECT_EQ(code_of(r), "bad_request");
    EXPECT_TRUE(message_of(r).starts_with(c.message)) << message_of(r);
  }
  EXPECT_TRUE(access.prompts.empty());

  // Declared as WebP but a PNG: recognised from its bytes; the room gets a JPEG within the budget.
  auto ok = api("POST", "prompt", cookie, {{"text", "   "}, {"images", json::array({image("image/webp", good)})}});
  ASSERT_EQ(ok.status, 202) << ok.body;
  ASSERT_EQ(access.prompts.size(), 1u);
  ASSERT_EQ(access.prompts[0].images.size(), 1u);
  EXPECT_EQ(access.prompts[0].images[0].first, "image/jpeg");
  auto jpeg = protocol::base64_decode(access.prompts[0].images[0].second);
  ASSERT_TRUE(jpeg);
  EXPECT_LE(jpeg->size(), 204800u);
  EXPECT_EQ(picture::picture_size(*jpeg).value(), std::make_pair(2048u, 683u));
  EXPECT_EQ(access.prompts[0].text, "");  // an image alone is a prompt
  EXPECT_EQ(code_of(api("POST", "prompt", cookie, {{"text", "   "}, {"images", nullptr}})), "bad_request");
}

// A picture is decoded and re-encoded only for a prompt the room takes: a retry of a known request
// id, a guest over the rate and a room whose queue is full are answered before any picture work.
// The probe is a picture that cannot be decoded: its refusal would show the work was done.
TEST_F(GuestRoutesTest, PicturesAreDecodedOnlyOnceTheCheapChecksPass) {
  access.rooms["room1"] = {};
  access.spaces["room1"].precheck = Precheck::Off;
  access.config.limits.prompts_per_minute = 1;
  const std::string cookie = join();
  const json broken = json::array({image("image/png", protocol::base64_encode("not a picture"))});
  ASSERT_EQ(api("POST", "prompt", cookie, {{"text", "one"}, {"requestId", "r1"}}).status, 202);
  auto retry = api("POST", "prompt", cookie, {{"text", "one"}, {"requestId", "r1"}, {"images", broken}});
  EXPECT_EQ(retry.status, 202) << retry.body;
  EXPECT_EQ(code_of(api("POST", "prompt", cookie, {{"text", "two"}, {"images", broken}})), "rate_limited");
  now += 60'000;
  access.rooms["room1"].queue.assign(50, RoomQueueItem{});
  EXPECT_EQ(code_of(api("POST", "prompt", cookie, {{"text", "three"}, {"images", broken}})), "queue_full");
  access.rooms["room1"].queue.clear();
  auto decoded = api("POST", "prompt", cookie, {{"text", "four"}, {"images", broken}});
  EXPECT_EQ(code_of(decoded), "bad_request");
  EXPECT_TRUE(message_of(decoded).starts_with("decode image: ")) << message_of(decoded);
  EXPECT_EQ(access.prompts.size(), 1u);
}

TEST(QuickActions, RenderingAndCatalogue) {
  const QuickAction* change = find_quick_action("change-text");
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(find_quick_action("Backup"), nullptr);
  EXPECT_EQ(find_quick_action("backup "), nullptr);
  auto rendered = render_quick_action(*change, {{"text", "  你好  "}, {"where", "首页标题"}});
  ASSERT_TRUE(rendered);
  EXPECT_EQ(*rendered,
            "请修改这个项目里的文案：位置是「首页标题」，希望改成「你好」。\n"
            "要求：只改这一处，不要顺手改样式或重构；如果找不到位置，先告诉我你判断最可能的文件，不要猜着改多处；"
            "改完用非技术语言说明改了哪个文件、我怎么在界面上看到效果。");
  // A value holding the other placeholder is filled in the next step, as the template's own.
  EXPECT_NE(render_quick_action(*change, {{"where", "{{text}}"}, {"text", "X"}})->find("位置是「X」"), std::string::npos);
  struct Case {
    std::string id;
    std::map<std::string, std::string> params;
    std::string error;
  } cases[] = {
      {"change-text", {{"where", "a"}}, "missing parameter text"},
      {"change-text", {{"where", "a"}, {"text", "   "}}, "missing parameter text"},
      {"change-text", {{"where", "a"}, {"text", "b"}, {"size", "9"}}, "unknown parameter size"},
      {"change-text", {{"size", "9"}}, "unknown parameter size"},  // before the values are looked at
      {"change-text", {{"where", "a"}, {"text", std::string(501, 'x')}}, "invalid parameter text"},
      {"change-text", {{"where", "a\rb"}, {"text", "b"}}, "invalid parameter where"},
      {"change-text", {{"where", "a\x1b"}, {"text", "b"}}, "invalid parameter where"},
      {"change-text", {{"where", std::string(61, 'w')}, {"text", "b"}}, "invalid parameter where"},
      {"explain-project", {{"", ""}}, "unknown parameter "},
  };
  for (const auto& c : cases) {
    auto r = render_quick_action(*find_quick_action(c.id), c.params);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
  }
  EXPECT_TRUE(render_quick_action(*change, {{"where", "a\nb\tc"}, {"text", "  " + std::string(500, 'x') + "  "}}));

  // Offered actions follow the catalogue's order, the tier and the repository.
  Space space;
  space.actions = {"commit-push", "explain-project", "not-an-action", "change-text"};
  auto ids = [&](bool may_write) {
    std::vector<std::string> out;
    for (const auto* a : available_quick_actions(space, may_write)) out.emplace_back(a->id);
    return out;
  };
  EXPECT_EQ(ids(false), (std::vector<std::string>{"explain-project"}));
  EXPECT_EQ(ids(true), (std::vector<std::string>{"explain-project", "change-text"}));
  space.git = true;
  EXPECT_EQ(ids(true), (std::vector<std::string>{"explain-project", "commit-push", "change-text"}));
  auto entries = quick_action_entries(available_quick_actions(space, true));
  EXPECT_EQ(entries[1].dump(), R"({"category":"version","id":"commit-push","label":"提交并推送","params":[],"risk":"caution"})");
  EXPECT_EQ(entries[2]["params"].dump(),
            R"([{"key":"where","label":"位置","maxChars":60},{"key":"text","label":"新文案","maxChars":500}])");
}

TEST_F(GuestRoutesTest, QuickActionEndpoint) {
  access.rooms["room1"] = {};
  access.spaces["room1"].actions = {"explain-project", "change-text", "commit-push", "ghost"};
  access.spaces["room1"].precheck = Precheck::Strict;  // quick actions skip the precheck
  const std::string cookie = join();
  struct Case {
    json body;
    int status;
    std::string code, message;
  } cases[] = {
      {json::object(), 400, "bad_request", "missing action id"},
      {{{"id", 5}}, 400, "bad_request", "missing action id"},
      {{{"id", "change-text"}, {"params", {{"where", 3}}}}, 400, "bad_request", "parameters must be strings"},
      {{{"id", "backup"}}, 403, "action_denied", "this quick action is disabled"},
      {{{"id", "nope"}}, 403, "action_denied", "this quick action is disabled"},
      {{{"id", "ghost"}}, 400, "bad_request", "unknown quick action"},
      {{{"id", "commit-push"}}, 403, "tier_denied", "this quick action is not available at the current tier"},
      {{{"id", "change-text"}, {"params", {{"where", "x"}}}}, 400, "bad_request", "missing parameter text"},
      {{{"id", "explain-project"}, {"params", json::array({1})}, {"requestId", "a.b"}}, 400, "bad_request",
       "requestId must be 1-64 letters, digits, '-' or '_'"},
  };
  for (const auto& c : cases) {
    auto r = api("POST", "action", cookie, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(code_of(r), c.code) << c.body.dump();
    EXPECT_EQ(message_of(r), c.message) << c.body.dump();
  }
  EXPECT_TRUE(access.prompts.empty());

  // Sent like a typed prompt, without precheck and without receipts: twice with one id runs twice.
  json body{{"id", "change-text"}, {"params", {{"where", "标题"}, {"text", "新的"}}}, {"requestId", "a1"}, {"confirm", "true"}};
  EXPECT_EQ(api("POST", "action", cookie, body).status, 202);
  EXPECT_EQ(api("POST", "action", cookie, body, {{"x-collab-client", "desk"}}).status, 202);
  ASSERT_EQ(access.prompts.size(), 2u);
  EXPECT_TRUE(access.prompts[0].text.starts_with("请修改这个项目里的文案：位置是「标题」，希望改成「新的」。"));
  EXPECT_EQ(access.prompts[0].request_id, "collab:room1:Ann:a1");
  EXPECT_TRUE(access.prompts[0].write);
  std::vector<std::string> used;
  for (const auto& e : access.audit)
    if (e.kind == AuditKind::ActionUsed) used.push_back(e.detail.value_or("") + "|" + e.client_kind.value_or(""));
  EXPECT_EQ(used, (std::vector<std::string>{"change-text|", "change-text|desk"}));

  // A Host that does not confirm: 503, the waiter forgotten, nothing audited.
  access.confirm_prompts = false;
  auto late = api("POST", "action", cookie, {{"id", "explain-project"}, {"requestId", "a2"}});
  EXPECT_EQ(code_of(late), "prompt_unconfirmed");
  EXPECT_EQ(message_of(late), "the Host did not confirm the action; check the project before retrying");
  EXPECT_EQ(access.forgotten, std::vector<std::string>{"collab:room1:Ann:a2"});
  EXPECT_EQ(used.size(), 2u);

  // commit-push: a write space with git, for an editor only.
  access.confirm_prompts = true;
  access.spaces["room1"].git = true;
  EXPECT_EQ(api("POST", "action", cookie, {{"id", "commit-push"}}).status, 202);
  access.spaces["room1"].write = false;
  EXPECT_EQ(code_of(api("POST", "action", cookie, {{"id", "commit-push"}})), "tier_denied");
}

TEST_F(GuestRoutesTest, ReceiptsSurviveARestartForSevenDays) {
  access.db = CollabStore::open_at(root / "collab" / "state.db");
  ASSERT_TRUE(access.db);
  access.rooms["room1"] = {};
  access.spaces["room1"].precheck = Precheck::Off;
  access.spaces["room1"].links[0].expires_ms = kGuestNow + 30ULL * 24 * 3600 * 1000;
  const std::string ann = join("Ann"), bob = join("Bob");
  EXPECT_EQ(api("POST", "prompt", ann, {{"text", "one"}, {"requestId", "r1"}}).status, 202);
  EXPECT_EQ(api("POST", "prompt", bob, {{"text", "one"}, {"requestId", "r1"}}).status, 202);  // another guest's key
  access.spaces["room1"].precheck = Precheck::Strict;
  EXPECT_EQ(api("POST", "prompt", ann, {{"text", "two"}, {"requestId", "r2"}}).status, 202);
  access.confirm_prompts = false;
  EXPECT_EQ(code_of(api("POST", "prompt", ann, {{"text", "three"}, {"requestId", "r3"}})), "prompt_unconfirmed");
  access.confirm_prompts = true;
  ASSERT_EQ(access.prompts.size(), 4u);
  auto rows = collab_store_load_prompts(*access.db);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);  // the unconfirmed one was forgotten
  EXPECT_EQ((*rows)[2].outcome, "review");
  EXPECT_EQ((*rows)[2].space_id, "room1");
  EXPECT_EQ((*rows)[2].created_ms, static_cast<std::int64_t>(kGuestNow));

  // The guest server starts again six days later: the retries are answered from the store.
  now += 6ULL * 24 * 3600 * 1000;
  routes = std::make_unique<GuestRoutes>(access, GuestSeams{[this] { return now.load(); }});
  EXPECT_EQ(json::parse(api("POST", "prompt", ann, {{"text", "one"}, {"requestId", "r1"}}).body),
            (json{{"ok", true}, {"requestId", "r1"}}));
  EXPECT_EQ(json::parse(api("POST", "prompt", ann, {{"text", "two"}, {"requestId", "r2"}}).body)["precheck"], "review");
  EXPECT_EQ(access.prompts.size(), 4u);
  EXPECT_EQ(api("POST", "prompt", ann, {{"text", "three"}, {"requestId", "r3"}}).status, 202);
  EXPECT_EQ(access.prompts.size(), 5u);

  // Two more days: the start loads the rows of the first day once more and then deletes them, so
  // r1 is still known in that run; the start after it no longer knows r1, which runs again.
  now += 2ULL * 24 * 3600 * 1000;
  routes = std::make_unique<GuestRoutes>(access, GuestSeams{[this] { return now.load(); }});
  EXPECT_EQ(collab_store_load_prompts(*access.db)->size(), 1u);  // r3, of the sixth day
  access.spaces["room1"].precheck = Precheck::Off;
  EXPECT_EQ(api("POST", "prompt", ann, {{"text", "one"}, {"requestId", "r1"}}).status, 202);
  EXPECT_EQ(access.prompts.size(), 5u);
  routes = std::make_unique<GuestRoutes>(access, GuestSeams{[this] { return now.load(); }});
  EXPECT_EQ(api("POST", "prompt", ann, {{"text", "one"}, {"requestId", "r1"}}).status, 202);
  EXPECT_EQ(access.prompts.size(), 6u);
}

// After a restart a guest's session and link come back from the store without their raw
// tokens: the link is matched by its digest, so the guest still stops turns, reads, and keeps
// its room socket past the validity tick.
TEST_F(GuestRoutesTest, RestoredSessionsMatchTheirLinkByDigest) {
  access.rooms["room1"] = {};
  access.spaces["room1"].allow_stop = true;
  access.spaces["room1"].links[0].token.clear();  // a restored link
  const std::string cookie = "raw-cookie-token-of-ann";
  GuestSession restored;
  restored.token = "restored-" + token_hash(cookie).substr(0, 12);
  restored.sid_hash = token_hash(cookie);
  restored.space_id = "room1";
  restored.link_hash = token_hash("tok-A");
  restored.name = "Ann";
  restored.editor = restored.write = true;
  restored.expires_ms = kGuestNow + 3'600'000;
  access.with_sessions([&](GuestSessionStore& st) { st.load_guest_sessions({restored}); });
  const std::string header = "vekn_collab=" + cookie;
  EXPECT_EQ(api("POST", "cancel", header).status, 202);
  EXPECT_EQ(api("GET", "bootstrap", header).status, 200);
  EXPECT_TRUE(routes->session_still_valid(restored));
  access.spaces["room1"].links[0].revoked = true;
  EXPECT_FALSE(routes->session_still_valid(restored));
  EXPECT_EQ(code_of(api("POST", "cancel", header)), "link_closed");
}

}  // namespace
