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
  EXPECT_EQ(redacted_token_prefixes().size(), 36u);
}

// The shapes guests still found verbatim, one row each, as their issuers publish them. The values
// are made up; each literal prefix is written in two pieces, so that no scanner of pushed code
// takes a row for a live credential.
TEST(CollabRedact, MoreSecretShapes) {
  const std::string pgp = "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF0aBcDeFgHi\n=x1Yz\n-----END PGP PRIVATE KEY BLOCK-----";
  const std::string ssh2 = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nComment: \"ann\"\nP2/56wAAAi8AAAA\n---- END SSH2 ENCRYPTED PRIVATE KEY ----";
  const std::string ppk = "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: ann\nPublic-Lines: 1\nAAAAC3NzaC1lZDI1\n"
                          "Private-Lines: 2\nAAAAIGSeFAKEFAKE\nAAAAIGSeFAKEFAKE\nPrivate-MAC: 7a3c\n";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"charge with sk_" "live_4eC39HqLyjWDarjtT1zdp7dc now", "charge with *** now"},
      {"rk_" "live_51HxYzAbCdEfGhIjKlMnOpQr", "***"},
      {"sk_" "live_short", "sk_" "live_short"},
      {"https://maps.example/api?key=AI" "zaSyD-1234567890abcdefghijklmnopqrstu&q=x", "https://maps.example/api?key=***&q=x"},
      {"SENDGRID_API_KEY=S" "G.aBcDeFgHiJkLmNoPqRsTuV.aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789-_aBcDe", "SENDGRID_API_KEY=***"},
      {"SG. Lee", "SG. Lee"},
      {"post to https://hooks.slack.com/" "services/T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX ok",
       "post to https://hooks.slack.com/services/*** ok"},
      {"https://discord.com/api/" "webhooks/123456789012345678/AbCdEf-GhIjKl_MnOpQrStUvWxYz0123456789",
       "https://discord.com/api/webhooks/***"},
      {"AS" "IAQWERTYUIOP234567 and ASIAN FOOD", "*** and ASIAN FOOD"},
      {"{\"user\": \"ann\", \"password\": \"hun\\\"ter2\", \"api_token\": \"t0k3n\", \"max_tokens\": 5}",
       "{\"user\": \"ann\", \"password\": \"***\", \"api_token\": \"***\", \"max_tokens\": 5}"},
      {"db:\n  host: h\n  password: s3cr3t pass\n  - token: abc\n  secret: true\n",
       "db:\n  host: h\n  password: ***\n  - token: ***\n  secret: true\n"},
      {"[db]\npassword = hunter2\r\nuser = ann\n", "[db]\npassword = ***\r\nuser = ann\n"},
      {"db_password = \"hunter2\"\nregion = \"eu\"\n", "db_password = \"***\"\nregion = \"eu\"\n"},
      {"export DB_PASSWORD=hunter2", "export DB_PASSWORD=***"},
      {"{\"auths\": {\"registry.example\": {\"auth\": \"YW5uOmh1bnRlcjI=\"}}}",
       "{\"auths\": {\"registry.example\": {\"auth\": \"***\"}}}"},
      {"users:\n- name: ann\n  user:\n    token: abc.def-ghi\n    client-key-data: LS0tLS1CRUdJTg==\n",
       "users:\n- name: ann\n  user:\n    token: ***\n    client-key-data: ***\n"},
      {"a " + pgp + " b", "a *** PRIVATE KEY *** b"},
      {ssh2, "*** PRIVATE KEY ***"},
      {ppk, "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: ann\nPublic-Lines: 1\nAAAAC3NzaC1lZDI1\n"
            "Private-Lines: 2\n*** PRIVATE KEY ***\nPrivate-MAC: 7a3c\n"},
      {"DefaultEndpointsProtocol=https;AccountName=ann;Account" "Key=Zm9vYmFyYmF6cXV4cXV1eGZvb2Jhcg==;EndpointSuffix=core.windows.net",
       "DefaultEndpointsProtocol=https;AccountName=ann;AccountKey=***;EndpointSuffix=core.windows.net"},
      {"Endpoint=sb://ns.example/;SharedAccessKeyName=Root;SharedAccess" "Key=abc123XYZ=", "Endpoint=sb://ns.example/;SharedAccessKeyName=Root;SharedAccessKey=***"},
      {"Authorization: Basic YW5uOmh1bnRlcjI=\r\n", "Authorization: Basic ***\r\n"},
      {"authorization: AWS4-HMAC-SHA256 Credential=X/20240101, Signature=fe5f80f7", "authorization: AWS4-HMAC-SHA256 ***"},
      {"-H 'Authorization: token 0123456789abcdef' x", "-H 'Authorization: token ***' x"},
      {"the Authorization header", "the Authorization header"},
      {"curl -H \"PRIVATE-TOKEN: 9koXpg98eAheJpvBs5tK\" https://gitlab.example/api/v4/projects",
       "curl -H \"PRIVATE-TOKEN: ***\" https://gitlab.example/api/v4/projects"},
      {"GET https://api.example/v1/me?access_token=EAAGm0PX4ZCpsBA&fields=id", "GET https://api.example/v1/me?access_token=***&fields=id"},
      {"https://app.example/cb#id_token=abc.def&state=1", "https://app.example/cb#id_token=***&state=1"},
      {"https://shop.example/?page=2&sort=asc", "https://shop.example/?page=2&sort=asc"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets({}, c.in), c.out) << c.in;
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
      {".pgpass", "# host:port:db:user:password\ndb.internal:5432:app:ann:hunter2\nlocalhost:*:*:bo:pa\\:ss\n",
       "# host:port:db:user:password\ndb.internal:5432:app:ann:***\nlocalhost:*:*:bo:***\n"},
      {"secrets.yaml", "db:\n  host: h\nregion: eu\n", "db:\n  host: ***\nregion: ***\n"},
      {"Secrets.json", "{\n  \"region\": \"eu\"\n}\n", "{\n  \"region\": ***\n}\n"},
      {"prod.tfvars", "db_host = \"h\"\nregion = \"eu-west-1\"\n", "db_host = ***\nregion = ***\n"},
      {"x.auto.tfvars.json", "{\"region\": \"eu\"}", "{\"region\": ***"},
      {"env.sh", "export API_HOST=api.example\n# a comment\n", "export API_HOST=***\n# a comment\n"},
      {".env", "A=1\nnot a setting: x\n", "A=***\nnot a setting: x\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_file_text({}, c.name, c.in), c.out) << c.name;
    EXPECT_EQ(hides_file_values(c.name), c.name != "credentials.txt") << c.name;
  }
}

