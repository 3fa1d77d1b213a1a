#include "base/atomic_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "temp_folder.hpp"

namespace fs = std::filesystem;
using veknative::base::atomic_write_file;
using veknative::base::read_file;

namespace {

struct TempDir {
  vektest::TempFolder folder{"vek-atomic-"};
  const fs::path& path = folder;
};

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporaries) {
  TempDir dir;
  auto target = dir.path / "nested" / "preferences.json";
  ASSERT_TRUE(atomic_write_file(target, "first").ok());
  ASSERT_TRUE(atomic_write_file(target, "second, longer").ok());
  auto text = read_file(target);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "second, longer");
  int entries = 0;
  for (auto& e : fs::directory_iterator(target.parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
  TempDir dir;
  auto target = dir.path / "state.json";
  ASSERT_TRUE(atomic_write_file(target, "kept").ok());
  // A folder that cannot be written: the write fails and the old content stays.
  ::chmod(dir.path.c_str(), 0500);
  auto st = atomic_write_file(target, "lost");
  ::chmod(dir.path.c_str(), 0700);
  if (::geteuid() != 0) {  // root ignores folder permissions
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find(target.string()), std::string::npos);
  }
  EXPECT_EQ(*read_file(target), st.ok() ? "lost" : "kept");
}

TEST(AtomicFile, MissingFileReadNamesThePath) {
  auto r = read_file("/nonexistent/vek/file.json");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("/nonexistent/vek/file.json"), std::string::npos);
}

}  // namespace
