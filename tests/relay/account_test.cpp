// The relay account API: the reply readers on hostile and odd replies, the error texts, and the
// four requests against the scripted fake relay (bodies, headers, paths), with the session file
// written after a sign-in.
#include <gtest/gtest.h>

#include "relay/account.hpp"
#include "relay/records.hpp"
#include "support.hpp"

using namespace veknative::relay;
namespace base = veknative::base;
using namespace vektest;
using K = AccountError::Kind;

namespace {

const std::string kPngHead("\x89PNG\r\n\x1a\n", 8);

std::string b64(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int k = 3; k >= 0; --k) out.push_back(a[(n >> (6 * k)) & 63]);
  }
  if (i + 1 == in.size()) {
    unsigned n = (unsigned char)in[i] << 16;
    out += {a[n >> 18], a[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], '='};
  }
  return out;
}

std::string captcha_body(const std::string& image) {
  return json{{"data", {{"captchaId", "c1"}, {"image", image}}}}.dump();
}

}  // namespace

TEST(AccountReplies, LoginReplyFindsTheTokenWhereverTheRelayPutsIt) {
  struct Case {
    std::string body;
    std::optional<std::string> token;  // none: the error text below
    std::string error;
    std::optional<std::uint64_t> expires_in;
  };
  const std::vector<Case> cases = {
      {R"({"data":{"token":"t1","expiresIn":"3600"}})", "t1", "", 3600},
      {R"({"data":{"user":{}},"accessToken":"t2","expires_in":60})", "t2", "", 60},
      {R"({"token":"  ","access_token":"t3"})", "t3", "", std::nullopt},
      {R"({"token":12345,"expiresIn":-5})", "12345", "", std::nullopt},
      {R"({"token":"t4","expiresIn":1.5})", "t4", "", std::nullopt},
      {R"({"token":"t5","expiresIn":"1e3"})", "t5", "", std::nullopt},
      {"not json", std::nullopt, "auth: empty response", std::nullopt},
      {"", std::nullopt, "auth: empty response", std::nullopt},
      {R"({"data":{"username":"ada"}})", std::nullopt, "auth: response has no token", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = parse_login_reply(200, c.body);
    if (c.token) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->token, *c.token);
      EXPECT_EQ(r->expires_in, c.expires_in);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), AccountError::of(K::UnexpectedResponse, c.error));
    }
  }
  auto named = parse_login_reply(201, R"({"data":{"token":"t","user":{"username":"ada"}}})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->username, "ada");
}

TEST(AccountReplies, CaptchaImagesAreDecodedOnlyWhenTheyAreRealPngs) {
  const std::string png = kPngHead + std::string("rest-of-png");
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
  struct Case {
    std::string image;
    std::string error;  // empty: decodes to `png`
  };
  const std::vector<Case> cases = {
      {"data:image/png;base64, " + b64(png), ""},
      {"data:image/png;base64" + b64(png), ""},
      {b64(png), ""},
      {b64(jpeg), "captcha image is not a PNG"},
      {b64("\x89PNG"), "captcha image is not a PNG"},
      {"data:image/png;base64,@@@@", "captcha image decode: "},
      {b64(png).substr(1), "captcha image decode: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    auto r = parse_captcha_reply(200, captcha_body(c.image));
    if (c.error.empty()) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->png, png);
      EXPECT_EQ(r->captcha_id, "c1");
      EXPECT_EQ(r->expires_in, 120U);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, K::UnexpectedResponse);
      EXPECT_TRUE(r.error().text.starts_with(c.error)) << r.error().text;
    }
  }
  // A numeric id is its decimal text; a megabyte picture decodes whole.
  std::string big = kPngHead + std::string(1 << 20, 'x');
  auto r = parse_captcha_reply(200, json{{"id", 77}, {"png", b64(big)}, {"expires_in", "30"}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->captcha_id, "77");
  EXPECT_EQ(r->png.size(), big.size());
  EXPECT_EQ(r->expires_in, 30U);

  EXPECT_EQ(parse_captcha_reply(404, "<html>").error(), AccountError::of(K::CaptchaDisabled));
  EXPECT_EQ(parse_captcha_reply(200, "").error(), AccountError::of(K::UnexpectedResponse, "captcha: empty response"));
  EXPECT_EQ(parse_captcha_reply(200, R"({"image":"x"})").error().text, "captcha: response has no captchaId");
  EXPECT_EQ(parse_captcha_reply(200, R"({"id":"x","image":5})").error().text, "captcha image decode: invalid padding");
}

