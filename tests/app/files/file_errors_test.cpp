// A failed file operation as the project tree tells it: every code has its own text, in Chinese in
// either interface language, with its paths, the system's message and the failure beneath filled in.
#include <gtest/gtest.h>

#include <set>

#include "app/files/file_errors.hpp"
#include "project_files/operations.hpp"

namespace veknative::app {
namespace file_error_texts_test {

namespace pf = project_files;
using F = pf::FileFault;

TEST(FileErrorTexts, EachCodeInBothLanguages) {
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  struct Case {
    pf::FileError error;
    const char* en;
    const char* chinese;
  };
  // The operations' own texts read in Chinese in the English window too; a broken naming rule
  // reads in the window's language.
  const std::vector<Case> cases = {
      {pf::file_error(F::OutsideProject, "/p/../x"), "路径不在项目目录内：/p/../x", "路径不在项目目录内：/p/../x"},
      {pf::file_error(F::FolderUnreachable, "/p/no", missing), "目录不存在或无法访问 /p/no：No such file or directory",
       "目录不存在或无法访问 /p/no：No such file or directory"},
      {pf::file_error(F::RootItself), "不能操作项目根目录本身", "不能操作项目根目录本身"},
      {pf::file_error(F::MoveFailed, "/p/a", missing, "/p/b/a"), "移动失败 /p/a → /p/b/a：No such file or directory",
       "移动失败 /p/a → /p/b/a：No such file or directory"},
      {pf::file_error(F::SourceNotRemoved, "/p/a", missing, "/q/a"),
       "已复制到 /q/a，但删除源 /p/a 失败：No such file or directory",
       "已复制到 /q/a，但删除源 /p/a 失败：No such file or directory"},
      {pf::caused_by(pf::file_error(F::CrossMoveFailed), pf::file_error(F::LinkNotCopied, "/q/l")),
       "跨磁盘移动失败（复制阶段）：暂不支持复制符号链接：/q/l", "跨磁盘移动失败（复制阶段）：暂不支持复制符号链接：/q/l"},
      {pf::caused_by(pf::file_error(F::TrashFailed, "/p/a"), pf::file_error(F::Unreadable, "/p/a/b", missing)),
       "移入回收站失败 /p/a：无法读取 /p/a/b：No such file or directory",
       "移入回收站失败 /p/a：无法读取 /p/a/b：No such file or directory"},
      {pf::file_error(F::NoTrash, "/p/a"), "移入回收站失败 /p/a：找不到可用的回收站", "移入回收站失败 /p/a：找不到可用的回收站"},
      {pf::file_error(F::Inaccessible, "/p/a", missing), "无法访问 /p/a：No such file or directory",
       "无法访问 /p/a：No such file or directory"},
      {pf::file_error(F::FolderUnreadable, "/p/a", missing), "无法读取目录 /p/a：No such file or directory",
       "无法读取目录 /p/a：No such file or directory"},
      {pf::file_error(F::PermissionsNotCopied, "/p/a", missing), "无法复制权限 /p/a：No such file or directory",
       "无法复制权限 /p/a：No such file or directory"},
      {pf::bad_name(pf::NameProblem::Reserved, "CON.txt"), "\"CON.txt\" is a name the system reserves",
       "“CON.txt”是系统保留名称"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.en);
    EXPECT_EQ(file_error_text(ui::UiLanguage::English, c.error), c.en);
    EXPECT_EQ(file_error_text(ui::UiLanguage::Chinese, c.error), c.chinese);
  }

  // Every code: a text of its own, nothing left unfilled, the same in both languages but for the
  // platform without a trash, which the window words.
  std::set<std::string> seen;
  for (int f = 0; f <= static_cast<int>(F::TrashUnsupported); ++f) {
    if (static_cast<F>(f) == F::BadName) continue;
    const auto error = pf::file_error(static_cast<F>(f), "/p/a", missing, "/p/b");
    const std::string text = file_error_text(ui::UiLanguage::Chinese, error);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find('{'), std::string::npos);
    EXPECT_TRUE(seen.insert(text).second);
    if (static_cast<F>(f) != F::TrashUnsupported) {
      EXPECT_EQ(file_error_text(ui::UiLanguage::English, error), text);
    } else {
      EXPECT_NE(file_error_text(ui::UiLanguage::English, error), text);
    }
  }
}

}  // namespace file_error_texts_test
}  // namespace veknative::app
