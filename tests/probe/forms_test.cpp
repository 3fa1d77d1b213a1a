// The printed forms of the probe's lines and its small readers and choices, as tables.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "probe/content.hpp"
#include "probe/report.hpp"
#include "probe/run.hpp"

namespace veknative::probe {
namespace {

using nlohmann::json;

TEST(ProbeForms, QuotedTextEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0end", 7), R"("nul\u{0}end")"},
      {"\x1b[31m\x7f", R"("\u{1b}[31m\u{7f}")"},
      {"c1 \xC2\x85 next", R"("c1 \u{85} next")"},
      {"caf\xC3\xA9 \xE6\x96\x87", "\"caf\xC3\xA9 \xE6\x96\x87\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote_text(in), out) << in;
  EXPECT_EQ(quoted_list({}), "[]");
  EXPECT_EQ(quoted_list({"a", "b\"c"}), R"(["a", "b\"c"])");
  EXPECT_EQ(optional_text(std::nullopt), "None");
  EXPECT_EQ(optional_text(std::string("12")), "Some(12)");
}

TEST(ProbeForms, NumbersAreShortestWithoutExponent) {
  const std::vector<std::pair<double, std::string>> cases = {
      {12.0, "12"},      {0.0, "0"},         {-3.0, "-3"},   {1.5, "1.5"},
      {0.1, "0.1"},      {1e20, "100000000000000000000"},    {1.25e-7, "0.000000125"},
      {123456789.125, "123456789.125"},      {9007199254740993.0, "9007199254740992"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(number_text(in), out) << out;
}

TEST(ProbeForms, CutsEndAtCharacterBoundaries) {
  const std::string ascii = "0123456789abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(cut_bytes("short-id", 24), "short-id");
  EXPECT_EQ(cut_bytes(ascii, 24), ascii.substr(0, 24));
  // 23 bytes and then a two-byte character: the character does not fit.
  const std::string split = std::string(23, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(cut_bytes(split, 24), std::string(23, 'a'));
  const std::string exact = std::string(22, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(cut_bytes(exact, 24), std::string(22, 'a') + "\xC3\xA9");
  EXPECT_EQ(cut_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

TEST(ProbeForms, RedactionHidesTheTokenEverywhere) {
  const Redactor r("s3cret/tok+en");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GET http://h/?token=abc refused", "GET http://h/?token=<redacted> refused"},
      {"http://h/?a=1&token=zz&b=2", "http://h/?a=1&token=<redacted>&b=2"},
      {"the token is s3cret/tok+en, really", "the token is <redacted>, really"},
      {"encoded s3cret%2Ftok%2Ben here", "encoded <redacted> here"},
      {"nothing secret", "nothing secret"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(r(in), out) << in;
}

TEST(ProbeCaptions, ReaderTable) {
  struct Case {
    const char* item;
    std::optional<CaptionAttachment> want;
  };
  const std::vector<Case> cases = {
      {R"({"caption":"c","attachment":{"attachmentId":"a1"}})", CaptionAttachment{"a1", "c"}},
      {R"({"caption":"c","attachment":null})", CaptionAttachment{"?", "c"}},
      {R"({"caption":"c","attachment":{"attachmentId":5}})", CaptionAttachment{"?", "c"}},
      {R"({"caption":"c","attachment":{}})", CaptionAttachment{"?", "c"}},
      {R"({"caption":"c","attachment":"a1"})", CaptionAttachment{"?", "c"}},
      {R"({"caption":"c","attachment":{"attachmentId":""}})", CaptionAttachment{"", "c"}},
      {R"({"caption":"","attachment":{"attachmentId":"a"}})", CaptionAttachment{"a", ""}},
      {R"({"caption":" Mixed Case ","attachment":{"attachmentId":" A "}})", CaptionAttachment{" A ", " Mixed Case "}},
      {R"({"caption":3,"attachment":{"attachmentId":"a"}})", std::nullopt},
      {R"({"caption":null,"attachment":{"attachmentId":"a"}})", std::nullopt},
      {R"({"caption":"c"})", std::nullopt},
      {R"("text")", std::nullopt},
      {R"(7)", std::nullopt},
      {R"([{"caption":"c","attachment":{}}])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_caption_attachment(json::parse(c.item)), c.want) << c.item;

  const auto parts = json::parse(R"([{"caption":"one","attachment":{"attachmentId":"a"}},
      {"caption":4,"attachment":{}}, {"caption":"three","attachment":null}])");
  EXPECT_EQ(attachment_captions({parts.begin(), parts.end()}),
            (std::vector<CaptionAttachment>{{"a", "one"}, {"?", "three"}}));
}

TEST(ProbeContent, AttachmentReaders) {
  const auto parts = json::parse(R"([
      {"type":"file","attachment":{"attachmentId":"f1"}},
      {"type":"file","attachment":{"attachmentId":7}},
      {"type":"file","attachment":null},
      {"type":"image","attachment":{"attachmentId":"i1","mediaType":"image/jpeg","bytes":10}},
      {"type":"image","attachment":{"attachmentId":null}},
      {"type":"image"},
      {"type":"text","text":"x","attachment":{"attachmentId":"t"}},
      {"type":"file","attachment":{"attachmentId":"f2"}}])");
  const std::vector<json> list(parts.begin(), parts.end());
  EXPECT_EQ(file_attachment_ids(list), (std::vector<std::string>{"f1", "f2"}));
  auto refs = image_attachment_refs(list);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].attachment_id, "i1");
  EXPECT_EQ(refs[0].media_type, "image/jpeg");
  EXPECT_EQ(refs[0].bytes, 10u);
  EXPECT_FALSE(event_content(json::parse(R"({"content":{"type":"file"}})")));
  EXPECT_FALSE(event_content(json::parse(R"({"content":"text"})")));
  EXPECT_FALSE(event_content(json::parse(R"([1])")));
  EXPECT_EQ(event_content(json::parse(R"({"content":[1,2]})"))->size(), 2u);
}

TEST(ProbeChoices, ModelProviderAndCredentialVariable) {
  auto provider = [](std::string id, std::string ns) {
    vek::wire::ConfigurableProvider p;
    p.provider = std::move(id);
    p.settings_ns = std::move(ns);
    return p;
  };
  protocol::ProviderDirectory d;
  d.configurable = {provider("norvale", "other-ns"), provider("first-ai", "llm-pi-ai"), provider("norvale", "llm-pi-ai")};
  ASSERT_NE(model_provider(d), nullptr);
  EXPECT_EQ(model_provider(d), &d.configurable[2]);
  d.configurable.pop_back();
  EXPECT_EQ(model_provider(d), &d.configurable[1]);
  d.configurable.pop_back();
  EXPECT_EQ(model_provider(d), nullptr);

  EXPECT_EQ(credential_variable("norvale"), "NORVALE_PROBE_KEY");
  EXPECT_EQ(credential_variable("open-ai2.x"), "OPEN_AI2_X_PROBE_KEY");
  EXPECT_EQ(credential_variable("\xC3\xA9t"), "_T_PROBE_KEY");
}

TEST(ProbeChoices, WritableNamespaceAndListedPath) {
  auto ns = [](std::string name, json value, std::vector<json> secrets = {}) {
    protocol::SettingsNamespaceView v;
    v.ns = std::move(name);
    v.value = std::move(value);
    v.secrets = std::move(secrets);
    return v;
  };
  std::vector<protocol::SettingsNamespaceView> list = {
      ns("empty", json::object()), ns("null", nullptr), ns("secret", {{"k", 1}}, {json("apiKey")}),
      ns("plain", {{"theme", "dark"}}), ns("later", {{"x", 1}})};
  ASSERT_NE(writable_namespace(list), nullptr);
  EXPECT_EQ(writable_namespace(list)->ns, "plain");
  list = {ns("empty", json::object())};
  EXPECT_EQ(writable_namespace(list), nullptr);
  // A plain value that is no object counts too.
  list = {ns("number", 3)};
  EXPECT_EQ(writable_namespace(list)->ns, "number");

  EXPECT_EQ(join_listed_path("/w/repo", "README.md"), "/w/repo/README.md");
  EXPECT_EQ(join_listed_path("/w/repo///", "README.md"), "/w/repo/README.md");
  EXPECT_EQ(join_listed_path("/", "a"), "/a");
}

TEST(ProbePayloads, AttachmentsHaveTheirFixedSizes) {
  auto files = upload_files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "hello.txt");
  EXPECT_EQ(files[0].data.size(), 28u);
  EXPECT_EQ(files[0].data.back(), '\n');
  EXPECT_EQ(files[0].caption, "probe file caption");
  EXPECT_EQ(files[1].name, "payload.bin");
  EXPECT_EQ(files[1].data, std::string(262144, 'x'));
  EXPECT_FALSE(files[1].caption);
  auto images = prompt_images();
  ASSERT_EQ(images.size(), 2u);
  // Base64 with padding: 4 characters for every 3 bytes, rounded up.
  EXPECT_EQ(images[0].data_base64.size(), (4898u + 2) / 3 * 4);
  EXPECT_EQ(images[1].data_base64.size(), (1209u + 2) / 3 * 4);
  EXPECT_EQ(images[0].data_base64.rfind("iVBORw0KGgo", 0), 0u);  // the PNG signature
  EXPECT_EQ(images[0].caption, "probe image caption");
  EXPECT_EQ(images[1].name, "second.png");
  EXPECT_FALSE(images[1].caption);
  EXPECT_EQ(kTerminalInput.size(), 41u);
  EXPECT_EQ(kWatchFileName.size(), 20u);
}

}  // namespace
}  // namespace veknative::probe
