#include "vek/wire/content.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace vek::wire;

TEST(Content, MessageContentTable) {
  struct Case {
    const char* name;
    const char* message;
    const char* text;
    const char* reasoning;
    std::size_t images;
  };
  const std::vector<Case> cases = {
      {"text, image, text",
       R"({"content":[{"type":"text","text":"a"},{"type":"image","attachment":{"attachmentId":"i1"}},{"type":"text","text":"b"}]})",
       "ab", "", 1},
      {"reasoning joined", R"({"content":[{"type":"reasoning","text":"r1"},{"type":"reasoning","text":"r2"}]})",
       "", "r1r2", 0},
      {"skips odd elements",
       R"({"content":[1,"x",null,{"text":"no type"},{"type":7,"text":"t"},{"type":"tool","text":"t"},{"type":"text","text":5},{"type":"text"}]})",
       "", "", 0},
      {"image without id", R"({"content":[{"type":"image","attachment":{"attachmentId":3}},{"type":"image","attachment":"x"},{"type":"image"}]})",
       "", "", 0},
      {"content is a string", R"({"content":"hello"})", "", "", 0},
      {"no content", R"({"text":"hello"})", "", "", 0},
      {"message not an object", R"([{"type":"text","text":"a"}])", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mc = read_message_content(json::parse(c.message), "content");
    EXPECT_EQ(mc.text, c.text);
    EXPECT_EQ(mc.reasoning, c.reasoning);
    EXPECT_EQ(mc.images.size(), c.images);
  }
}

TEST(Content, ImagePartFields) {
  auto img = attachment_content_part(json::parse(
      R"({"type":"image","caption":"own","attachment":{"attachmentId":"a1","mediaType":"image/jpeg","bytes":2048,"width":1.5,"height":20,"name":"p.jpg","caption":"att"}})"));
  ASSERT_TRUE(img);
  EXPECT_EQ(*img, (ImagePart{"a1", "image/jpeg", "p.jpg", "own", 2048, 1.5, 20}));

  auto plain = attachment_content_part(json::parse(R"({"attachment":{"attachmentId":"a2","caption":"att","mediaType":null}})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (ImagePart{"a2", "image/png", std::nullopt, "att", 0, 0, 0}));

  // "bytes" counts only as a non-negative integer without fraction or exponent.
  for (const char* bytes : {"-1", "1.5", "2.0", "1e3", "\"12\"", "null"}) {
    SCOPED_TRACE(bytes);
    auto p = attachment_content_part(
        json::parse(std::string(R"({"attachment":{"attachmentId":"a","bytes":)") + bytes + "}}"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, 0u);
  }
  auto big = attachment_content_part(json::parse(R"({"attachment":{"attachmentId":"a","bytes":18446744073709551615}})"));
  EXPECT_EQ(big->bytes, 18446744073709551615ull);
}
