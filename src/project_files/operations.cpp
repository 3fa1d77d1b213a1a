#include "project_files/operations.hpp"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "project_files/names.hpp"

#if defined(__linux__)
#include <fcntl.h>
#include <stdio.h>
#endif

namespace veknative::project_files {

namespace {

bool is_real_folder(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  return !ec && fs::is_directory(st);
}

// The path without trailing separators and "." components, the way the final name is read:
// "a/b/" and "a/b/." both end in "b".
fs::path without_trailing_dots(const fs::path& p) {
  std::string s = p.string();
  while (true) {
    if (s.size() > 1 && s.back() == '/') {
      s.pop_back();
    } else if (s.size() > 2 && s.ends_with("/.")) {
      s.resize(s.size() - 2);
    } else {
      break;
    }
  }
  return fs::path(s);
}

// The final name, or nothing for a path that ends in ".." or is a bare root.
std::optional<fs::path> final_name(const fs::path& p) {
  const fs::path name = without_trailing_dots(p).filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

fs::path parent_or_current(const fs::path& p) {
  fs::path parent = without_trailing_dots(p).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// Steps 1 to 3 of creating an entry: the name, the folder, and the new path inside it.
PathResult new_entry_target(const fs::path& root, const fs::path& folder, std::string_view name) {
  if (auto problem = entry_name_problem(name)) return err(bad_name(*problem, name));
  auto dir = resolve_project_dir(root, folder);
  if (!dir) return dir;
  fs::path target = *dir / fs::path(std::string(name));
  if (!is_inside_dir(*dir, target)) return err(file_error(FileFault::OutsideProject, target));
  return target;
}

// The source entry of a copy or move and its target folder, refusing a folder into itself.
struct Pair {
  fs::path source;
  fs::path folder;
};
Result<Pair, FileError> source_and_folder(const fs::path& root, const fs::path& source, const fs::path& folder,
                                          FileFault into_itself) {
  auto src = VEK_TRY(resolve_project_entry(root, source));
  auto dir = VEK_TRY(resolve_project_dir(root, folder));
  if (is_real_folder(src) && contains_path(src, dir)) return err(file_error(into_itself));
  return Pair{src, dir};
}

void clean_up(const fs::path& destination) {
  std::error_code ignored;
  remove_entry(destination, ignored);
}

}  // namespace

FileError file_error(FileFault fault, const fs::path& path, const std::error_code& ec, const fs::path& target) {
  FileError e;
  e.fault = fault;
  e.path = path.string();
  e.target = target.string();
  if (ec) e.reason = ec.message();
  return e;
}

FileError bad_name(NameProblem problem, std::string_view name) {
  FileError e;
  e.fault = FileFault::BadName;
  e.path = std::string(name);
  e.name_problem = problem;
  return e;
}

bool entry_exists(const fs::path& path, std::error_code& ec) {
  const auto st = fs::symlink_status(path, ec);
  if (!ec && st.type() == fs::file_type::not_found) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return !ec;
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return entry_exists(path, ec);
}

bool contains_path(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin(), p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty() && std::next(f) == folder.end()) return true;  // a trailing separator
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

bool crosses_devices(const std::error_code& ec) {
  if (ec == std::errc::cross_device_link) return true;
#if defined(_WIN32)
  return ec.value() == 17;  // the system's not-same-device error
#else
  return ec.value() == EXDEV;
#endif
}

void rename_no_replace(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) {
    ec = std::error_code(errno, std::generic_category());
    return;
  }
  // A file system that cannot promise it: look just before instead.
#endif
  if (entry_exists(to)) {
    ec = std::make_error_code(std::errc::file_exists);
    return;
  }
  fs::rename(from, to, ec);
}

void remove_entry(const fs::path& path, std::error_code& ec) {
  ec.clear();
  const auto st = fs::symlink_status(path, ec);
  if (ec) return;
  if (fs::is_directory(st))
    fs::remove_all(path, ec);
  else
    fs::remove(path, ec);
}

PathResult canonical_project_root(const fs::path& root) {
  std::error_code ec;
  auto c = fs::canonical(root, ec);
  if (ec) return err(file_error(FileFault::RootUnreadable, root, ec));
  return c;
}

PathResult resolve_project_entry(const fs::path& root, const fs::path& path) {
  auto base = canonical_project_root(root);
  if (!base) return base;
  const auto name = final_name(path);
  if (!name) return err(file_error(FileFault::InvalidPath, path));
  const fs::path parent = parent_or_current(path);
  std::error_code ec;
  const fs::path canonical_parent = fs::canonical(parent, ec);
  if (ec) return err(file_error(FileFault::FolderUnreachable, parent, ec));
  fs::path entry = canonical_parent / *name;
  // The root itself is named before the containment test, whose parent lies outside it.
  if (entry == *base) return err(file_error(FileFault::RootItself));
  if (!contains_path(*base, canonical_parent)) return err(file_error(FileFault::OutsideProject, path));
  if (!entry_exists(entry, ec)) return err(file_error(FileFault::Inaccessible, entry, ec));
  return entry;
}

PathResult resolve_project_dir(const fs::path& root, const fs::path& folder) {
  auto base = canonical_project_root(root);
  if (!base) return base;
  std::error_code ec;
  const fs::path dir = fs::canonical(folder, ec);
  if (ec) return err(file_error(FileFault::FolderUnreachable, folder, ec));
  if (!contains_path(*base, dir)) return err(file_error(FileFault::OutsideProject, dir));
  if (!fs::is_directory(dir, ec)) return err(file_error(FileFault::NotFolder, dir));
  return dir;
}

bool is_inside_dir(const fs::path& base, const fs::path& path) {
  const auto b = canonical_or_none(base);
  if (!b) return false;
  if (auto p = canonical_or_none(path)) return contains_path(*b, *p);
  const auto name = final_name(path);
  if (!name) return false;
  const auto parent = canonical_or_none(parent_or_current(path));
  if (!parent) return false;
  return contains_path(*b, *parent / *name);
}

PathResult create_file_entry(const fs::path& root, const fs::path& folder, std::string_view name) {
  auto target = new_entry_target(root, folder, name);
  if (!target) return target;
  // "x": fails when anything at all is there, a dangling link included.
  std::FILE* f = std::fopen(target->c_str(), "wx");
  if (!f) {
    const int e = errno;
    if (e == EEXIST) return err(file_error(FileFault::FileExists, *target));
    return err(file_error(FileFault::CreateFileFailed, *target, std::error_code(e, std::generic_category())));
  }
  std::fclose(f);
  return target;
}

PathResult create_folder_entry(const fs::path& root, const fs::path& folder, std::string_view name) {
  auto target = new_entry_target(root, folder, name);
  if (!target) return target;
  std::error_code ec;
  const bool made = fs::create_directory(*target, ec);
  if (ec == std::errc::file_exists || (!ec && !made)) return err(file_error(FileFault::EntryExists, *target));
  if (ec) return err(file_error(FileFault::CreateFolderFailed, *target, ec));
  return target;
}

PathResult rename_entry(const fs::path& root, const fs::path& path, std::string_view new_name) {
  if (auto problem = entry_name_problem(new_name)) return err(bad_name(*problem, new_name));
  auto entry = resolve_project_entry(root, path);
  if (!entry) return entry;
  if (!entry->has_parent_path()) return err(file_error(FileFault::InvalidPath, *entry));
  const fs::path target = entry->parent_path() / fs::path(std::string(new_name));
  if (target == *entry) return target;
  bool same_entry = false;
  if (entry_exists(target)) {
    const auto a = canonical_or_none(target), b = canonical_or_none(*entry);
    if (!(a && b && *a == *b)) return err(file_error(FileFault::EntryExists, target));
    same_entry = true;  // the same entry under another spelling of its name
  }
  std::error_code ec;
  if (same_entry)
    fs::rename(*entry, target, ec);
  else
    rename_no_replace(*entry, target, ec);
  if (ec == std::errc::file_exists) return err(file_error(FileFault::EntryExists, target));
  if (ec) return err(file_error(FileFault::RenameFailed, *entry, ec));
  return target;
}

fs::path unique_destination(const fs::path& folder, const fs::path& name) {
  fs::path candidate = folder / name;
  if (!entry_exists(candidate)) return candidate;
  // A leading dot belongs to the stem: ".env" has no extension, "archive.tar.gz" the extension "gz".
  const std::string text = name.string();
  const std::size_t dot = text.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? text.substr(0, dot) : text;
  const std::string extension = has_extension ? text.substr(dot + 1) : std::string();
  for (std::uint32_t n = 1;; ++n) {
    std::string next = fmt::format("{} ({})", stem, n);
    if (!extension.empty()) next += "." + extension;
    candidate = folder / next;
    if (!entry_exists(candidate)) return candidate;
    if (n == UINT32_MAX) return candidate;
  }
}

Done copy_tree(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  const auto st = fs::symlink_status(source, ec);
  if (ec) return err(file_error(FileFault::Unreadable, source, ec));
  if (fs::is_symlink(st)) return err(file_error(FileFault::LinkNotCopied, source));
  if (!fs::is_directory(st)) {
    fs::copy_file(source, destination, fs::copy_options::none, ec);
    if (ec) return err(file_error(FileFault::CopyFailed, source, ec, destination));
    return {};
  }
  const bool made = fs::create_directory(destination, ec);
  if (!ec && !made) ec = std::make_error_code(std::errc::file_exists);
  if (ec) return err(file_error(FileFault::MakeFolderFailed, destination, ec));
  fs::directory_iterator it(source, ec);
  if (ec) return err(file_error(FileFault::FolderUnreadable, source, ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return err(file_error(FileFault::FolderUnreadable, source, ec));
    auto copied = copy_tree(it->path(), destination / it->path().filename());
    if (!copied) return copied;
  }
  if (ec) return err(file_error(FileFault::FolderUnreadable, source, ec));
  fs::permissions(destination, st.permissions(), fs::perm_options::replace, ec);
  if (ec) return err(file_error(FileFault::PermissionsNotCopied, destination, ec));
  return {};
}

PathResult copy_entry(const fs::path& root, const fs::path& source, const fs::path& folder) {
  auto pair = VEK_TRY(source_and_folder(root, source, folder, FileFault::CopyIntoItself));
  const auto name = final_name(pair.source);
  if (!name) return err(file_error(FileFault::InvalidPath, pair.source));
  const fs::path destination = unique_destination(pair.folder, *name);
  if (auto copied = copy_tree(pair.source, destination); !copied) {
    clean_up(destination);
    return err(std::move(copied).error());
  }
  return destination;
}

PathResult move_entry(const fs::path& root, const fs::path& source, const fs::path& folder) {
  auto pair = VEK_TRY(source_and_folder(root, source, folder, FileFault::MoveIntoItself));
  const fs::path& src = pair.source;
  if (!src.has_parent_path()) return err(file_error(FileFault::InvalidPath, src));
  if (src.parent_path() == pair.folder) return src;
  const auto name = final_name(src);
  if (!name) return err(file_error(FileFault::InvalidPath, src));
  const fs::path destination = unique_destination(pair.folder, *name);
  std::error_code ec;
  rename_no_replace(src, destination, ec);
  if (!ec) return destination;
  if (!crosses_devices(ec)) return err(file_error(FileFault::MoveFailed, src, ec, destination));
  if (auto copied = copy_tree(src, destination); !copied) {
    clean_up(destination);
    return err(caused_by(file_error(FileFault::CrossMoveFailed), std::move(copied).error()));
  }
  remove_entry(src, ec);
  if (ec) return err(file_error(FileFault::SourceNotRemoved, src, ec, destination));
  return destination;
}

}  // namespace veknative::project_files
