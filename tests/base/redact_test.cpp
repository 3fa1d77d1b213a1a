#include "base/log.hpp"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

using veknative::base::redact_secrets;

namespace {

TEST(Redaction, TableOfSecrets) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3080/?token=abc123", "http://127.0.0.1:3080/?token=<redacted>"},
      {"connect http://h/api?x=1&access_token=zz&y=2 failed", "connect http://h/api?x=1&access_token=<redacted>&y=2 failed"},
      {"https://user:hunter2@host/path", "https://user:<redacted>@host/path"},
      {"wss://h/link?apiKey=k#frag", "wss://h/link?apiKey=<redacted>#frag"},
      {"http://h/?page=2", "http://h/?page=2"},
      {"no url here", "no url here"},
      {"?&Session_ID=s1;sig=x y&sig=2", "?&Session_ID=<redacted> y&sig=<redacted>"},  // ";" stays in a value
      {"#auth=q\"rest", "#auth=<redacted>\"rest"},
      {"a=b?monkey=1", "a=b?monkey=<redacted>"},  // a word inside a name counts
      {"https://u:p@h https://v:w@i", "https://u:<redacted>@h https://v:<redacted>@i"},
      {"9http://u:p@h", "9http://u:<redacted>@h"},
      {"http://u@h?x=1", "http://u@h?x=1"},
      {"http://a:b:c@h", "http://a:<redacted>@h"},
      {"ftp://u:p/@h", "ftp://u:p/@h"},
      {"?token", "?token"},
      {"?token=", "?token=<redacted>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.in), c.out) << c.in;
}

// The scanner gives what the pattern-based redaction of earlier builds gave, on texts short
// enough for that one to handle.
TEST(Redaction, SameResultsAsThePatterns) {
  static const std::regex query(
      R"(([?&;#](?:[A-Za-z0-9_.\-]*(?:token|key|password|passwd|secret|passcode|signature|sig|auth|credential|session)[A-Za-z0-9_.\-]*)=)[^&#\s"'<>]*)",
      std::regex::icase);
  static const std::regex user_info(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/@\s:"'<>]*:)[^/@\s"'<>]*@)");
  const std::string pieces[] = {"http", "://", ":", "@", "/", "?", "&", ";", "#", "=", "token", "Key", "sig",
                                "x",    "9",   " ", "\"", "<", ">", "-", ".", "+", "u", "pw", "\n", "AUTH"};
  std::mt19937 rng(20261228);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), count(0, 14);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
    std::string expected = std::regex_replace(text, user_info, "$1<redacted>@");
    expected = std::regex_replace(expected, query, "$1<redacted>");
    ASSERT_EQ(redact_secrets(text), expected) << text;
  }
}

TEST(Redaction, MegabyteUrlsWithoutACrash) {
  const std::string tail(1 << 20, 'a');
  const std::string cases[] = {
      "https://relay.example/v1/hosts/" + tail + "?token=t",
      "https://u:" + tail + "@h/?x=1",
      "?" + tail + "token=" + tail,
      std::string(1 << 20, ':') + "//",
      [] {
        std::string s;
        while (s.size() < (1u << 20)) s += "a://b:";
        return s;
      }(),
  };
  for (const auto& in : cases) EXPECT_FALSE(redact_secrets(in).empty());
  EXPECT_EQ(redact_secrets(cases[0]).substr(cases[0].size() - 2), "=<redacted>");
  EXPECT_EQ(redact_secrets(cases[1]), "https://u:<redacted>@h/?x=1");
}

}  // namespace
