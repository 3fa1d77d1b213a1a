#include "base/export_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "temp_folder.hpp"

namespace fs = std::filesystem;
using namespace veknative::base;

namespace {

struct ExportDir {
  vektest::TempFolder folder{"vek-export-"};
  const fs::path& path = folder;
};

// Sets (or, with none, unsets) HOME and USERPROFILE for one test and puts them back after it.
class HomeVars {
 public:
  HomeVars(std::optional<std::string> home, std::optional<std::string> profile) {
    save("HOME", home_);
    save("USERPROFILE", profile_);
    put("HOME", home);
    put("USERPROFILE", profile);
  }
  ~HomeVars() {
    put("HOME", home_);
    put("USERPROFILE", profile_);
  }

 private:
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  std::optional<std::string> home_, profile_;
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

TEST(ExportFiles, DownloadsFolderReadsHomeThenProfile) {
  const fs::path tmp = fs::temp_directory_path();
  struct Row {
    std::optional<std::string> home, profile;
    fs::path expected;
  };
  for (const auto& row : std::vector<Row>{{"/home/ann", "/users/ann", "/home/ann/Downloads"},
                                          {std::nullopt, "/users/ann", "/users/ann/Downloads"},
                                          {"", "/users/ann", tmp},  // set but empty: no fallback
                                          {std::nullopt, "", tmp},
                                          {std::nullopt, std::nullopt, tmp}}) {
    HomeVars vars(row.home, row.profile);
    EXPECT_EQ(downloads_dir(), row.expected) << row.home.value_or("(unset)") << " " << row.profile.value_or("(unset)");
  }
}

TEST(ExportFiles, TildePathComparesWholeComponents) {
  struct Row {
    std::optional<std::string> home, profile;
    std::string path, shown;
  };
  for (const auto& row : std::vector<Row>{
           {"/home/ann", std::nullopt, "/home/ann/Downloads/x.png", "~/Downloads/x.png"},
           {"/home/ann/", std::nullopt, "/home/ann/x.png", "~/x.png"},
           {"/home/ann", std::nullopt, "/home/ann", "~/"},
           {"/home/ann", std::nullopt, "/home/annx/x.png", "/home/annx/x.png"},
           {"/home/ann", std::nullopt, "/srv/x.png", "/srv/x.png"},
           {std::nullopt, "/users/ann", "/users/ann/a/b.md", "~/a/b.md"},
           {"", "/users/ann", "/users/ann/a/b.md", "/users/ann/a/b.md"},
           {std::nullopt, std::nullopt, "/home/ann/x.png", "/home/ann/x.png"}}) {
    HomeVars vars(row.home, row.profile);
    EXPECT_EQ(tilde_path(row.path), row.shown) << row.path;
  }
}

TEST(ExportFiles, UniquePathSkipsEveryTakenName) {
  ExportDir dir;
  EXPECT_EQ(unique_file_path(dir.path, "a", "png"), dir.path / "a.png");
  std::ofstream(dir.path / "a.png") << "x";
  std::ofstream(dir.path / "a-1.png") << "x";
  EXPECT_EQ(unique_file_path(dir.path, "a", "png"), dir.path / "a-2.png");
  // A folder or a dangling link counts as taken too.
  fs::create_directory(dir.path / "a-2.png");
  fs::create_symlink(dir.path / "nowhere", dir.path / "a-3.png");
  EXPECT_EQ(unique_file_path(dir.path, "a", "png"), dir.path / "a-4.png");
  EXPECT_EQ(unique_file_path(dir.path / "missing", "report", "md"), dir.path / "missing" / "report.md");
}

TEST(ExportFiles, WriteCreatesFoldersAndReplacesWholeFiles) {
  ExportDir dir;
  const fs::path target = dir.path / "a" / "b" / "page.html";
  ASSERT_TRUE(write_export_file("first, longer text", target).ok());
  ASSERT_TRUE(write_export_file("second", target).ok());
  EXPECT_EQ(read(target), "second");
  EXPECT_EQ(entries(target.parent_path()), 1u);  // no temporary file is left

  // Keeping an existing entry: the write fails and the file stays as it was.
  auto kept = write_export_file("third", target, /*keep_existing=*/true);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), target.string() + ": File exists");
  EXPECT_EQ(read(target), "second");
  EXPECT_EQ(entries(target.parent_path()), 1u);
  ASSERT_TRUE(write_export_file("new", dir.path / "a" / "b" / "fresh.md", true).ok());
  EXPECT_EQ(read(dir.path / "a" / "b" / "fresh.md"), "new");
}

TEST(ExportFiles, FailedWritesNameTheirPathAndLeaveNothing) {
  ExportDir dir;
  // The parent is a file: the folder cannot be made.
  std::ofstream(dir.path / "plain") << "keep";
  auto under_file = write_export_file("x", dir.path / "plain" / "sub" / "x.png");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error().rfind((dir.path / "plain" / "sub").string() + ": ", 0), 0u) << under_file.error();
  EXPECT_EQ(read(dir.path / "plain"), "keep");

  // The target is a folder: the rename fails, the folder is untouched and no temporary file stays.
  fs::create_directories(dir.path / "taken.png" / "inner");
  auto over_folder = write_export_file("x", dir.path / "taken.png");
  ASSERT_FALSE(over_folder.ok());
  EXPECT_EQ(over_folder.error().rfind((dir.path / "taken.png").string() + ": ", 0), 0u) << over_folder.error();
  EXPECT_TRUE(fs::is_directory(dir.path / "taken.png" / "inner"));
  EXPECT_EQ(entries(dir.path), 2u);
}
