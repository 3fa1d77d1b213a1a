// Deleting into the trash and restoring, on real folders: the home trash on this volume, the
// volume's own trash for /dev/shm (another file system here), the copy into the home trash, and
// trash-cli's trash-list as an independent reader of what was trashed.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdlib.h>

#include "project_files/operations.hpp"
#include "project_files/trash.hpp"
#include "scratch.hpp"

namespace veknative::project_files {
namespace {

const std::error_code kNoSuchEntry = std::make_error_code(std::errc::no_such_file_or_directory);

using TrashScratch = vektest::ScratchFolder;
const auto put_file = vektest::write_file;
const auto file_text = vektest::read_file;

// trash-list's lines ("DATE TIME PATH") for the home trash under `data_home`.
std::string trash_list(const fs::path& data_home) {
  const std::string command = "XDG_DATA_HOME='" + data_home.string() + "' trash-list 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf{};
  while (pipe && fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  return out;
}

class Trash : public ::testing::Test {
 protected:
  TrashScratch scratch_;
  fs::path root_ = scratch_.path / "my project";
  fs::path data_home_ = scratch_.path / "data";
  TrashPlaces places_{data_home_ / "Trash"};
  void SetUp() override {
    fs::create_directories(root_ / "docs" / "deep");
    fs::create_directories(data_home_);
    put_file(root_ / "a.txt", "a");
    put_file(root_ / "docs" / "deep" / "n%1 é.md", "n");
  }
};

TEST_F(Trash, DeleteMovesIntoTheHomeTrashAndUndoPutsItBack) {
  auto trashed = trash_entries(root_, {root_ / "a.txt", root_ / "docs", root_ / "a.txt"}, places_);
  ASSERT_TRUE(trashed) << trashed.error();
  ASSERT_EQ(trashed->size(), 2u);  // the same path twice is one entry
  EXPECT_EQ((*trashed)[0].former_path, root_ / "a.txt");
  EXPECT_EQ((*trashed)[0].trashed_path, places_.home_trash / "files" / "a.txt");
  EXPECT_FALSE((*trashed)[0].copied);
  EXPECT_FALSE(fs::exists(root_ / "a.txt"));
  EXPECT_FALSE(fs::exists(root_ / "docs"));
  const std::string info = file_text(places_.home_trash / "info" / "a.txt.trashinfo");
  EXPECT_EQ(info.substr(0, 13), "[Trash Info]\n");
  EXPECT_NE(info.find("Path=" + scratch_.path.string() + "/my%20project/a.txt\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate=20"), std::string::npos);
  // Another reader of the trash sees both, with their original paths.
  const std::string listed = trash_list(data_home_);
  EXPECT_NE(listed.find((root_ / "a.txt").string()), std::string::npos) << listed;
  EXPECT_NE(listed.find((root_ / "docs").string()), std::string::npos) << listed;

  // A second a.txt trashed later takes another name in the trash.
  put_file(root_ / "a.txt", "second");
  auto again = trash_entries(root_, {root_ / "a.txt"}, places_);
  ASSERT_TRUE(again);
  EXPECT_NE((*again)[0].trashed_path, (*trashed)[0].trashed_path);

  // Undo: the first record fails (its place is taken again), the second is still restored.
  put_file(root_ / "a.txt", "new");
  auto restored = restore_trashed_entry(*trashed);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), file_error(FileFault::RestoreOccupied, root_ / "a.txt"));
  EXPECT_EQ(file_text(root_ / "a.txt"), "new");
  EXPECT_EQ(file_text(root_ / "docs" / "deep" / "n%1 é.md"), "n");
  EXPECT_FALSE(fs::exists(places_.home_trash / "info" / "docs.trashinfo"));
  EXPECT_TRUE(fs::exists(places_.home_trash / "info" / "a.txt.trashinfo"));

