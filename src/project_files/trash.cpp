#include "project_files/trash.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "project_files/operations.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veknative::project_files {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)

// Percent-encoded as a URL path: unreserved characters and "/" stay, every other byte is %XX.
std::string encoded_path(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

std::optional<dev_t> device_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// The top folder of the volume that holds `path`: the last ancestor on the same device.
fs::path volume_top(const fs::path& path, dev_t device) {
  fs::path top = path.parent_path();
  while (top.has_parent_path() && top.parent_path() != top) {
    const auto d = device_of(top.parent_path());
    if (!d || *d != device) break;
    top = top.parent_path();
  }
  return top;
}

// A trash folder with its "files" and "info", made owner-only where missing; false when it
// cannot be used (a link, another owner, no permission).
bool ready_trash(const fs::path& trash) {
  for (const fs::path& dir : {trash, trash / "files", trash / "info"}) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
      if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0) return false;
      if (::lstat(dir.c_str(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  }
  return true;
}

// The volume's own trash: TOP/.Trash/UID when TOP/.Trash is a real sticky folder, else
// TOP/.Trash-UID.
std::optional<fs::path> volume_trash(const fs::path& top) {
  const std::string uid = std::to_string(::getuid());
  struct stat st {};
  const fs::path shared = top / ".Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && ready_trash(shared / uid))
    return shared / uid;
  if (ready_trash(top / (".Trash-" + uid))) return top / (".Trash-" + uid);
  return std::nullopt;
}

// Reserves a free name in the trash by creating its record exclusively, and writes the record.
std::optional<fs::path> reserve_record(const fs::path& trash, const fs::path& name, const std::string& recorded) {
  const std::string text = name.string();
  for (unsigned n = 1; n < 100000; ++n) {
    const std::string candidate = n == 1 ? text : fmt::format("{}.{}", text, n);
    if (entry_exists(trash / "files" / candidate)) continue;
    const fs::path info = trash / "info" / (candidate + ".trashinfo");
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    const std::string body =
        fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", encoded_path(recorded), deletion_date());
    const bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    ::close(fd);
    if (!written) {
      ::unlink(info.c_str());
      return std::nullopt;
    }
    return trash / "files" / candidate;
  }
  return std::nullopt;
}

void drop_record(const fs::path& trashed) { remove_trash_info(trashed); }

Result<TrashedEntry, FileError> trash_one(const fs::path& entry, const TrashPlaces& places) {
  const auto failed = [&](const std::error_code& ec) { return err(file_error(FileFault::TrashFailed, entry, ec)); };
  const auto no_trash = [&] { return err(file_error(FileFault::NoTrash, entry)); };
  const auto device = device_of(entry);
  if (!device) return failed(std::error_code(errno, std::generic_category()));
  // The home trash is made where it is missing, with the folders above it (a fresh account has no
  // ~/.local/share yet): else its entries would land in the volume's top folder.
  if (!places.home_trash.empty()) {
    std::error_code made;
    fs::create_directories(places.home_trash.parent_path(), made);
  }
  const bool home_ready = ready_trash(places.home_trash);
  const auto home_device = home_ready ? device_of(places.home_trash) : std::nullopt;

  // The home trash on the same volume; the volume's own trash; the home trash by copying.
  std::optional<fs::path> trash;
  std::string recorded = entry.string();
  bool copy = false;
  if (home_device && *home_device == *device) {
    trash = places.home_trash;
  } else {
    const fs::path top = volume_top(entry, *device);
    if (places.volume_trashes) trash = volume_trash(top);
    if (trash) {
      recorded = entry.lexically_relative(top).string();  // relative to the volume's top
    } else if (home_ready) {
      trash = places.home_trash;
      copy = true;
    }
  }
  if (!trash) return no_trash();
  const auto target = reserve_record(*trash, entry.filename(), recorded);
  if (!target) return no_trash();
  std::error_code ec;
  if (!copy) {
    rename_no_replace(entry, *target, ec);
    if (crosses_devices(ec) && trash == places.home_trash)
      copy = true;  // a bind mount, say
    else if (ec) {
      drop_record(*target);
      return failed(ec);
    }
  }
  if (copy) {
    if (auto copied = copy_tree(entry, *target); !copied) {
      remove_entry(*target, ec);
      drop_record(*target);
      return err(caused_by(file_error(FileFault::TrashFailed, entry), std::move(copied).error()));
    }
    remove_entry(entry, ec);
    if (ec) {
      // The original stays where it was; the copy in the trash would only confuse.
      std::error_code ignored;
      remove_entry(*target, ignored);
      drop_record(*target);
      return failed(ec);
    }
  }
  return TrashedEntry{entry, *target, copy};
}

#endif

}  // namespace

TrashPlaces TrashPlaces::from_environment() {
  TrashPlaces p;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data && fs::path(data).is_absolute()) {
    p.home_trash = fs::path(data) / "Trash";
  } else {
    const char* home = std::getenv("HOME");
    p.home_trash = fs::path(home && *home ? home : "/") / ".local" / "share" / "Trash";
  }
  return p;
}

