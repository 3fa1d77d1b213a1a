// The cast folder and how its files are read, written and locked. Every store file is replaced
// whole by the rename of a complete temporary file with a name of its own, so readers (which never
// lock) see the old or the new file; every read-change-write holds the exclusive lock on the
// store's companion ".lock" file from before the read until after the write, so writers in other
// threads and processes wait for each other and no change is lost. The cast folder is 0700 and
// its store files 0600: some of them hold tokens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::cast {

namespace fs = std::filesystem;

// Whole seconds since the Unix epoch from the system clock, 0 before 1970. Tests pin it.
std::uint64_t now_secs();
void pin_clock_for_tests(std::optional<std::uint64_t> secs);

// A fresh random version-4 UUID: 32 lower-case hex digits, the 36-character hyphenated form, and
// a six-digit code (the UUID as a big-endian 128-bit number modulo 1000000, leading zeros kept).
std::string random_hex32();
std::string random_ticket();
std::string random_six_digits();
// Tests script the codes random_six_digits gives (a source that returns none: random again).
void pin_codes_for_tests(std::function<std::optional<std::string>()> source);

fs::path cast_dir();
fs::path devices_path();
fs::path displays_path();
fs::path grants_path();
fs::path sessions_path();
fs::path annotations_path();
fs::path cast_config_path();
fs::path control_info_path();

// Creates `dir` and its missing ancestors; a folder named "cast" (or inside one) is made 0700.
Result<void, Error> make_cast_folders(const fs::path& dir);
// The cast folder as only its owner may use it: the folder 0700 and the files directly in it (the
// stores with their tokens, control.json, the lock files) 0600, tightened where they are looser.
// Errors: the system's reason for a folder or file it cannot change.
Result<void, Error> secure_cast_folder(const fs::path& dir);

// The exclusive lock of one store file, held while the value lives.
class StoreLock {
 public:
  StoreLock() = default;
  explicit StoreLock(int fd) : fd_(fd) {}
  StoreLock(StoreLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  StoreLock& operator=(StoreLock&& o) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

 private:
  int fd_ = -1;
};

// The companion lock path: the store file's name with ".lock" appended ("cast.lock" without one).
fs::path lock_path_for(const fs::path& store);
// Creates the folder and the lock file when missing and waits, without a time limit, for the
// exclusive lock. The error is the operating system's.
Result<StoreLock, Error> lock_store_file(const fs::path& store);

// The whole file; none when it does not exist; "read {}" with the cause otherwise.
Result<std::optional<std::string>, Error> read_store_bytes(const fs::path& path);
Error store_read_error(const fs::path& path, std::string cause);
Error store_parse_error(const fs::path& path, std::string cause);

// Reads a store file with `parse` (Result<T, std::string>(std::string_view)); a missing file
// gives `empty`.
template <class T, class Parse>
Result<T, Error> load_store(const fs::path& path, Parse&& parse, T empty) {
  auto bytes = VEK_TRY(read_store_bytes(path));
  if (!bytes.has_value()) return empty;
  auto rec = parse(std::string_view(*bytes));
  if (!rec) return vek::wire::err(store_parse_error(path, std::move(rec).error()));
  return std::move(rec).value();
}

// One file of a step that replaces several: its path, its new bytes (borrowed for the write), its
// mode (-1 keeps the mode of the file it replaces, else 0666 less the umask), and whether its
// folder is flushed after the rename. Without that flush a crash still leaves the old or the new
// file, never half of one; only the rename itself may be lost to a power cut.
struct FileWrite {
  fs::path path;
  std::string_view bytes;
  int mode = -1;
  bool flush_folder = true;
};
// Bytes added to a file that exists at the offset `at` (whatever lies beyond it, left by a writer
// stopped mid-append, is cut first).
struct FileAppend {
  fs::path path;
  std::uint64_t at = 0;
  std::string_view bytes;
};
// Replaces the files (whose folders exist) in one step: each new text goes to a temporary file with
// a name of this writer's own beside its file and is flushed to disk, then `append` (when given) is
// written and flushed, then each file is renamed over its own in the order given, then each folder
// asked for is flushed once. A crash leaves every file old or new, never half, and the appended
// bytes whole or cut short. The error names the file and the cause; a failed append is cut off
// again and nothing is renamed; a failed rename leaves the files before it replaced and those after
// it as they were.
Result<void, Error> write_files(std::span<const FileWrite> writes, const FileAppend* append = nullptr);

// Writes the record's indented text over the store file (folder created, file 0600).
Result<void, Error> write_store_file(const fs::path& path, const nlohmann::ordered_json& record);
Result<void, Error> write_store_bytes(const fs::path& path, std::string_view bytes, int mode);
// Writes a file inside a deck folder that already exists: "write {}: {}" or the rename's error.
Result<void, Error> write_deck_file(const fs::path& path, std::string_view bytes);

// Picks a new deck id ("cast-" and 8 hex digits) and creates its folder with `pages` inside; a
// folder it could not finish goes again.
Result<std::string, Error> deck_dir(const fs::path& base);
// The folder `deck_dir` made for a deck being written: it goes, with whatever was written into
// it, unless the deck was written whole and `keep` was called (a full disk leaves no folder).
class NewDeckFolder {
 public:
  NewDeckFolder(const fs::path& base, std::string_view id) : dir_(base / std::string(id)) {}
  ~NewDeckFolder() {
    std::error_code ec;
    if (!kept_) fs::remove_all(dir_, ec);
  }
  NewDeckFolder(const NewDeckFolder&) = delete;
  NewDeckFolder& operator=(const NewDeckFolder&) = delete;
  void keep() { kept_ = true; }

 private:
  fs::path dir_;
  bool kept_ = false;
};
// A deck id from outside that names a folder directly inside the cast folder: "cast-" and 8 lower-
// case hex digits, or another plain name without "/", "\\", "..", NUL or a leading dot.
bool is_safe_deck_id(std::string_view id);

Error os_error(int err_no);

// Lock, run `change` (which loads, changes and saves), unlock on every path.
template <class F>
auto with_store_lock(const fs::path& store, F&& change) -> decltype(change()) {
  auto lock = VEK_TRY(lock_store_file(store));
  return change();
}

}  // namespace veknative::cast
