// The relay files in a temporary configuration folder: strict readers, owner-only atomic writes,
// their folder, the window preferences' loopback check and the token claims.
#include <gtest/gtest.h>

#include "relay/records.hpp"
#include "support.hpp"

using namespace veknative::relay;
using namespace vektest;

namespace {

class RelayFiles : public ::testing::Test {
 protected:
  TempDir dir_;
  EnvGuard env_;
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (dir_.path / "xdg").string()).set("VEK_CONFIG_ROOT", (dir_.path / "root").string());
  }
};

}  // namespace

TEST_F(RelayFiles, SessionAndCredentialRoundTripOwnerOnly) {
  fs::path p = relay_session_path();
  EXPECT_EQ(p, dir_.path / "xdg" / "veknative" / "relay.json");
  RelaySession s{"https://relay.example", std::nullopt, "tok\"en", 100, std::nullopt};
  ASSERT_TRUE(write_relay_session(p, s));
  EXPECT_EQ(read_text(p), "{\n  \"base_url\": \"https://relay.example\",\n  \"token\": \"tok\\\"en\",\n  \"saved_at_unix\": 100\n}");
  EXPECT_EQ(mode_of(p), 0600U);
  auto back = read_relay_session(p);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, s);

  // A world-readable file is replaced by an owner-only one.
  ::chmod(p.c_str(), 0644);
  s.username = "ada";
  s.expires_at_unix = 200;
  ASSERT_TRUE(write_relay_session(p, s));
  EXPECT_EQ(mode_of(p), 0600U);
  EXPECT_EQ(**read_relay_session(p), s);

  AgentCredential c{"https://relay.example", "h/1", "agent", 7, 100, 300};
  ASSERT_TRUE(write_agent_credential(p, c));
  EXPECT_EQ(mode_of(agent_credential_path(p)), 0600U);
  EXPECT_EQ(**read_agent_credential(p), c);
  // No temporary file is left beside them.
  int files = 0;
  for (auto& e : fs::directory_iterator(p.parent_path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2);

  ASSERT_TRUE(remove_store_file(p));
  ASSERT_TRUE(remove_store_file(p));  // missing is success
  auto none = read_relay_session(p);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(RelayFiles, ReadersRefuseBadFilesAndLeaveThemAlone) {
  fs::path p = dir_.path / "x" / "relay.json";
  struct Case {
    const char* name;
    std::string session;
    bool ok;
    const char* message;  // part of the error text
  } cases[] = {
      {"minimal", R"({"base_url":"b","token":"t","saved_at_unix":1,"extra":{"a":[1,{}]}})", true, ""},
      {"nulls", R"({"base_url":"b","username":null,"token":"t","saved_at_unix":1,"expires_at_unix":null})", true, ""},
      {"positional", R"(["b","u","t",1])", true, ""},
      {"positional short", R"(["b","u"])", false, "invalid length 2"},
      {"positional long", R"(["b","u","t",1,2,3])", false, "invalid length 6"},
      {"repeated key", R"({"base_url":"b","token":"t","token":"u","saved_at_unix":1})", false, "duplicate field `token`"},
      {"missing", R"({"base_url":"b","saved_at_unix":1})", false, "missing field `token`"},
      {"wrong type", R"({"base_url":"b","token":5,"saved_at_unix":1})", false, "token"},
      {"negative", R"({"base_url":"b","token":"t","saved_at_unix":-1})", false, "invalid value"},
      {"fraction", R"({"base_url":"b","token":"t","saved_at_unix":1.5})", false, "invalid type"},
      {"two objects", R"({"base_url":"b","token":"t","saved_at_unix":1}{})", false, ""},
      {"truncated", R"({"base_url":"b","tok)", false, ""},
      {"null required", R"({"base_url":null,"token":"t","saved_at_unix":1})", false, "base_url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(p, c.session);
    auto r = read_relay_session(p);
    EXPECT_EQ(r.ok(), c.ok);
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, RelayError::Kind::Decode);
      EXPECT_NE(r.error().text.find("cannot parse relay session at " + p.string() + ": "), std::string::npos);
      EXPECT_NE(r.error().text.find(c.message), std::string::npos) << r.error().text;
      EXPECT_EQ(read_text(p), c.session);
    }
  }
  for (const char* epoch : {"-1", "4294967296"}) {
    write_file(p.parent_path() / "relay-agent.json",
               std::string(R"({"base_url":"b","host_id":"h","agent_token":"a","saved_at_unix":1,"token_epoch":)") + epoch + "}");
    auto r = read_agent_credential(p);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text.find("cannot parse relay agent credential at"), std::string::npos);
    EXPECT_NE(r.error().text.find("relay-agent.json"), std::string::npos);
  }
  fs::create_directories(dir_.path / "isdir" / "relay.json");
  auto io = read_relay_session(dir_.path / "isdir" / "relay.json");
  ASSERT_FALSE(io.ok());
  EXPECT_EQ(io.error().kind, RelayError::Kind::Io);
}

