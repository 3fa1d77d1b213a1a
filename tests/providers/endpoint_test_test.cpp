// The endpoint test: protocols from package names, URLs, bodies and headers as the provider sees
// them, and every outcome as a code with its values, the key never shown.
#include <gtest/gtest.h>

#include <tuple>

#include <nlohmann/json.hpp>

#include "endpoints_fake.hpp"
#include "providers/endpoint_test.hpp"
#include "net/http_client.hpp"

namespace veknative::providers {
namespace {

using P = ProbeProtocol;
using nlohmann::json;

TEST(ProbeRules, ProtocolsUrlsBodiesAndSnippets) {
  const std::vector<std::pair<std::optional<std::string>, std::vector<P>>> npm = {
      {std::nullopt, {}},
      {" @ai-sdk/anthropic ", {P::messages}},
      {"@x/anthropic/openai", {P::messages}},
      {"@ai-sdk/openai-responses", {P::responses}},
      {"@ai-sdk/openai-compatible", {P::chat_completions}},
      {"@ai-sdk/openai", {P::chat_completions}},
      {"@ai-sdk/google", {}},
  };
  for (const auto& [name, protocols] : npm) EXPECT_EQ(probe_protocols_for_npm(name), protocols) << name.value_or("-");

  const std::vector<std::pair<std::string, std::string>> urls = {
      {"https://h/v1///", "https://h/v1/chat/completions"},
      {"https://h/api/v1", "https://h/api/v1/chat/completions"},
      {"https://h/v1/x", "https://h/v1/x/chat/completions"},
      {"https://h/v1beta", "https://h/v1beta/v1/chat/completions"},
      {"https://h/V1", "https://h/V1/v1/chat/completions"},
      {" http://h ", "http://h/v1/chat/completions"},
  };
  for (const auto& [base, url] : urls) EXPECT_EQ(*probe_endpoint_url(P::chat_completions, base), url) << base;
  EXPECT_EQ(probe_endpoint_url(P::messages, " // ").error(), ProbeCode::no_base_url);
  EXPECT_EQ(probe_endpoint_url(P::messages, "HTTPS://h").error(), ProbeCode::bad_url_scheme);
  EXPECT_EQ(*probe_endpoint_url(P::messages, "https://h"), "https://h/v1/messages");

  EXPECT_EQ(build_probe_request(P::chat_completions, "m").dump(),
            R"({"max_tokens":8,"messages":[{"content":"ping","role":"user"}],"model":"m","stream":false})");
  EXPECT_EQ(build_probe_request(P::responses, "m").dump(), R"({"input":"ping","max_output_tokens":8,"model":"m"})");
  EXPECT_EQ(build_probe_request(P::messages, "m").dump(),
            R"({"max_tokens":8,"messages":[{"content":"ping","role":"user"}],"model":"m"})");

  EXPECT_EQ(probe_snippet("  a \n\t b  ", 72), "a b");
  EXPECT_EQ(probe_snippet(" \n ", 72), "");
  EXPECT_EQ(probe_snippet("文字化け", 2), "文字…");
  EXPECT_EQ(probe_snippet("abc", 3), "abc");
  EXPECT_EQ(probe_reply_text(P::chat_completions, R"({"choices":[{"message":{"content":" hi "}}]})"), "hi");
  EXPECT_EQ(probe_reply_text(P::chat_completions, R"({"choices":[{"text":"legacy"}]})"), "legacy");
  EXPECT_EQ(probe_reply_text(P::responses, R"({"output_text":"direct"})"), "direct");
  EXPECT_EQ(probe_reply_text(P::messages, "not json"), std::nullopt);
  EXPECT_EQ(probe_reply_text(P::messages, R"({"content":[{"text":" "}]})"), std::nullopt);

  // A transfer that failed before a status: the code and its values, outside text only as a value.
  const std::vector<std::tuple<net::HttpError, std::uint64_t, ProbeCode, std::uint64_t, std::string>> transfers = {
      {{net::HttpError::Kind::TimedOut, "t"}, 20'000, ProbeCode::timed_out, 20, ""},
      {{net::HttpError::Kind::TimedOut, "t"}, 300, ProbeCode::timed_out, 1, ""},
      {{net::HttpError::Kind::Connect, "c"}, 20'000, ProbeCode::connect_failed, 0, ""},
      {{net::HttpError::Kind::Transport, "reset by peer"}, 20'000, ProbeCode::request_failed, 0, "reset by peer"},
  };
  for (const auto& [error, timeout, code, seconds, text] : transfers) {
    const ModelProbeResult r = probe_transfer_failure(error, ProbeSettings{timeout});
    EXPECT_EQ(r.code, code) << error.text;
    EXPECT_EQ(r.seconds, seconds) << error.text;
    EXPECT_EQ(r.text, text);
    EXPECT_FALSE(r.ok);
  }
}

TEST(ProbeRun, AgainstAScriptedProvider) {
  vektest::ModelEndpoints fake;
  const std::string key = "sk-secret-123";
  struct Case {
    std::string base;
    P protocol;
    std::string key;
    bool ok;
    ProbeCode code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"/ok", P::chat_completions, key, true, ProbeCode::replied, "pong from the model"},
      {"/ok/v1", P::responses, key, true, ProbeCode::replied, "pong from the model"},
      {"/ok", P::messages, key, true, ProbeCode::replied, "pong from the model"},
      {"/empty", P::chat_completions, key, true, ProbeCode::replied_no_text, ""},
      {"/parts", P::chat_completions, key, true, ProbeCode::replied_no_text, ""},
      {"/blank", P::chat_completions, key, true, ProbeCode::replied_no_text, ""},
      {"/echo", P::chat_completions, "  " + key + " ", true, ProbeCode::replied, "you sent Bearer [redacted]"},
      {"/echo", P::messages, key, true, ProbeCode::replied, "you sent [redacted]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const auto r = run_endpoint_test({fake.url(c.base), c.key, "model-a", {c.protocol}});
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.protocol, std::optional<P>(c.protocol));
  }
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), cases.size());
  EXPECT_EQ(requests[0]["path"], "/ok/v1/chat/completions");
  EXPECT_EQ(requests[0]["headers"]["Authorization"], "Bearer " + key);
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "veknative/0.2.51");
  EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>())["model"], "model-a");
  EXPECT_EQ(requests[1]["path"], "/ok/v1/responses");
  EXPECT_EQ(requests[2]["headers"]["x-api-key"], key);
  EXPECT_EQ(requests[2]["headers"]["anthropic-version"], "2023-06-01");
  EXPECT_FALSE(requests[2]["headers"].contains("Authorization"));
  EXPECT_EQ(requests[6]["headers"]["Authorization"], "Bearer " + key);  // trimmed

  // No key: no auth header and no version header.
  (void)run_endpoint_test({fake.url("/ok"), "  ", "m", {P::messages}});
  const auto keyless = fake.requests().back()["headers"];
  EXPECT_FALSE(keyless.contains("x-api-key"));
  EXPECT_FALSE(keyless.contains("anthropic-version"));
  EXPECT_FALSE(keyless.contains("Authorization"));

  const auto denied = run_endpoint_test({fake.url("/denied"), key, "m", {P::chat_completions}});
  EXPECT_FALSE(denied.ok);
  EXPECT_EQ(denied.protocol, std::nullopt);
  EXPECT_EQ(denied.code, ProbeCode::http_status);
  EXPECT_EQ(denied.status, 401);
  EXPECT_TRUE(denied.text.starts_with("{ \"error\": {")) << denied.text;
  EXPECT_TRUE(denied.text.ends_with("…"));
  EXPECT_EQ(denied.text.find('\n'), std::string::npos);

  const auto gone = run_endpoint_test({fake.url("/gone"), key, "m", {P::chat_completions}});
  EXPECT_EQ(gone.code, ProbeCode::http_status);
  EXPECT_EQ(gone.status, 503);
  EXPECT_EQ(gone.text, "");

  const auto slow = run_endpoint_test({fake.url("/hang"), key, "m", {P::chat_completions}}, ProbeSettings{300});
  EXPECT_EQ(slow.code, ProbeCode::timed_out);
  EXPECT_EQ(slow.seconds, 1u);
  EXPECT_EQ(slow.text, "");
  // The transfer's own timer counts whole milliseconds from a start a little after ours and may
  // fire within a millisecond of the limit: the wait is what counts, not the last millisecond.
  EXPECT_GE(slow.elapsed_ms, 290u);
  const auto closed = run_endpoint_test({"http://127.0.0.1:1", key, "m", {P::chat_completions}});
  EXPECT_EQ(closed.code, ProbeCode::connect_failed);
  EXPECT_EQ(closed.text, "");
  const auto none = run_endpoint_test({fake.url("/ok"), key, "m", {}});
  EXPECT_EQ(none.code, ProbeCode::no_protocol);
  EXPECT_FALSE(none.ok);
  // A slow failure first, then a protocol that answers: the time shown is the answering attempt's
  // alone; a failure's time covers every attempt.
  const auto second = run_endpoint_test({fake.url("/slowchat"), key, "m", {P::chat_completions, P::messages}});
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.protocol, std::optional<P>(P::messages));
  EXPECT_LT(second.elapsed_ms, 900u);
  const auto neither = run_endpoint_test({fake.url("/slowchat"), key, "m", {P::chat_completions, P::chat_completions}});
  EXPECT_FALSE(neither.ok);
  EXPECT_EQ(neither.status, 404);
  EXPECT_GE(neither.elapsed_ms, 1900u);
  // The last failure of several protocols is the one reported.
  const auto both = run_endpoint_test({"ftp://h", key, "m", {P::chat_completions, P::messages}});
  EXPECT_EQ(both.code, ProbeCode::bad_url_scheme);
  EXPECT_FALSE(both.ok);

  // A pasted key with a line break or another control character is refused and nothing is sent.
  const auto before = fake.requests().size();
  for (const std::string& bad : {std::string("sk-1\r\nX-Injected: 1"), std::string("sk-1\tx"), std::string("sk\x7f")}) {
    const auto refused = run_endpoint_test({fake.url("/ok"), bad, "m", {P::chat_completions}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, ProbeCode::key_control_character);
    EXPECT_EQ(refused.text, "");
  }
  EXPECT_EQ(fake.requests().size(), before);
}

}  // namespace
}  // namespace veknative::providers