// The shapes guests still saw: each issuer's token, the passwords written inline, the settings
// named for keys, and the values the program knows; then the near misses that look alike and stay.
// (Made-up values, the literal prefixes in two pieces, as above.)
TEST(CollabRedact, IssuersInlinePasswordsKeySettingsAndKnownValues) {
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  RedactionRules rules;
  rules.know("host-launch-token-4f2a9c");   // the Host's token
  rules.know("LnK7tokQ2pX9");               // a link token
  rules.know("K7M2QX9P");                   // the room's passcode
  rules.know("abc");                         // too short to be hidden wherever it stands
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> hidden = {
      {"Authorization uses ya" "29.a0AfH6SMBxYzAbCdEfGhIjKlMnOpQr-stuv_wx here", "Authorization uses *** here"},
      {"Server=db;User Id=sa;Pass" "word=Hunter2Secret;Encrypt=true", "Server=db;User Id=sa;Password=***;Encrypt=true"},
      {"\"Host=h; Database=d; pass" "word=s3cr3t\"", "\"Host=h; Database=d; password=***\""},
      {"twilio SK" + hex32 + " end", "twilio *** end"},
      {"mailgun key-" + hex32, "mailgun ***"},
      {"bot 123456789:" "AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw go", "bot *** go"},
      {"DO dop_v1_" + hex32 + hex32, "DO ***"},
      {"doo_v1_" + hex32 + hex32, "***"},
      {"shopify shpat_" + hex32, "shopify ***"},
      {"shpss_" + hex32, "***"},
      {"https://acct.blob.core.windows.net/c/b.txt?sv=2022-11-02&ss=b&sig=AbCd%2BEf123%3D&se=2030",
       "https://acct.blob.core.windows.net/c/b.txt?sv=2022-11-02&ss=b&sig=***&se=2030"},
      {"mysql --user=root --pass" "word=S3cretPass db", "mysql --user=root --password=*** db"},
      {"SECRET_KEY=django-insecure-0x9f8e7d6c", "SECRET_KEY=***"},
      {"SECRET_KEY = 'q8w7e6r5t4y3'", "SECRET_KEY = '***'"},
      {"api_key: abcdef123456", "api_key: ***"},
      {"{\"apiKey\": \"AbC123dEf456\"}", "{\"apiKey\": \"***\"}"},
      {"  apiKey: 'ZyX987wvU654',", "  apiKey: '***',"},
      {"STRIPE_KEY=sk_" "test_4eC39HqLyjWDarjtT1zdp7dc", "STRIPE_KEY=***"},
      {"access_key = \"Xy7Qz9Lm2Np4\"", "access_key = \"***\""},
      {"export API_KEY=9f8e7d6c5b4a", "export API_KEY=***"},
      {"x-api-key: 0a1b2c3d4e5f", "x-api-key: ***"},
      {"signing_key: 7Hq2Lm9Zx4Vb8Nc1", "signing_key: ***"},
      {"the token is host-launch-token-4f2a9c", "the token is ***"},
      {"open https://relay.example/c/room1?t=LnK7tokQ2pX9 now", "open https://relay.example/c/room1?t=*** now"},
      {"passcode K7M2QX9P", "passcode ***"},
      {"curl -s --pass" "word=p4ss 'x'", "curl -s --password=*** 'x'"},
  };
  const std::vector<std::string> shown = {
      "sort_key: created_at",
      "primary_key = True",
      "a key-value store",
      "meet at 12:30:45 on port 8080:443",
      "login(user, password=password)",
      "cache_key = \"user:42\"",
      "tokens begin ya29. and SK and key- and shpat_ and dop_v1_",
      "monkey: banana",
      "\"foreign_key\": \"user_id\"",
      "SKIPPED_TESTS_IN_THE_SUITE_COUNT=3 abc",
  };
  ASSERT_EQ(hidden.size(), 26u);
  for (const auto& c : hidden) EXPECT_EQ(redact_for_guests(rules, c.in), c.out) << c.in;
  for (const auto& text : shown) EXPECT_EQ(redact_for_guests(rules, text), text);
  // The known values go with redaction off too; the shapes stay then, as the owner asked.
  RedactionRules off = rules;
  off.on = false;
  EXPECT_EQ(redact_for_guests(off, "host-launch-token-4f2a9c and api_key: abcdef123456"), "*** and api_key: abcdef123456");
}

