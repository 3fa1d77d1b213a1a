// Redaction of text shown to guests.
#include "collab/common/redact.hpp"

#include <gtest/gtest.h>

namespace {

using namespace veknative::collab;

TEST(CollabRedact, Labels) {
  EXPECT_EQ(redaction_labels("/home/ann/proj/", "/home/ann"),
            (std::vector<PathLabel>{{"/home/ann/proj", "项目"}, {"/home/ann", "~"}}));
  EXPECT_EQ(redaction_labels("/home/ann/proj", "/"), (std::vector<PathLabel>{{"/home/ann/proj", "项目"}}));
  EXPECT_TRUE(redaction_labels("", "\\").empty());
}

TEST(CollabRedact, TableOfTexts) {
  const auto labels = redaction_labels("/home/ann/proj", "/home/ann");
  const std::string key = "-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA\n/abc/def/ghi\n-----END RSA PRIVATE KEY-----";
  const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"nothing to see here", "nothing to see here"},
      {"open /home/ann/proj/src/main.cpp now", "open 项目/src/main.cpp now"},
      {"see /home/ann/notes/today.md", "see ~/notes/today.md"},
      {"cat /etc/ssl", "cat /etc/ssl"},
      {"cat /usr/local/share/doc/x.txt", "cat …/doc/x.txt"},
      {"(C:\\Users\\bob\\a\\b\\c\\d.txt)", "(…/c/d.txt)"},
      {"at C:\\tmp", "at C:/tmp"},
      {"https://example.com/a/b/c/d", "https://example.com/a/b/c/d"},
      {"src/app/core/x.cpp", "src/app/core/x.cpp"},
      {"key sk-abcdefg end", "key sk-abcdefg end"},
      {"key sk-abcdefgh end", "key *** end"},
      {"mysk-proj_12345678x", "my***"},
      {"ghp_0123456789abcdef and github_pat_11ABCDEFG_xyz and AKIAIOSFODNN7EXAMPLE", "*** and *** and ***"},
      {"a " + key + " b " + key, "a *** PRIVATE KEY *** b *** PRIVATE KEY ***"},
      {cert + "\n" + key, cert + "\n*** PRIVATE KEY ***"},
      {"head -----BEGIN PRIVATE KEY-----\nMIIE never closed", "head *** PRIVATE KEY ***"},
      // A token run that reaches into the key's opening line must not leave the key's body behind.
      {"sk-abcdefg-----BEGIN EC PRIVATE KEY-----\nbody\n-----END EC PRIVATE KEY-----", "sk-abcdefg*** PRIVATE KEY ***"},
      // A hidden token that took a closing line's hyphens leaves an opening line behind: it goes too.
      {"-----BEGIN CERTgithub_pat_IFI-----END RSA PRIVATE KEY-----\nbody", "*** PRIVATE KEY ***"},
      {"//double and / alone", "//double and / alone"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(labels, c.in), c.out) << c.in;
}

}  // namespace