TEST(AccountReplies, EmailCodeReceiptsMaskTheAddressAndTakeDefaults) {
  auto r = parse_email_code_reply(200, R"({"data":{"email":" alice@example.com "}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (EmailCodeReceipt{"a****@example.com", 600, 60}));
  auto r2 = parse_email_code_reply(200, R"({"maskedEmail":"a***@x.io","ttl":"90","retryAfter":5})");
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, (EmailCodeReceipt{"a***@x.io", 90, 5}));
  EXPECT_EQ(parse_email_code_reply(404, "").error(), AccountError::of(K::EmailCodeDisabled));
  EXPECT_EQ(parse_email_code_reply(200, "{}").error().text, "email-code: response has no maskedEmail");

  struct Mask {
    std::string in, out;
  };
  for (const auto& m : std::vector<Mask>{{"b@x.io", "*@x.io"},
                                         {"@x.io", "@x.io"},
                                         {"no-at-sign", "no-at-sign"},
                                         {"zoë@a@b", "z**@a@b"},
                                         {"a***@x.io", "a***@x.io"}})
    EXPECT_EQ(mask_email(m.in), m.out) << m.in;
}

TEST(AccountReplies, ErrorsFollowTheCodeFirstAndTheStatusSecond) {
  struct Case {
    std::uint16_t status;
    std::string body;
    AccountError expected;
  };
  auto http = [](std::uint16_t s, std::string m) {
    AccountError e = AccountError::of(K::Http, std::move(m));
    e.status = s;
    return e;
  };
  auto limited = [](std::optional<std::uint64_t> after) {
    AccountError e = AccountError::of(K::EmailCodeRateLimited);
    e.retry_after = after;
    return e;
  };
  const std::string long_body(1000, 'z');
  const std::vector<Case> cases = {
      {409, R"({"error":{"code":"invite_used"}})", AccountError::of(K::InviteUsed)},
      {409, R"({"code":"other"})", AccountError::of(K::Conflict)},
      {400, R"({"code":"registration_disabled"})", AccountError::of(K::InvalidCredentials)},
      {403, R"({"code":"registration_disabled"})", AccountError::of(K::RegistrationDisabled)},
      {400, R"({"data":{"code":"invalid_password"}})", AccountError::of(K::InvalidPassword)},
      {400, R"({"code":"INVITE_USED"})", AccountError::of(K::InvalidCredentials)},
      {429, R"({"code":"email_code_rate_limited","retryAfter":30})", limited(30)},
      {429, R"({"code":"email_code_rate_limited","data":{"retry_after":" 30 "}})", limited(30)},
      {429, R"({"code":"email_code_rate_limited"})", limited(std::nullopt)},
      {429, "slow down", AccountError::of(K::RateLimited)},
      {403, "  Not for you.  ", AccountError::of(K::Forbidden, "Not for you.")},
      {403, R"({"error":"  banned "})", AccountError::of(K::Forbidden, "banned")},
      {500, long_body, http(500, std::string(160, 'z'))},
      {404, "", http(404, "")},
      {503, "{}", AccountError::of(K::ServiceUnavailable)},
      {401, R"({"code":"captcha_expired"})", AccountError::of(K::CaptchaExpired)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    EXPECT_EQ(read_account_error(c.status, c.body), c.expected);
    // The login reader hands refused replies to the same rules.
    auto login = parse_login_reply(c.status, c.body);
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error(), c.expected);
  }
}

TEST(AccountReplies, AccountUrlTrimsTheBase) {
  EXPECT_EQ(account_url(" https://r.example/// ", "/p/x"), "https://r.example/p/x");
}

class AccountApi : public ::testing::Test {
 protected:
  TempDir dir_;
  FakeRelay relay_;
  std::string base() const { return relay_.base_url() + "///"; }
};

