// Create, rename, copy and move on real temporary trees: results on disk, refusals that leave
// disk alone, links that lead out of the project, and a move from one file system to another.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdlib.h>
#include <unistd.h>

#include "project_files/operations.hpp"
#include "scratch.hpp"

namespace veknative::project_files {
namespace {

const std::error_code kMissing = std::make_error_code(std::errc::no_such_file_or_directory);

using vektest::read_file;
using vektest::ScratchFolder;
using vektest::write_file;

// Every path under a folder, for "nothing changed" checks.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(e.path().lexically_relative(dir).string());
  return out;
}

class ProjectOps : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
  fs::path root_ = scratch_.path / "project";
  fs::path outside_ = scratch_.path / "outside";
  void SetUp() override {
    fs::create_directories(root_ / "docs" / "deep");
    fs::create_directories(outside_);
    write_file(root_ / "report.md", "report");
    write_file(root_ / ".env", "X=1");
    write_file(outside_ / "secret.txt", "secret");
    fs::create_directory_symlink(outside_, root_ / "out-link");
  }
};

TEST_F(ProjectOps, CreateMakesNewEntriesAndNeverReplacesOrEscapes) {
  auto file = create_file_entry(root_, root_ / "docs", "a.txt");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, root_ / "docs" / "a.txt");
  EXPECT_TRUE(fs::is_regular_file(*file));
  EXPECT_EQ(fs::file_size(*file), 0u);
  auto folder = create_folder_entry(root_, root_, "new");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(fs::is_directory(root_ / "new"));

  const auto before = listing(outside_);
  struct Case {
    std::function<PathResult()> op;
    FileError error;
  };
  const std::vector<Case> cases = {
      {[&] { return create_file_entry(root_, root_ / "docs", "a.txt"); },
       file_error(FileFault::FileExists, root_ / "docs" / "a.txt")},
      {[&] { return create_folder_entry(root_, root_, "report.md"); }, file_error(FileFault::EntryExists, root_ / "report.md")},
      {[&] { return create_folder_entry(root_, root_, "new"); }, file_error(FileFault::EntryExists, root_ / "new")},
      {[&] { return create_file_entry(root_, outside_, "x.txt"); }, file_error(FileFault::OutsideProject, outside_)},
      {[&] { return create_file_entry(root_, root_ / "out-link", "x.txt"); }, file_error(FileFault::OutsideProject, outside_)},
      {[&] { return create_file_entry(root_, root_ / "docs" / ".." / "..", "x.txt"); },
       file_error(FileFault::OutsideProject, scratch_.path)},
      {[&] { return create_file_entry(root_, root_ / "report.md", "x.txt"); },
       file_error(FileFault::NotFolder, root_ / "report.md")},
      {[&] { return create_file_entry(root_, root_ / "missing", "x.txt"); },
       file_error(FileFault::FolderUnreachable, root_ / "missing", kMissing)},
      // The name is checked before any path is looked at.
      {[&] { return create_file_entry(scratch_.path / "no-root", root_, "a/b"); }, bad_name(NameProblem::Slash, "a/b")},
      {[&] { return create_file_entry(scratch_.path / "no-root", root_, "ok"); },
       file_error(FileFault::RootUnreadable, scratch_.path / "no-root", kMissing)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto r = cases[i].op();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), cases[i].error);
  }
  // A name that is already a link leading out: the existing link refuses, and nothing appears
  // outside.
  fs::create_symlink(outside_ / "planted.txt", root_ / "docs" / "dangling");
  fs::create_symlink(outside_ / "secret.txt", root_ / "docs" / "pointing-out");
  auto dangling = create_file_entry(root_, root_ / "docs", "dangling");
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error(), file_error(FileFault::FileExists, root_ / "docs" / "dangling"));
  auto pointing = create_file_entry(root_, root_ / "docs", "pointing-out");
  ASSERT_FALSE(pointing);
  EXPECT_EQ(pointing.error(), file_error(FileFault::OutsideProject, root_ / "docs" / "pointing-out"));
  EXPECT_EQ(listing(outside_), before);
  EXPECT_EQ(read_file(outside_ / "secret.txt"), "secret");
}

TEST_F(ProjectOps, RenameKeepsToTheProjectAndToFreeNames) {
  auto same = rename_entry(root_, root_ / "report.md", "report.md");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, root_ / "report.md");
  auto renamed = rename_entry(root_, root_ / "report.md", "notes.md");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, root_ / "notes.md");
  EXPECT_EQ(read_file(root_ / "notes.md"), "report");
  EXPECT_FALSE(fs::exists(root_ / "report.md"));
  // A trailing separator or "." still names the entry.
  auto folder = rename_entry(root_, (root_ / "docs").string() + "/.", "papers");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(fs::is_directory(root_ / "papers" / "deep"));

  const std::vector<std::pair<PathResult, FileError>> refusals = {
      {rename_entry(root_, root_ / "notes.md", ".env"), file_error(FileFault::EntryExists, root_ / ".env")},
      {rename_entry(root_, root_, "x"), file_error(FileFault::RootItself)},
      {rename_entry(root_, root_ / "papers" / "..", "x"), file_error(FileFault::InvalidPath, root_ / "papers" / "..")},
      {rename_entry(root_, outside_ / "secret.txt", "x"), file_error(FileFault::OutsideProject, outside_ / "secret.txt")},
      {rename_entry(root_, root_ / "out-link" / "secret.txt", "x"),
       file_error(FileFault::OutsideProject, root_ / "out-link" / "secret.txt")},
      {rename_entry(root_, root_ / "ghost", "x"),
       file_error(FileFault::Inaccessible, root_ / "ghost", kMissing)},
      {rename_entry(root_, root_ / "notes.md", "CON.txt"), bad_name(NameProblem::Reserved, "CON.txt")},
  };
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(refusals[i].first);
    EXPECT_EQ(refusals[i].first.error(), refusals[i].second);
  }
  EXPECT_EQ(read_file(root_ / ".env"), "X=1");
  EXPECT_EQ(read_file(outside_ / "secret.txt"), "secret");
  // The link itself may be renamed; what it points at stays.
  auto link = rename_entry(root_, root_ / "out-link", "elsewhere");
  ASSERT_TRUE(link);
  EXPECT_TRUE(fs::is_symlink(root_ / "elsewhere"));
  EXPECT_TRUE(fs::exists(outside_ / "secret.txt"));
}