  auto gone = restore_trashed_entry({TrashedEntry{root_ / "x", places_.home_trash / "files" / "x"}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), file_error(FileFault::TrashedMissing, places_.home_trash / "files" / "x"));
}

// A fresh account has no data folder yet: the home trash is made with the folders above it, and
// nothing lands in the volume's top folder.
TEST_F(Trash, AMissingHomeTrashIsMadeWithItsFolders) {
  const TrashPlaces fresh{data_home_ / "new" / "share" / "Trash"};
  auto trashed = trash_entries(root_, {root_ / "a.txt"}, fresh);
  ASSERT_TRUE(trashed) << trashed.error();
  EXPECT_EQ((*trashed)[0].trashed_path, fresh.home_trash / "files" / "a.txt");
  EXPECT_TRUE(fs::exists(fresh.home_trash / "info" / "a.txt.trashinfo"));
}

TEST_F(Trash, RestoreRecreatesAVanishedFolder) {
  auto trashed = trash_entries(root_, {root_ / "docs" / "deep" / "n%1 é.md"}, places_);
  ASSERT_TRUE(trashed) << trashed.error();
  fs::remove_all(root_ / "docs");
  ASSERT_TRUE(restore_trashed_entry(*trashed));
  EXPECT_EQ(file_text(root_ / "docs" / "deep" / "n%1 é.md"), "n");
  EXPECT_TRUE(fs::is_empty(places_.home_trash / "info"));
}

TEST_F(Trash, RefusalsLeaveEverythingInPlace) {
  const std::vector<std::pair<std::vector<fs::path>, FileError>> cases = {
      {{}, file_error(FileFault::NothingToDelete)},
      {{root_}, file_error(FileFault::RootItself)},
      {{root_ / "a.txt", scratch_.path / "data"}, file_error(FileFault::OutsideProject, scratch_.path / "data")},
      {{root_ / "ghost"}, file_error(FileFault::Inaccessible, root_ / "ghost", kNoSuchEntry)},
      {{root_ / "no" / "ghost"},
       file_error(FileFault::FolderUnreachable, root_ / "no", kNoSuchEntry)},
  };
  for (const auto& [paths, message] : cases) {
    SCOPED_TRACE(message);
    auto r = trash_entries(root_, paths, places_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), message);
  }
  EXPECT_TRUE(fs::exists(root_ / "a.txt"));
  EXPECT_FALSE(fs::exists(places_.home_trash / "files" / "a.txt"));
}

TEST_F(Trash, RemovingARecordNeedsTheTrashLayout) {
  fs::create_directories(scratch_.path / "t" / "info");
  fs::create_directories(scratch_.path / "t" / "stuff");
  put_file(scratch_.path / "t" / "info" / "a.txt.trashinfo", "");
  remove_trash_info(scratch_.path / "t" / "stuff" / "a.txt");
  remove_trash_info("a.txt");
  EXPECT_TRUE(fs::exists(scratch_.path / "t" / "info" / "a.txt.trashinfo"));
  remove_trash_info(scratch_.path / "t" / "files" / "a.txt");
  EXPECT_FALSE(fs::exists(scratch_.path / "t" / "info" / "a.txt.trashinfo"));
}

// /dev/shm is a file system of its own here: its entries go to its own trash, or, where that
// cannot be used, are copied into the home trash; both come back.
TEST_F(Trash, AnotherVolumeUsesItsOwnTrashOrACopy) {
  ASSERT_TRUE(fs::is_directory("/dev/shm"));
  TrashScratch shm("/dev/shm");
  const fs::path project = shm.path / "p";
  fs::create_directories(project / "sub");
  put_file(project / "sub" / "f.txt", "far");
  put_file(project / "g.txt", "copied");

  auto own = trash_entries(project, {project / "sub"}, places_);
  ASSERT_TRUE(own) << own.error();
  const fs::path volume_trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
  EXPECT_EQ((*own)[0].trashed_path.parent_path(), volume_trash / "files");
  const std::string info = file_text(volume_trash / "info" / ((*own)[0].trashed_path.filename().string() + ".trashinfo"));
  EXPECT_NE(info.find("Path=" + (project / "sub").lexically_relative("/dev/shm").string() + "\n"), std::string::npos)
      << info;
  ASSERT_TRUE(restore_trashed_entry(*own));
  EXPECT_EQ(file_text(project / "sub" / "f.txt"), "far");

  TrashPlaces home_only = places_;
  home_only.volume_trashes = false;
  auto copied = trash_entries(project, {project / "g.txt"}, home_only);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_TRUE((*copied)[0].copied);
  EXPECT_EQ((*copied)[0].trashed_path, places_.home_trash / "files" / "g.txt");
  EXPECT_FALSE(fs::exists(project / "g.txt"));
  EXPECT_NE(trash_list(data_home_).find((project / "g.txt").string()), std::string::npos);
  // Restoring crosses back by copying too, and leaves no record behind.
  ASSERT_TRUE(restore_trashed_entry(*copied));
  EXPECT_EQ(file_text(project / "g.txt"), "copied");
  EXPECT_FALSE(fs::exists(places_.home_trash / "files" / "g.txt"));
  EXPECT_FALSE(fs::exists(places_.home_trash / "info" / "g.txt.trashinfo"));
}

}  // namespace
}  // namespace veknative::project_files
