#include "vek/wire/collab_tag.hpp"

#include <gtest/gtest.h>

using namespace vek::wire;

TEST(CollabTag, RoundTripsAndEscapes) {
  struct Case {
    const char* middle;
    const char* written;
    const char* read_back;
  };
  const std::vector<Case> cases = {
      {"plain text", "collab:room:plain text:guest:1", "plain text"},
      {"%:", "collab:room:%25%3A:guest:1", "%:"},
      {"%3A", "collab:room:%253A:guest:1", "%3A"},
      {"a\nb\r", "collab:room:a b\r:guest:1", "a b\r"},
      {"x:y:z", "collab:room:x%3Ay%3Az:guest:1", "x:y:z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.middle);
    auto tag = collab_tag("room", c.middle, "guest:1");
    EXPECT_EQ(tag, c.written);
    auto middle = parse_collab_tag(tag);
    ASSERT_TRUE(middle);
    EXPECT_EQ(unescape_collab_tag_part(*middle), c.read_back);
  }
}

TEST(CollabTag, ParseTable) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"collab:a:m:", "m"},
      {"collab:a:m:b:c", "m"},
      {"collab::m:x", "m"},
      {"collab:a::b", std::nullopt},
      {"collab:a:m", std::nullopt},
      {"collab:a", std::nullopt},
      {"collab:", std::nullopt},
      {"colla", std::nullopt},
      {"x collab:a:m:b", std::nullopt},
      {"Collab:a:m:b", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_collab_tag(text), want);
  }
}
