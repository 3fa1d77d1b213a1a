// Payload types of the files panes' and readers' messages: menu targets, the trash's receipts, the
// Host's desktop and the documents the readers open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/notice.hpp"

namespace veknative::app {

struct ScopedPath {
  std::string scope;
  std::string path;
  friend bool operator==(const ScopedPath&, const ScopedPath&) = default;
};
struct FileMenuTarget {
  std::string path;
  std::uint8_t first_flag = 0;
  std::uint8_t second_flag = 0;
  friend bool operator==(const FileMenuTarget&, const FileMenuTarget&) = default;
};
// What a move to the trash leaves for its undo: the entry's name, the project it was in, and for
// each trashed entry where it was and where it lies in the trash now.
struct TrashedItem {
  std::string former_path;
  std::string trashed_path;
  bool copied = false;  // it reached the trash by copying (another volume)
  friend bool operator==(const TrashedItem&, const TrashedItem&) = default;
};
struct TrashReceipt {
  std::string name;
  std::string root;
  std::vector<TrashedItem> items;
  friend bool operator==(const TrashReceipt&, const TrashReceipt&) = default;
};
// What the Host said of its desktop: whether it can open paths there, the name of its computer
// and of its file manager, and whether its files are this computer's own.
struct DesktopCapabilities {
  bool can_open = false;
  std::optional<std::string> host_name;
  std::optional<std::string> file_manager;
  bool is_local = false;
  friend bool operator==(const DesktopCapabilities&, const DesktopCapabilities&) = default;
};
// A file operation's outcome for the tree's notice and the status line, worded when drawn.
struct FileOpNotice {
  bool failed = false;
  NoticeText text;
  // A rename's old and new path: a preview of the old path follows it.
  std::optional<std::pair<std::string, std::string>> renamed{};
  friend bool operator==(const FileOpNotice&, const FileOpNotice&) = default;
};
// Where the user chose to save a downloaded file (none: the dialog was dismissed), with the
// project's root and the entry's path.
struct FileDownloadTarget {
  std::string root;
  std::string source;
  std::optional<std::string> chosen;
  friend bool operator==(const FileDownloadTarget&, const FileDownloadTarget&) = default;
};
struct MarkdownDoc {
  std::string title;
  std::string markdown;
  friend bool operator==(const MarkdownDoc&, const MarkdownDoc&) = default;
};

}  // namespace veknative::app
