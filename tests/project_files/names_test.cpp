// Names a project entry may take, and the first rule a name breaks.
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
    std::optional<NameProblem> problem;
  };
  const std::vector<Case> cases = {
      {".", NameProblem::Dots},
      {"..", NameProblem::Dots},
      {"...", NameProblem::TrailingSpaceOrDot},
      {"", NameProblem::Empty},
      {"   ", NameProblem::WhiteSpace},
      {"\t\t", NameProblem::WhiteSpace},
      {"\xE3\x80\x80", NameProblem::WhiteSpace},  // an ideographic space
      {std::string(255, 'a'), std::nullopt},
      {std::string(256, 'a'), NameProblem::TooLong},
      {repeated("文", 85), std::nullopt},  // 255 bytes
      {repeated("文", 86), NameProblem::TooLong},
      {"a/b", NameProblem::Slash},
      {"a\\b/c", NameProblem::Slash},
      {"a\\b", NameProblem::Backslash},
      {std::string("a\0b", 3), NameProblem::Nul},
      {"a\tb", NameProblem::Control},
      {"a\xC2\x85" "b", NameProblem::Control},
      {"a\x7f", NameProblem::Control},
      {"name ", NameProblem::TrailingSpaceOrDot},
      {"NUL.", NameProblem::TrailingSpaceOrDot},
      {"nul.txt", NameProblem::Reserved},
      {"Nul", NameProblem::Reserved},
      {"con", NameProblem::Reserved},
      {"Con.txt", NameProblem::Reserved},
      {"LPT1.tar.gz", NameProblem::Reserved},
      {"CON .md", NameProblem::Reserved},
      {"CON\xE3\x80\x80.md", NameProblem::Reserved},
      {"conin$", NameProblem::Reserved},
      {"COM9", NameProblem::Reserved},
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
    EXPECT_EQ(entry_name_problem(c.name), c.problem);
  }
}

}  // namespace
}  // namespace veknative::project_files