Result<std::vector<TrashedEntry>, FileError> trash_entries(const fs::path& root, const std::vector<fs::path>& paths) {
  return trash_entries(root, paths, TrashPlaces::from_environment());
}

Result<std::vector<TrashedEntry>, FileError> trash_entries(const fs::path& root, const std::vector<fs::path>& paths,
                                                           const TrashPlaces& places) {
  if (paths.empty()) return err(file_error(FileFault::NothingToDelete));
  std::vector<fs::path> entries;
  for (const auto& p : paths) {
    auto entry = VEK_TRY(resolve_project_entry(root, p));
    bool seen = false;
    for (const auto& e : entries) seen = seen || e == entry;
    if (!seen) entries.push_back(entry);
  }
  if (entries.empty()) return err(file_error(FileFault::NothingToTrash));
  for (const auto& e : entries) {
    std::error_code ec;
    if (!entry_exists(e, ec)) return err(file_error(FileFault::Inaccessible, e, ec));
    if (e.filename().empty()) return err(file_error(FileFault::InvalidPath, e));
  }
#if defined(_WIN32)
  (void)places;
  return err(file_error(FileFault::TrashUnsupported));
#else
  std::vector<TrashedEntry> out;
  for (const auto& e : entries) {
    out.push_back(VEK_TRY(trash_one(e, places)));
  }
  return out;
#endif
}

Result<void, FileError> restore_trashed_entry(const std::vector<TrashedEntry>& records) {
  std::optional<FileError> first;
  const auto fail = [&](FileError message) {
    if (!first) first = std::move(message);
  };
  for (const auto& r : records) {
    if (entry_exists(r.former_path)) {
      fail(file_error(FileFault::RestoreOccupied, r.former_path));
      continue;
    }
    if (!entry_exists(r.trashed_path)) {
      fail(file_error(FileFault::TrashedMissing, r.trashed_path));
      continue;
    }
    if (!r.former_path.has_parent_path() || r.former_path.parent_path() == r.former_path) {
      fail(file_error(FileFault::InvalidFormerPath, r.former_path));
      continue;
    }
    const fs::path parent = r.former_path.parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      fail(file_error(FileFault::MakeFolderFailed, parent, ec));
      continue;
    }
    rename_no_replace(r.trashed_path, r.former_path, ec);
    if (!ec) {
      remove_trash_info(r.trashed_path);
      continue;
    }
    if (!crosses_devices(ec)) {
      fail(file_error(FileFault::RestoreFailed, r.former_path, ec));
      continue;
    }
    if (auto copied = copy_tree(r.trashed_path, r.former_path); !copied) {
      fail(caused_by(file_error(FileFault::RestoreCopyFailed, r.former_path), std::move(copied).error()));
      continue;
    }
    remove_entry(r.trashed_path, ec);
    if (ec) {
      fail(file_error(FileFault::TrashCopyNotCleaned, r.former_path, ec));
      continue;
    }
    remove_trash_info(r.trashed_path);
  }
  if (first) return err(std::move(*first));
  return {};
}

void remove_trash_info(const fs::path& trashed_path) {
  const fs::path files = trashed_path.parent_path();
  if (files.empty() || files.filename() != "files") return;
  const fs::path trash = files.parent_path();
  if (trash.empty()) return;
  const fs::path name = trashed_path.filename();
  if (name.empty()) return;
  std::error_code ignored;
  fs::remove(trash / "info" / (name.string() + ".trashinfo"), ignored);
}

}  // namespace veknative::project_files