TEST_F(ProjectOps, CopyPicksFreeNamesAndRemovesAPartialCopy) {
  EXPECT_EQ(unique_destination(root_, "absent.md"), root_ / "absent.md");
  auto first = copy_entry(root_, root_ / "report.md", root_);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, root_ / "report (1).md");
  EXPECT_EQ(*copy_entry(root_, root_ / "report.md", root_), root_ / "report (2).md");
  EXPECT_EQ(*copy_entry(root_, root_ / ".env", root_), root_ / ".env (1)");
  write_file(root_ / "archive.tar.gz", "");
  EXPECT_EQ(unique_destination(root_, "archive.tar.gz"), root_ / "archive.tar (1).gz");

  write_file(root_ / "docs" / "deep" / "leaf.txt", "leaf");
  fs::permissions(root_ / "docs" / "deep", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto tree = copy_entry(root_, root_ / "docs", root_ / "docs" / "..");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(*tree, root_ / "docs (1)");
  EXPECT_EQ(read_file(root_ / "docs (1)" / "deep" / "leaf.txt"), "leaf");
  EXPECT_EQ(fs::status(root_ / "docs (1)" / "deep").permissions(), fs::status(root_ / "docs" / "deep").permissions());

  auto into_itself = copy_entry(root_, root_ / "docs", root_ / "docs" / "deep");
  ASSERT_FALSE(into_itself);
  EXPECT_EQ(into_itself.error(), file_error(FileFault::CopyIntoItself));

  // A folder holding a link: the copy stops there and what it made is gone again.
  fs::create_directories(root_ / "with-link" / "a");
  write_file(root_ / "with-link" / "a" / "f.txt", "f");
  fs::create_symlink("a/f.txt", root_ / "with-link" / "z-link");
  const auto before = listing(root_);
  auto linked = copy_entry(root_, root_ / "with-link", root_ / "docs");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), file_error(FileFault::LinkNotCopied, root_ / "with-link" / "z-link"));
  EXPECT_EQ(listing(root_), before);

  auto root_copy = copy_entry(root_, root_, root_ / "docs");
  ASSERT_FALSE(root_copy);
  EXPECT_EQ(root_copy.error(), file_error(FileFault::RootItself));
}

TEST_F(ProjectOps, MoveRenamesWithinAVolumeAndCopiesAcrossVolumes) {
  auto stay = move_entry(root_, root_ / "report.md", root_);
  ASSERT_TRUE(stay);
  EXPECT_EQ(*stay, root_ / "report.md");
  write_file(root_ / "docs" / "report.md", "older");
  auto moved = move_entry(root_, root_ / "report.md", root_ / "docs");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, root_ / "docs" / "report (1).md");
  EXPECT_EQ(read_file(root_ / "docs" / "report.md"), "older");
  EXPECT_FALSE(fs::exists(root_ / "report.md"));
  auto into_itself = move_entry(root_, root_ / "docs", root_ / "docs" / "deep");
  ASSERT_FALSE(into_itself);
  EXPECT_EQ(into_itself.error(), file_error(FileFault::MoveIntoItself));
  auto outward = move_entry(root_, root_ / ".env", root_ / "out-link");
  ASSERT_FALSE(outward);
  EXPECT_EQ(outward.error(), file_error(FileFault::OutsideProject, outside_));
  EXPECT_TRUE(fs::exists(root_ / ".env"));

  // /dev/shm is a file system of its own here; with "/" as the project both ends are inside it.
  ASSERT_TRUE(fs::is_directory("/dev/shm"));
  ScratchFolder other("/dev/shm");
  fs::create_directories(other.path / "tree" / "sub");
  write_file(other.path / "tree" / "sub" / "f.txt", "across");
  auto across = move_entry("/", other.path / "tree", root_ / "docs");
  ASSERT_TRUE(across) << across.error();
  EXPECT_EQ(*across, root_ / "docs" / "tree");
  EXPECT_EQ(read_file(root_ / "docs" / "tree" / "sub" / "f.txt"), "across");
  EXPECT_FALSE(fs::exists(other.path / "tree"));
  // A link inside stops the copy phase; the source stays whole and nothing is left behind.
  fs::create_directories(other.path / "linked");
  fs::create_symlink("/etc/hostname", other.path / "linked" / "l");
  auto failed = move_entry("/", other.path / "linked", root_ / "docs");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), caused_by(file_error(FileFault::CrossMoveFailed),
                                      file_error(FileFault::LinkNotCopied, other.path / "linked" / "l")));
  EXPECT_TRUE(fs::is_symlink(other.path / "linked" / "l"));
  EXPECT_FALSE(fs::exists(root_ / "docs" / "linked"));
}

}  // namespace
}  // namespace veknative::project_files
