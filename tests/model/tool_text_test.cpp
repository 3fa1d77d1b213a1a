#include "model/tool_text.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace veknative::model {
namespace {

TEST(CutText, TruncateAndKeepTailCountCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string truncated;
    std::string tail;
  };
  const Case cases[] = {
      {"héllo", 5, "héllo", "héllo"},
      {"héllo", 4, "héll…", "…/lo"},
      {"abc", 0, "…", "…/"},
      {"", 0, "", ""},
      {"abcdefgh", 5, "abcde…", "…/fgh"},
      {"abcdefgh", 1, "a…", "…/"},
      {"文字化け表示", 4, "文字化け…", "…/表示"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_chars(c.text, c.max), c.truncated) << c.text << " " << c.max;
    EXPECT_EQ(keep_tail_chars(c.text, c.max), c.tail) << c.text << " " << c.max;
    EXPECT_TRUE(base::utf8_valid(truncate_chars(c.text, c.max)));
    EXPECT_TRUE(base::utf8_valid(keep_tail_chars(c.text, c.max)));
  }
  // keep_tail_chars gives exactly `max` characters for max >= 2.
  EXPECT_EQ(base::utf8_count(keep_tail_chars("αβγδεζηθ", 6)), 6u);
}

TEST(CutText, StripAnsiSequences) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[1;31mred \x1b[0m", "red "},
      {"\x1b]0;title\x07", ""},
      {"a\x1b]0;t\x1b\\b", "ab"},
      {"end\x1b", "end"},
      {"\x1bxyz", "yz"},
      {"keep \x1b[12", "keep "},          // no final byte: rest dropped
      {"osc \x1b]never closed", "osc "},  // no terminator: rest dropped
      {"plain ü", "plain ü"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_ansi_sequences(in), out) << in;
}

TEST(ToolText, DisplayNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"bash", "Terminal command"},   {"terminal_write", "Terminal command"},
      {"Bash", "Tool call"},          {"read_file", "Read file"},
      {"str_replace_editor", "Edit file"}, {"write", "Write file"},
      {"todo_write", "Update todos"}, {"search", "Search"},
      {"find", "Find files"},         {"web_fetch", "Fetch URL"},
      {"search_web", "Web search"},   {"present", "Present files"},
      {"exit_plan_mode", "Plan document"}, {"job_output", "Background job output"},
      {"job_list", "Background jobs"}, {"job_kill", "Cancel background job"},
      {"read_image", "Read image"},   {"", "Tool call"},
      {"read_file2", "Tool call"},
  };
  for (const auto& [id, title] : cases) EXPECT_EQ(tool_display_name(id), title) << id;
}

TEST(ToolText, DescribeToolCall) {
  const std::string long_url = "https://x/" + std::string(4990, 'a');
  const std::string invalid300(300, 'x');
  const std::string long_command = std::string(R"({"command":")").append(300, 'c').append("\"}");
  const std::string cut_command = std::string("$ ").append(240, 'c').append("…");
  const std::string cut_invalid = std::string(200, 'x').append("…");
  struct Case {
    std::string tool, input, expected;
  };
  const Case cases[] = {
      {"bash", R"({"command": 5, "cmd": "ls"})", "$ ls"},
      {"shell", R"({})", "$ "},
      {"bash", long_command, cut_command},
      {"grep", R"({"pattern":"TODO","path":""})", "TODO"},
      {"grep", R"({"pattern":"TODO","path":"src"})", "TODO  ·  src"},
      {"search", R"({"include":"*.rs"})", "  ·  *.rs"},
      {"todo_write", R"({"todos":[{},{}]})", "2 item(s)"},
      {"todo", R"({"todos":{"a":1}})", "0 item(s)"},
      {"read_file", "not json", "not json"},
      {"read_file", invalid300, cut_invalid},
      {"edit", R"({"file_path":"/a/b.txt"})", "/a/b.txt"},
      {"read", R"({"path":7,"filePath":"c.txt"})", "c.txt"},
      {"web_fetch", R"({"url":")" + long_url + "\"}", long_url},
      {"glob", R"({"glob":"**/*.md"})", "**/*.md"},
      {"web_search", R"({"q":"weather"})", "weather"},
      {"ask_user_question", R"({"prompt":"Which?"})", "Which?"},
      {"mystery", R"({"objective":"win"})", "win"},
      {"mystery", R"({"x":1})", R"({"x":1})"},
      {"mystery", R"([1,2])", "[1,2]"},
      {"read_file", R"({})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_tool_call(c.tool, c.input), c.expected) << c.tool << " " << c.input;
  }
}

TEST(ToolText, OutputPreviewLimitsByTool) {
  const std::string big(5000, 'o');
  EXPECT_EQ(base::utf8_count(tool_output_preview("bash", big)), 4001u);
  EXPECT_EQ(base::utf8_count(tool_output_preview("grep", big)), 2401u);
  EXPECT_EQ(base::utf8_count(tool_output_preview("edit", big)), 2001u);
  EXPECT_EQ(tool_output_preview("bash", "\x1b[32mok\x1b[0m"), "ok");
}

TEST(ToolText, ParseMarkupOutput) {
  using Sections = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parse_markup_output("  <out>a</out>\n<err> b </err> "),
            (Sections{{"out", "a"}, {"err", "b"}}));
  EXPECT_EQ(parse_markup_output("<a><b>y</b></a>"), (Sections{{"a", "<b>y</b>"}}));
  EXPECT_EQ(parse_markup_output("<a>x</a><b>y</b>"), (Sections{{"a", "x"}, {"b", "y"}}));
  for (const char* bad : {"<out>a", "</x>...", "text <a>b</a>", "", "<a b>x</a b>", "<>x</>",
                          "<a>x</a> tail"}) {
    EXPECT_FALSE(parse_markup_output(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace veknative::model
