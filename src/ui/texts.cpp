#include "ui/texts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/built/text_count.hpp"
#include "ui/text_keys/ui.hpp"

namespace veknative::ui {
namespace {

#include "ui/built/text_table.inc"

static_assert(sizeof(kTextsEn) / sizeof(kTextsEn[0]) == kUiTextCount);
static_assert(sizeof(kTextsZh) / sizeof(kTextsZh[0]) == kUiTextCount);

std::string fill_one(UiLanguage language, UiTextKey key, std::string_view name, std::string value) {
  return ui_text_fill(language, key, {{name, std::move(value)}});
}

}  // namespace

std::string_view ui_text_en(UiTextKey key) { return kTextsEn[static_cast<std::uint16_t>(key)]; }
std::string_view ui_text_zh(UiTextKey key) { return kTextsZh[static_cast<std::uint16_t>(key)]; }

std::optional<UiTextKey> ui_text_key(int number) {
  // A retired key keeps its number and no text.
  if (number < 0 || number >= kUiTextCount || kTextsEn[number].empty()) return std::nullopt;
  return static_cast<UiTextKey>(number);
}

std::string ui_text_or_key(UiLanguage language, int number) {
  if (auto key = ui_text_key(number)) return std::string(ui_text(language, *key));
  return fmt::format("ui-text-{}", number);
}

// One pass over the table's text: each "{name}" a pair names becomes that pair's value, and a value
// is never read again, so one that holds a placeholder's name (a path, a message) stays as it is.
std::string ui_text_fill(UiLanguage language, UiTextKey key, const FillPairs& pairs) {
  return fill_placeholders(ui_text(language, key), pairs);
}

std::string fill_placeholders(std::string_view text, const FillPairs& pairs) {
  std::string out;
  out.reserve(text.size() + 16 * pairs.size());
  std::size_t from = 0;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', from)) {
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
    if (pair == pairs.end()) {
      out.append(text.substr(from, open + 1 - from));
      from = open + 1;
      continue;
    }
    out.append(text.substr(from, open - from));
    out.append(pair->second);
    from = close + 1;
  }
  out.append(text.substr(from));
  return out;
}

std::string text_goal_round(UiLanguage language, std::int64_t started, std::int64_t max) {
  return ui_text_fill(language, text_key::RoundStartedMax,
                      {{"started", std::to_string(started)}, {"max", std::to_string(max)}});
}

std::string text_todo_counts(UiLanguage language, std::uint64_t completed, std::uint64_t in_progress,
                             std::uint64_t pending) {
  static constexpr std::string_view kSeparator = "\u2002\u00B7\u2002";
  const std::pair<UiTextKey, std::uint64_t> parts[] = {{text_key::CountCompleted, completed},
                                                       {text_key::CountInProgress, in_progress},
                                                       {text_key::CountPending, pending}};
  std::string out;
  for (const auto& [key, n] : parts) {
    if (n == 0) continue;
    if (!out.empty()) out += kSeparator;
    out += fill_one(language, key, "count", std::to_string(n));
  }
  return out;
}

std::string text_another_copy(UiLanguage language, std::string path) {
  return fill_one(language, text_key::AnotherCopyClientStarts, "path", std::move(path));
}
std::string text_installer_folder_failed(UiLanguage language, std::string message) {
  return fill_one(language, text_key::CouldNotOpenInstallers, "message", std::move(message));
}
std::string text_installer_folder_opened(UiLanguage language, std::string path) {
  return fill_one(language, text_key::OpenedInstallersFolderPath, "path", std::move(path));
}
std::string text_installer_start_failed(UiLanguage language, std::string message) {
  return fill_one(language, text_key::CouldNotStartInstaller, "message", std::move(message));
}
std::string text_update_available(UiLanguage language, std::string current, std::string latest) {
  return ui_text_fill(language, text_key::UpdateAvailableVCurrent,
                      {{"current", std::move(current)}, {"latest", std::move(latest)}});
}
std::string text_installer_saved(UiLanguage language, std::string path) {
  return fill_one(language, text_key::InstallerSavedPath, "path", std::move(path));
}
std::string text_installer_downloaded(UiLanguage language, std::string path) {
  return fill_one(language, text_key::InstallerDownloadedPathClick, "path", std::move(path));
}
std::string text_install_started(UiLanguage language, std::string path) {
  return fill_one(language, text_key::StartedSystemInstallPath, "path", std::move(path));
}

std::string text_download_progress(UiLanguage language, std::uint64_t received, std::optional<std::uint64_t> total) {
  std::string got = byte_size_text(received);
  if (!total) return fill_one(language, text_key::DownloadingReceived, "received", std::move(got));
  long long percent = 0;
  if (*total != 0) {
    double p = std::min(static_cast<double>(received) / static_cast<double>(*total) * 100.0, 100.0);
    percent = std::max(0LL, static_cast<long long>(std::round(p)));
  }
  return ui_text_fill(
      language, text_key::DownloadingReceivedTotalPercent,
      {{"received", std::move(got)}, {"total", byte_size_text(*total)}, {"percent", std::to_string(percent)}});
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