TEST_F(AccountApi, TheFourRequestsSendWhatTheFormHolds) {
  auto challenge = request_captcha(base());
  ASSERT_TRUE(challenge) << challenge.error().text;
  EXPECT_TRUE(challenge->png.starts_with(kPngHead));
  EXPECT_EQ(challenge->captcha_id, "cap-1");

  auto wrong = sign_in_account(base(), "ada", "secret1", CaptchaAnswer{"cap-1", "nope"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, K::CaptchaInvalid);
  auto signed_in = sign_in_account(base(), "ada", " secret1", CaptchaAnswer{"cap-1", "vek42"});
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->username, "ada");

  auto receipt = request_email_code(base(), "  alice@example.com ");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->masked_email, "a****@example.com");
  auto reg = register_account(base(), "alice@example.com", "pass word", std::string(" INV-1234 "), std::string(" 12ab "));
  ASSERT_TRUE(reg);

  auto all = relay_.requests();
  ASSERT_EQ(all.size(), 5U);
  EXPECT_EQ(all[0]["method"], "GET");
  EXPECT_EQ(all[0]["path"], "/p/vek_relay_plugin/api/auth/captcha");
  EXPECT_EQ(all[0]["headers"]["User-Agent"], "VEKNative/0.2.51");
  EXPECT_EQ(all[2]["path"], "/p/vek_relay_plugin/api/auth/login");
  EXPECT_EQ(all[2]["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(all[2]["body"], R"({"captchaCode":"vek42","captchaId":"cap-1","password":" secret1","username":"ada"})");
  EXPECT_EQ(all[3]["body"], R"({"email":"alice@example.com","purpose":"register"})");
  EXPECT_EQ(all[4]["path"], "/p/vek_relay_plugin/api/auth/register");
  EXPECT_EQ(all[4]["body"],
            R"({"emailCode":"12ab","inviteCode":"INV-1234","password":"pass word","username":"alice@example.com"})");
  for (const auto& r : all) EXPECT_FALSE(r["headers"].contains("Authorization"));

  // Blank optional codes are left out; no captcha means no captcha keys.
  ASSERT_TRUE(register_account(base(), "b@x.io", "pw1234", std::string("  "), std::nullopt));
  ASSERT_TRUE(sign_in_account(base(), "bob", "pw1234", std::nullopt));
  all = relay_.requests();
  EXPECT_EQ(all[5]["body"], R"({"password":"pw1234","username":"b@x.io"})");
  EXPECT_EQ(all[6]["body"], R"({"password":"pw1234","username":"bob"})");
}

TEST_F(AccountApi, RefusalsAndBrokenRepliesBecomeAccountErrors) {
  relay_.script({{"routes",
                  {{"captcha", {{{"status", 404}, {"body", "gone"}}}},
                   {"email-code", {{{"status", 429}, {"json", {{"code", "email_code_rate_limited"}, {"retryAfter", "30"}}}}}},
                   {"account-register", {{{"status", 200}, {"body", "<html>ok</html>"}}}},
                   {"account-login", {{{"status", 404}, {"body", "no login here"}}}}}}});
  EXPECT_EQ(request_captcha(base()).error(), AccountError::of(K::CaptchaDisabled));
  auto code = request_email_code(base(), "a@b.co");
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().kind, K::EmailCodeRateLimited);
  EXPECT_EQ(code.error().retry_after, std::optional<std::uint64_t>(30));
  EXPECT_EQ(register_account(base(), "a@b.co", "pw1234", std::nullopt, std::nullopt).error(),
            AccountError::of(K::UnexpectedResponse, "auth: empty response"));
  auto login = sign_in_account(base(), "ada", "pw1234", std::nullopt);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().kind, K::Http);
  EXPECT_EQ(login.error().status, 404);
  EXPECT_EQ(login.error().text, "no login here");

  // Nothing listens: Network with the transport's text.
  PortListener closed;
  closed.close();
  auto net = request_captcha("http://" + closed.authority());
  ASSERT_FALSE(net);
  EXPECT_EQ(net.error().kind, K::Network);
  EXPECT_FALSE(net.error().text.empty());
}

TEST_F(AccountApi, ASignInIsStoredAsTheSessionFile) {
  fs::path p = dir_.path / "cfg" / "veknative" / "relay.json";
  const std::string token = token_with("acct.", {{"exp", 4102444800}});
  ASSERT_TRUE(save_relay_session(p, " https://r.example// ", AuthReply{token, std::string(" Ada "), 5}, "typed"));
  auto back = read_relay_session(p);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->base_url, "https://r.example");
  EXPECT_EQ((*back)->username, "Ada");
  EXPECT_EQ((*back)->expires_at_unix, 4102444800U);
  EXPECT_EQ(mode_of(p), 0600U);

  ASSERT_TRUE(save_relay_session(p, "https://r.example", AuthReply{"opaque", std::nullopt, std::nullopt}, " bob "));
  EXPECT_EQ((*read_relay_session(p))->username, "bob");
  EXPECT_EQ((*read_relay_session(p))->expires_at_unix, std::nullopt);

  // A folder that cannot be made (a file stands in its place): SaveFailed, saying why.
  fs::path blocked = dir_.path / "blocked";
  write_file(blocked, "a file");
  auto failed = save_relay_session(blocked / "relay.json", "https://r.example", AuthReply{"t", std::nullopt, std::nullopt}, "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, K::SaveFailed);
  EXPECT_FALSE(failed.error().text.empty());
}
