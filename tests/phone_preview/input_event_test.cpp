// The phone's input events: reading each element, the validation texts, and whole batch files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "phone_preview/input_event.hpp"

namespace veknative::phone_preview {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(InputEvent, ReadsAndValidatesEachElement) {
  struct Case {
    std::string json;
    bool reads;
    const char* error;  // validation text; nullptr: valid
  };
  const Case cases[] = {
      {R"({"kind":"pointer","u":0.5,"v":0.5,"action":"down"})", true, nullptr},
      {R"({"kind":"pointer","u":1,"v":0,"action":"up"})", true, nullptr},
      {R"({"kind":"Pointer","u":0.5,"v":0.5,"action":"down"})", false, nullptr},
      {R"({"kind":"pointer","u":0.5,"v":0.5})", false, nullptr},
      {R"({"kind":"pointer","u":1.0000001,"v":0.5,"action":"down"})", true, "u must be within 0..=1"},
      {R"({"kind":"pointer","u":0.5,"v":-0.1,"action":"down"})", true, "v must be within 0..=1"},
      {R"({"kind":"pointer","u":2,"v":-0.1,"action":"down"})", true, "u must be within 0..=1"},
      {R"({"kind":"pointer","u":0.5,"v":0.5,"action":"Down"})", true, "unknown pointer action Down"},
      {R"({"kind":"pointer","u":"0.5","v":0.5,"action":"down"})", false, nullptr},
      {R"({"kind":"pointer","u":0.5,"v":0.5,"action":"move","dx":4,"at":123})", true, nullptr},
      {R"({"kind":"scroll","u":0,"v":1})", true, nullptr},
      {R"({"kind":"scroll","u":0,"v":1,"dy":1e308})", true, nullptr},
      {R"({"kind":"scroll","u":0,"v":1,"dx":null})", false, nullptr},
      {R"({"kind":"key","key":"enter","mods":["ctrl"]})", true, nullptr},
      {R"({"kind":"key","key":"enter","mods":null})", false, nullptr},
      {R"({"kind":"key","key":"enter","mods":[1]})", false, nullptr},
      {R"({"kind":"key","key":")" + std::string(33, 'k') + R"("})", true, "key name is empty or too long"},
      {R"({"kind":"key","key":"","mods":["a","b","c","d","e"]})", true, "key name is empty or too long"},
      {R"({"kind":"key","key":"tab","mods":["a","b","c","d","e"]})", true, "too many modifiers"},
      {R"({"kind":"text","text":")" + repeat("\u4e2d", 2000) + R"("})", true, nullptr},
      {R"({"kind":"text","text":")" + repeat("\u4e2d", 2001) + R"("})", true, "text is empty or too long"},
      {R"({"kind":"text","text":""})", true, "text is empty or too long"},
      {R"(["pointer", 0.25, 0.75, "double"])", true, nullptr},
      {R"(["key", "tab"])", true, nullptr},
      {R"({"u":0.5,"v":0.5,"action":"down"})", false, nullptr},
      {R"("pointer")", false, nullptr},
      {R"(null)", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 120));
    auto event = read_input_event(nlohmann::json::parse(c.json));
    ASSERT_EQ(event.has_value(), c.reads);
    if (!event) continue;
    auto valid = validate_input_event(*event);
    if (c.error)
      EXPECT_EQ(valid ? std::string("valid") : valid.error(), c.error);
    else
      EXPECT_TRUE(valid) << valid.error();
  }
}

TEST(InputEvent, BatchDropsOnlyTheBadElements) {
  const auto events = read_input_batch(
      R"({"events":[{"kind":"pointer","u":0.1,"v":0.2,"action":"down"},)"
      R"({"kind":"pointer","u":0.1,"u":0.3,"v":0.2,"action":"down"},)"  // u twice
      R"({"kind":"text","text":"hi"},{"kind":"key","key":"x","mods":null},"junk",)"
      R"({"kind":"scroll","u":0.5,"v":0.5,"dy":-2}]})");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<PointerEvent>(events[0]), (PointerEvent{0.1, 0.2, "down"}));
  EXPECT_EQ(std::get<TextEvent>(events[1]).text, "hi");
  EXPECT_EQ(std::get<ScrollEvent>(events[2]).dy, -2);
}

TEST(InputEvent, BatchReadsAtMost64AndRefusesOtherShapes) {
  std::string many = R"({"events":[)";
  for (int i = 0; i < 70; ++i) many += std::string(i ? "," : "") + R"({"kind":"text","text":"a"})";
  many += "]}";
  EXPECT_EQ(read_input_batch(many).size(), 64u);
  for (const char* bad : {"", "not json", "[]", R"({"events":{}})", R"({"events":[],"events":[]})", R"({"other":[]})",
                          "{\"events\":[{\"kind\":\"text\",\"text\":\"\xff\"}]}"})
    EXPECT_TRUE(read_input_batch(bad).empty()) << bad;
}

}  // namespace
}  // namespace veknative::phone_preview
