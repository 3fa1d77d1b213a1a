#include "ui/texts.hpp"

#include <cmath>

#include <fmt/format.h>

#include "ui/text_count.hpp"
#include "ui/text_keys/ui.hpp"

namespace veknative::ui {
namespace {

#include "ui/text_table.inc"

static_assert(sizeof(kTextsEn) / sizeof(kTextsEn[0]) == kUiTextCount);
static_assert(sizeof(kTextsZh) / sizeof(kTextsZh[0]) == kUiTextCount);

void replace_all(std::string& s, std::string_view pattern, std::string_view value) {
  if (pattern.empty()) return;
  std::string out;
  std::size_t from = 0;
  bool any = false;
  for (std::size_t at = s.find(pattern); at != std::string::npos; at = s.find(pattern, from)) {
    if (!any) out.reserve(s.size() + value.size());
    any = true;
    out.append(s, from, at - from);
    out.append(value);
    from = at + pattern.size();
  }
  if (!any) return;
  out.append(s, from, std::string::npos);
  s = std::move(out);
}

std::string fill_one(UiLanguage zh, UiTextKey key, std::string_view name, std::string value) {
  return ui_text_fill(zh, key, {{name, std::move(value)}});
}

}  // namespace

std::string_view ui_text_en(UiTextKey key) { return kTextsEn[static_cast<std::uint16_t>(key)]; }
std::string_view ui_text_zh(UiTextKey key) { return kTextsZh[static_cast<std::uint16_t>(key)]; }

std::optional<UiTextKey> ui_text_key(int number) {
  if (number < 0 || number >= kUiTextCount) return std::nullopt;
  return static_cast<UiTextKey>(number);
}

std::string ui_text_or_key(UiLanguage zh, int number) {
  if (auto key = ui_text_key(number)) return std::string(ui_text(zh, *key));
  return fmt::format("ui-text-{}", number);
}

std::string ui_text_fill(UiLanguage zh, UiTextKey key, const FillPairs& pairs) {
  std::string s(ui_text(zh, key));
  std::string pattern;
  for (const auto& [name, value] : pairs) {
    pattern.assign("{").append(name).append("}");
    replace_all(s, pattern, value);
  }
  return s;
}

std::string text_goal_round(UiLanguage zh, std::int64_t started, std::int64_t max) {
  return ui_text_fill(zh, text_key::RoundStartedMax, {{"started", std::to_string(started)}, {"max", std::to_string(max)}});
}

std::string text_todo_counts(UiLanguage zh, std::uint64_t completed, std::uint64_t in_progress,
                             std::uint64_t pending) {
  static constexpr std::string_view kSeparator = "\u2002\u00B7\u2002";
  const std::pair<UiTextKey, std::uint64_t> parts[] = {
      {text_key::CountCompleted, completed}, {text_key::CountInProgress, in_progress}, {text_key::CountPending, pending}};
  std::string out;
  for (const auto& [key, n] : parts) {
    if (n == 0) continue;
    if (!out.empty()) out += kSeparator;
    out += fill_one(zh, key, "count", std::to_string(n));
  }
  return out;
}

std::string text_another_copy(UiLanguage zh, std::string path) {
  return fill_one(zh, text_key::AnotherCopyClientStarts, "path", std::move(path));
}
std::string text_installer_folder_failed(UiLanguage zh, std::string message) {
  return fill_one(zh, text_key::CouldNotOpenInstallers, "message", std::move(message));
}
std::string text_installer_folder_opened(UiLanguage zh, std::string path) {
  return fill_one(zh, text_key::OpenedInstallersFolderPath, "path", std::move(path));
}
std::string text_installer_start_failed(UiLanguage zh, std::string message) {
  return fill_one(zh, text_key::CouldNotStartInstaller, "message", std::move(message));
}
std::string text_update_available(UiLanguage zh, std::string current, std::string latest) {
  return ui_text_fill(zh, text_key::UpdateAvailableVCurrent, {{"current", std::move(current)}, {"latest", std::move(latest)}});
}
std::string text_installer_saved(UiLanguage zh, std::string path) {
  return fill_one(zh, text_key::InstallerSavedPath, "path", std::move(path));
}
std::string text_installer_downloaded(UiLanguage zh, std::string path) {
  return fill_one(zh, text_key::InstallerDownloadedPathClick, "path", std::move(path));
}
std::string text_install_started(UiLanguage zh, std::string path) {
  return fill_one(zh, text_key::StartedSystemInstallPath, "path", std::move(path));
}

std::string text_download_progress(UiLanguage zh, std::uint64_t received, std::optional<std::uint64_t> total) {
  std::string got = byte_size_text(received);
  if (!total) return fill_one(zh, text_key::DownloadingReceived, "received", std::move(got));
  long long percent = 0;
  if (*total != 0) {
    double p = std::min(static_cast<double>(received) / static_cast<double>(*total) * 100.0, 100.0);
    percent = std::max(0LL, static_cast<long long>(std::round(p)));
  }
  return ui_text_fill(zh, text_key::DownloadingReceivedTotalPercent,
                      {{"received", std::move(got)}, {"total", byte_size_text(*total)},
                       {"percent", std::to_string(percent)}});
}

std::string byte_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace veknative::ui
