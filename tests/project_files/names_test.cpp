// Names a project entry may take, and the message of the first rule a name breaks.
#include <gtest/gtest.h>

#include "project_files/names.hpp"

namespace veknative::project_files {
namespace {

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(EntryNames, TheFirstBrokenRuleDecides) {
  struct Case {
    std::string name;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {".", "“.”不是有效的名称"},
      {"..", "“..”不是有效的名称"},
      {"...", "名称不能以空格或点结尾"},
      {"", "名称不能为空"},
      {"   ", "名称不能只有空白字符"},
      {"\t\t", "名称不能只有空白字符"},
      {"\xE3\x80\x80", "名称不能只有空白字符"},  // an ideographic space
      {std::string(255, 'a'), std::nullopt},
      {std::string(256, 'a'), "名称过长（最多 255 字节）"},
      {repeated("文", 85), std::nullopt},  // 255 bytes
      {repeated("文", 86), "名称过长（最多 255 字节）"},
      {"a/b", "名称不能包含斜杠 /"},
      {"a\\b/c", "名称不能包含斜杠 /"},
      {"a\\b", "名称不能包含反斜杠 \\"},
      {std::string("a\0b", 3), "名称不能包含NUL 字符"},
      {"a\tb", "名称不能包含控制字符"},
      {"a\xC2\x85" "b", "名称不能包含控制字符"},
      {"a\x7f", "名称不能包含控制字符"},
      {"name ", "名称不能以空格或点结尾"},
      {"NUL.", "名称不能以空格或点结尾"},
      {"nul.txt", "“nul.txt”是系统保留名称"},
      {"Nul", "“Nul”是系统保留名称"},
      {"con", "“con”是系统保留名称"},
      {"Con.txt", "“Con.txt”是系统保留名称"},
      {"LPT1.tar.gz", "“LPT1.tar.gz”是系统保留名称"},
      {"CON .md", "“CON .md”是系统保留名称"},
      {"CON\xE3\x80\x80.md", "“CON\xE3\x80\x80.md”是系统保留名称"},
      {"conin$", "“conin$”是系统保留名称"},
      {"COM9", "“COM9”是系统保留名称"},
      {"CONSOLE", std::nullopt},
      {"COM10", std::nullopt},
      {"COM0", std::nullopt},
      {"LPT\xC2\xB9", std::nullopt},  // a superscript one
      {"a.CON", std::nullopt},
      {" CON", std::nullopt},
      {"report.md", std::nullopt},
      {"文档", std::nullopt},
      {".gitignore", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_entry_name(c.name), c.message);
  }
}

}  // namespace
}  // namespace veknative::project_files