TEST_F(RelayFiles, FoldersAndWindowPreferences) {
  env_.set("XDG_CONFIG_HOME", "").set("HOME", (dir_.path / "home").string());
  EXPECT_EQ(relay_session_path(), dir_.path / "home" / ".config" / "veknative" / "relay.json");
  env_.set("HOME", std::nullopt).set("APPDATA", std::nullopt);
  EXPECT_EQ(relay_session_path(), fs::temp_directory_path() / "veknative" / "veknative" / "relay.json");
  EXPECT_EQ(relay_gui_prefs_path(), fs::temp_directory_path() / "veknative" / "relay-gui.json");
  env_.set("XDG_CONFIG_HOME", (dir_.path / "xdg").string());

  fs::path g = relay_gui_prefs_path();
  EXPECT_EQ(load_relay_gui_prefs(), RelayPreferences{});
  struct Case {
    const char* text;
    std::optional<std::string> url;
  } cases[] = {
      {R"({"url":"https://relay.example","more":{"a":[1]}})", "https://relay.example"},
      {R"({"url":"http://LOCALHOST:8080/x"})", kDefaultRelayUrl},
      {R"({"url":"http://[::1]:9/"})", kDefaultRelayUrl},
      {R"({"url":"127.0.0.1"})", kDefaultRelayUrl},
      {R"({"url":"http://127.0.0.2:1"})", "http://127.0.0.2:1"},
      {R"({"account":null})", std::nullopt},
      {R"({"url":"a","url":"b"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(g, c.text);
    auto p = read_relay_gui_prefs(g);
    EXPECT_EQ(p.has_value(), c.url.has_value());
    if (p) {
      EXPECT_EQ(p->url, *c.url);
    }
    EXPECT_EQ(read_text(g), c.text);
  }
  ASSERT_TRUE(save_relay_gui_prefs(g, RelayPreferences{"https://r", "ada", ""}));
  EXPECT_EQ(read_text(g), "{\n  \"url\": \"https://r\",\n  \"account\": \"ada\"\n}");
}

TEST(RelayTokens, ClaimsAndCredentialReuse) {
  std::string jwt = token_with("h.", {{"exp", 1234}, {"user", "x"}});
  EXPECT_EQ(token_exp_claim(jwt), 1234U);
  EXPECT_EQ(token_exp_claim("noclaims"), std::nullopt);
  EXPECT_EQ(token_exp_claim("a." + b64url(R"({"exp":"+99"})")), 99U);
  EXPECT_EQ(token_exp_claim("a." + b64url(R"({"exp":-1})")), std::nullopt);
  EXPECT_EQ(token_exp_claim("a.+/+/"), std::nullopt);
  EXPECT_EQ(token_user_claim("v1." + b64url(R"({"user":"Ada"})") + ".s"), "Ada");
  EXPECT_EQ(token_user_claim("v2." + b64url(R"({"user":"Ada","exp":5})") + ".s"), std::nullopt);
  EXPECT_EQ(token_exp_claim("v2." + b64url(R"({"user":"Ada","exp":5})") + ".s"), 5U);

  std::uint64_t now = unix_now();
  AgentCredential c{"https://r", "h", "tok", 1, now, now + 31};
  EXPECT_TRUE(credential_matches(c, " https://r// ", "h", now));
  c.expires_at_unix = now + 30;
  EXPECT_FALSE(credential_matches(c, "https://r", "h", now));
  c.expires_at_unix.reset();
  EXPECT_FALSE(credential_matches(c, "https://r", "h2", now));
  c.agent_token = "  ";
  EXPECT_FALSE(credential_matches(c, "https://r", "h", now));

  auto fresh = new_agent_credential("https://r/", "h", b64url(R"({"exp":77})") + ".x", 4);
  EXPECT_EQ(fresh.base_url, "https://r");
  EXPECT_EQ(fresh.expires_at_unix, 77U);
  EXPECT_EQ(normalize_base_url("  https://r //"), "https://r ");
}