// A reply redacted as it grows, fed a few bytes at a time (every split of a secret between two
// calls among them), gives at each call what redacting its whole text gives; the lines it keeps
// redacted stop before anything that could begin a private key.
TEST(CollabRedact, AGrowingTextRedactsAsItsWholeTextDoes) {
  RedactionRules rules(redaction_labels("/home/ann/proj", "/home/ann"));
  rules.know("host-launch-token-4f2a9c");
  rules.know("K7M2QX9P");
  RedactionRules line_end_known = rules;
  line_end_known.know("first half\nsecond half");
  const std::string key = "-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA\n/abc/def/ghi\n-----END RSA PRIVATE KEY-----";
  const std::string plain =
      "open /home/ann/proj/src/main.cpp and /usr/local/share/doc/x.txt\n"
      "the key sk-abcdefghijkl here, ghp_0123456789abcdef\n"
      "Authorization: Bearer abc.def-ghi~jk123\n"
      "  \"password\": \"hunter22\",\n"
      "SECRET_KEY=django-insecure-0x9f8e7d6c\r\n"
      "fetch https://ann:pw@host.example/x?token=abc123&x=1\n"
      "bot 123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw go\n"
      "the token is host-launch-token-4f2a9c and the passcode K7M2QX9P\n"
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.SflKxwRJSMeKKF2QT4fw\n"
      "last line without its end sk-abcdefgh";
  struct Case {
    const char* name;
    const RedactionRules& rules;
    std::string text;
    std::size_t kept;  // what is kept once the whole text came
  };
  const std::string before_key = "before\nsk-abcdefghij\n";
  const std::vector<Case> cases = {
      {"lines", rules, plain, plain.rfind('\n') + 1},
      {"a key between lines", rules, before_key + key + "\nafter sk-abcdefghij\nmore\n", before_key.size()},
      {"a key never closed", rules, "a\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\nmore lines\n", 2},
      {"a key closed by another's end", rules, "-----BEGIN RSA PRIVATE KEY-----\nx\n-----END EC PRIVATE KEY-----\nhidden\n", 0},
      {"an SSH2 key", rules, "ok\n---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nAAAA\n---- END SSH2 ENCRYPTED PRIVATE KEY ----\nx\n", 3},
      {"a PuTTY key", rules, "PuTTY-User-Key-File-3: ssh-ed25519\nPrivate-Lines: 2\nAAAA\nBBBB\nPrivate-MAC: ab\n", 35},
      {"an opening line a hidden token makes", rules, "x\n-----BEGIN CERTgithub_pat_IFI-----END RSA PRIVATE KEY-----\nbody\nmore\n", 2},
      {"a known secret that holds a line end", line_end_known, "a first half\nsecond half b\nmore\n", 0},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {1, 4, 23, 1000}) {
      GrowingRedaction growing(c.rules);
      for (std::size_t n = step;; n += step) {
        const std::string_view text = std::string_view(c.text).substr(0, n);
        ASSERT_EQ(growing.redact(text), redact_for_guests(c.rules, text)) << c.name << ", " << step << " bytes a call, at " << n;
        if (n >= c.text.size()) break;
      }
      EXPECT_EQ(growing.kept(), c.kept) << c.name;
    }
  }
  // Another reply (the start kept is not its start) starts again.
  GrowingRedaction growing(rules);
  growing.redact(plain);
  EXPECT_EQ(growing.redact("sk-abcdefghijkl\nnew"), "***\nnew");
  EXPECT_EQ(growing.kept(), 16u);
}

}  // namespace
