// collab.json: reading, normalising and the exact written form, on real files.
#include "collab/owner/config.hpp"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "collab/support.hpp"

namespace {

using namespace veknative::collab;
using collabtest::ConfigRoot;

struct LoadCase {
  const char* name;
  std::string file;
  std::function<void(CollabConfig&)> expect;  // applied to the defaults; empty: a parse error
};

TEST(CollabConfig, LoadTableOfFiles) {
  const std::vector<LoadCase> cases = {
      {"empty object", "{}", [](CollabConfig&) {}},
      {"unknown keys at every level", R"({"x": [1, {"y": 2}], "lan": {"z": null}})", [](CollabConfig&) {}},
      {"lan with only port 0", R"({"lan": {"port": 0}})", [](CollabConfig&) {}},
      {"blank bind", R"({"lan": {"bind": "   "}})", [](CollabConfig&) {}},
      {"bind keeps its blanks", R"({"lan": {"bind": " 10.0.0.1 "}})", [](CollabConfig& c) { c.lan.bind = " 10.0.0.1 "; }},
      {"ttl low", R"({"defaults": {"ttlMinutes": 0}})", [](CollabConfig& c) { c.defaults.ttl_minutes = 5; }},
      {"ttl high", R"({"defaults": {"ttlMinutes": 100000}})", [](CollabConfig& c) { c.defaults.ttl_minutes = 1440; }},
      {"guests clamp", R"({"limits": {"maxGuests": 100}, "defaults": {"maxGuests": 50}})",
       [](CollabConfig& c) { c.limits.max_guests = 32; c.defaults.max_guests = 32; }},
      {"default guests 0", R"({"defaults": {"maxGuests": 0}})", [](CollabConfig& c) { c.defaults.max_guests = 1; }},
      {"queue 0", R"({"limits": {"maxQueue": 0, "maxQueuePerGuest": 5}})",
       [](CollabConfig& c) { c.limits.max_queue = 1; c.limits.max_queue_per_guest = 1; }},
      {"alphabet of 15", R"({"security": {"passcodeAlphabet": "ABCDEFGHIJKLMNO"}})", [](CollabConfig&) {}},
      {"alphabet of 16 with repeats", R"({"security": {"passcodeAlphabet": "AAAABBBBCCCCDDDD"}})",
       [](CollabConfig& c) { c.security.passcode_alphabet = "AAAABBBBCCCCDDDD"; }},
      // Passcodes are checked by their ASCII letters and digits: characters a check drops make an
      // alphabet that draws codes any guess (or a shorter one) passes.
      {"alphabet of 16 two-byte characters", R"({"security": {"passcodeAlphabet": "ابتثجحخدذرزسشصضط"}})", [](CollabConfig&) {}},
      {"alphabet with a hyphen and a space", R"({"security": {"passcodeAlphabet": "ABCDEFGHJKLMNP- Q"}})", [](CollabConfig&) {}},
      {"lower-case alphabet is kept", R"({"security": {"passcodeAlphabet": "abcdefghjkmnpqrs"}})",
       [](CollabConfig& c) { c.security.passcode_alphabet = "abcdefghjkmnpqrs"; }},
      {"passcode length low", R"({"security": {"passcodeLength": 4}})", [](CollabConfig& c) { c.security.passcode_length = 6; }},
      {"passcode length high", R"({"security": {"passcodeLength": 20}})", [](CollabConfig& c) { c.security.passcode_length = 12; }},
      {"write tier drops full access", R"({"defaults": {"tier": "write", "allowFullAccess": true}})",
       [](CollabConfig& c) { c.defaults.tier = Tier::Write; }},
      {"read tier keeps full access", R"({"defaults": {"tier": "read", "allowFullAccess": true}})",
       [](CollabConfig& c) { c.defaults.allow_full_access = true; }},
      {"webhook trimmed", R"({"notifications": {"webhookUrl": "  https://h.example/x  "}})",
       [](CollabConfig& c) { c.notifications.webhook_url = "https://h.example/x"; }},
      {"webhook ftp", R"({"notifications": {"webhookUrl": "ftp://h.example"}})", [](CollabConfig&) {}},
      {"webhook scheme in capitals", R"({"notifications": {"webhookUrl": "HTTPS://h.example"}})", [](CollabConfig&) {}},
      {"webhook empty", R"({"notifications": {"webhookUrl": ""}})", [](CollabConfig&) {}},
      {"webhook null", R"({"notifications": {"webhookUrl": null}})", [](CollabConfig&) {}},
      {"join base three slashes", R"({"remote": {"joinBase": "https://j.example///"}})",
       [](CollabConfig& c) { c.remote.join_base = "https://j.example"; }},
      {"join base slash", R"({"remote": {"joinBase": "/"}})", [](CollabConfig&) {}},
      {"join base bare scheme", R"({"remote": {"joinBase": "http://"}})", [](CollabConfig&) {}},
      {"join base blank before slash", R"({"remote": {"joinBase": "https://j.example /"}})",
       [](CollabConfig& c) { c.remote.join_base = "https://j.example "; }},
      {"format slack", R"({"notifications": {"format": "  SLACK "}})", [](CollabConfig& c) { c.notifications.format = "slack"; }},
      {"format other", R"({"notifications": {"format": "teams"}})", [](CollabConfig&) {}},
      {"attempts 0", R"({"notifications": {"maxAttempts": 0}})", [](CollabConfig& c) { c.notifications.max_attempts = 1; }},
      {"attempts 9", R"({"notifications": {"maxAttempts": 9}})", [](CollabConfig& c) { c.notifications.max_attempts = 5; }},
      {"secret trimmed", R"({"notifications": {"secret": " s3 "}})", [](CollabConfig& c) { c.notifications.secret = "s3"; }},
      {"audit bytes 0 kept", R"({"audit": {"maxBytes": 0}})", [](CollabConfig& c) { c.audit.max_bytes = 0; }},
      {"check command blank", R"({"merge": {"checkCommand": "  "}})", [](CollabConfig&) {}},
      {"a 300-character alphabet is kept", std::string(R"({"security": {"passcodeAlphabet": ")") + std::string(300, 'x') + "\"}}",
       [](CollabConfig& c) { c.security.passcode_alphabet = std::string(300, 'x'); }},
      // Parse errors.
      {"empty file", "", nullptr},
      {"white space only", " \n\t", nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{}", nullptr},
      {"key twice", R"({"enabled": true, "enabled": false})", nullptr},
      {"key twice in a section", R"({"lan": {"port": 1, "port": 2}})", nullptr},
      {"port 70000", R"({"lan": {"port": 70000}})", nullptr},
      {"port -1", R"({"lan": {"port": -1}})", nullptr},
      {"fraction", R"({"lan": {"port": 1.5}})", nullptr},
      {"tier Write", R"({"defaults": {"tier": "Write"}})", nullptr},
      {"precheck Strict", R"({"defaults": {"precheck": "Strict"}})", nullptr},
      {"null for a boolean", R"({"enabled": null})", nullptr},
      {"section not an object", R"({"lan": 3})", nullptr},
      {"text after the value", "{} x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRoot root;
    const auto path = root / "collab.json";
    collabtest::spit(path, c.file);
    auto got = load_collab_config_at(path);
    if (!c.expect) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, "parse " + path.string());
      ASSERT_EQ(got.error().causes.size(), 1u);
      EXPECT_FALSE(got.error().causes[0].starts_with("[json.exception")) << got.error().causes[0];
      EXPECT_EQ(collabtest::slurp(path), c.file) << "a load never rewrites the file";
      continue;
    }
    ASSERT_TRUE(got) << got.error().full_text();
    CollabConfig want = default_collab_config();
    c.expect(want);
    EXPECT_EQ(*got, want);
  }
}

TEST(CollabConfig, SectionErrorNamesTheRecord) {
  ConfigRoot root;
  collabtest::spit(root / "collab.json", R"({"lan": []})");
  auto got = load_collab_config_at(root / "collab.json");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().causes[0].find("struct LanConfig"), std::string::npos) << got.error().causes[0];
}

TEST(CollabConfig, MissingFileGivesDefaultsAndCreatesNothing) {
  ConfigRoot root;
  auto got = load_collab_config_at(root / "missing" / "collab.json");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, default_collab_config());
  EXPECT_FALSE(std::filesystem::exists(root / "missing"));
}

TEST(CollabConfig, SaveWritesTheExactPrettyFormOwnerOnly) {
  ConfigRoot root;
  const auto path = root / "collab.json";
  // An older file readable by others is replaced by one readable by its owner only.
  collabtest::spit(path, "{}");
  ::chmod(path.c_str(), 0644);
  // So is the configuration folder an older start left open to others (it holds the audit trail).
  ::chmod(path.parent_path().c_str(), 0755);
  CollabConfig c = default_collab_config();
  c.images.max_bytes = 10;
  c.notifications.secret = "hook-secret";
  ASSERT_TRUE(save_collab_config_at(path, c));
  EXPECT_EQ(c.images.max_bytes, 10u) << "the caller's value is not normalised";
  const std::string text = collabtest::slurp(path);
  EXPECT_EQ(text.rfind("{\n  \"enabled\": true,\n  \"lan\": {\n    \"enabled\": true,\n    \"port\": 17882,\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"joinBase\": null"), std::string::npos);
  EXPECT_NE(text.find("\"checkCommand\": null"), std::string::npos);
  EXPECT_NE(text.find("\"webhookUrl\": null"), std::string::npos);
  EXPECT_NE(text.find("\"maxBytes\": 32768,"), std::string::npos);
  EXPECT_NE(text.find("  },\n  \"remote\": {"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  EXPECT_TRUE(text.ends_with("    \"enabled\": false\n  }\n}"));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The saved file loads back to the normalised value.
  auto back = load_collab_config_at(path);
  ASSERT_TRUE(back);
  CollabConfig want = c;
  normalize_collab_config(want);
  EXPECT_EQ(*back, want);
}

TEST(CollabConfig, WebhookFormatNames) {
  EXPECT_EQ(normalize_webhook_format(" Slack "), "slack");
  EXPECT_EQ(normalize_webhook_format("FEISHU"), "feishu");
  EXPECT_EQ(normalize_webhook_format(""), "generic");
  EXPECT_EQ(normalize_webhook_format("discord"), "generic");
}

}  // namespace
