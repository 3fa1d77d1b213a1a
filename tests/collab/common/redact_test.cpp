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

// One row per secret shape: the shape as its issuer publishes it goes; a near miss (too short, a
// word that begins alike) stays.
TEST(CollabRedact, EverySecretShape) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
  const std::string aws = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  const std::string b36 = "abcdefghijABCDEFGHIJ0123456789abcdef";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"gho_16C7e42F292c6912E7710c838347Ae178B4a", "***"},
      {"ghu_16C7e42F292c6912E7710c838347Ae178B4a x ghs_16C7e42F292c6912E7710c838347Ae178B4a", "*** x ***"},
      {"ghr_1B4a2e77838347a7E420ce178F2E7c6912E169246c34E1ccbF66C46812d16D5B1A9Dc86A1498", "***"},
      {"gho_abcdefg", "gho_abcdefg"},
      {"GITLAB_TOKEN glpat-xYz0123456789ABCDEFG", "GITLAB_TOKEN ***"},
      {"glpat-0123456789abcdefghi", "glpat-0123456789abcdefghi"},
      {"xoxb-123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx", "***"},
      {"xoxp-1234-5678-90ab and xoxa-2-abcdefghij", "*** and ***"},
      {"//registry.npmjs.org/:_authToken=npm_" + b36, "//registry.npmjs.org/:_authToken=***"},
      {"npm_config_cache=/tmp/npm npm_" + b36.substr(1), "npm_config_cache=/tmp/npm npm_" + b36.substr(1)},
      {"HF_TOKEN=hf_" + b36.substr(0, 34), "HF_TOKEN=***"},
      {"from hf_hub_download", "from hf_hub_download"},
      {"twine -p pypi-AgEIcHlwaS5vcmcCJGI4YmNhMDA5LTg", "twine -p ***"},
      {"DATABASE_URL=postgres://admin:S3cr3t!pw@db.internal:5432/app", "DATABASE_URL=postgres://admin:***@db.internal:5432/app"},
      {"git clone https://ann:ghp_x@github.example/o/r https://host:8080/a/b", "git clone https://ann:***@github.example/o/r https://host:8080/a/b"},
      {"curl -H \"Authorization: Bearer " + jwt + "\" api", "curl -H \"Authorization: Bearer ***\" api"},
      {"authorization: bearer 0123abcd-opaque.token~x/y+z==;", "authorization: bearer ***;"},
      {"the bearer instruments, a Bearer  of", "the bearer instruments, a Bearer  of"},
      {"id_token " + jwt + " end", "id_token *** end"},
      // A prefix inside a token's signature does not leave the token's rest behind.
      {"t=eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.xsk-abcdefghijkl", "t=***"},
      {"eyJhbGciOiJIUzI1NiJ9 alone", "eyJhbGciOiJIUzI1NiJ9 alone"},
      {"aws_secret_access_key = " + aws + "\n", "aws_secret_access_key = ***\n"},
      {"export AWS_SECRET_ACCESS_KEY=\"" + aws + "\"", "export AWS_SECRET_ACCESS_KEY=\"***\""},
      {"{\"SecretAccessKey\": \"" + aws + "\"}", "{\"SecretAccessKey\": \"***\"}"},
      {"aws_secret_access_key is read from the profile", "aws_secret_access_key is read from the profile"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets({}, c.in), c.out) << c.in;
  EXPECT_EQ(redacted_token_prefixes().size(), 15u);
}

// The credential files lose their values as environment files do, each in its own format.
TEST(CollabRedact, CredentialFilesLoseTheirValues) {
  struct Case {
    std::string name, in, out;
  };
  const std::vector<Case> cases = {
      {".npmrc", "registry=https://registry.example/\n//registry.example/:_authToken=abc123\n; note\n",
       "registry=***\n//registry.example/:_authToken=***\n; note\n"},
      {".pypirc", "[pypi]\r\n  username = __token__\r\n  password: pypi-AgEIcHlwaS5vcmc\r\n# end\r\n",
       "[pypi]\r\n  username = ***\r\n  password: ***\r\n# end\r\n"},
      {"credentials", "[default]\naws_access_key_id = X\naws_secret_access_key = short\n\n",
       "[default]\naws_access_key_id = ***\naws_secret_access_key = ***\n\n"},
      {"Credentials", "key = v", "key = ***"},
      {".netrc", "machine h login ann password hunter2\nmachine g\n  login bo\n  password\tpw2 account acct\n",
       "machine h login ann password ***\nmachine g\n  login bo\n  password\t*** account ***\n"},
      {"_NETRC", "default password x", "default password ***"},
      {"credentials.txt", "key = v", "key = v"},
      {".env", "A=1\nnot a setting: x\n", "A=***\nnot a setting: x\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_file_text({}, c.name, c.in), c.out) << c.name;
    EXPECT_EQ(hides_file_values(c.name), c.name != "credentials.txt") << c.name;
  }
}

}  // namespace
