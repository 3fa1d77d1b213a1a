// The interface texts beyond their lookup (ui/text_lookup.hpp): keys from numbers, placeholder
// filling and the fixed wrappers for progress, update, count and goal texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/text_lookup.hpp"

namespace veknative::ui {

// A key from a stored or received number; none outside the table and none for a retired key.
std::optional<UiTextKey> ui_text_key(int number);
// The text of a key number, or the key itself ("ui-text-1400") when no such key exists.
std::string ui_text_or_key(UiLanguage language, int number);

using FillPairs = std::vector<std::pair<std::string_view, std::string>>;
// Replaces every "{name}" of each pair in turn; placeholders without a pair stay as they are.
std::string ui_text_fill(UiLanguage language, UiTextKey key, const FillPairs& pairs);
// The same for a text at hand.
std::string fill_placeholders(std::string_view text, const FillPairs& pairs);

std::string text_goal_round(UiLanguage language, std::int64_t started, std::int64_t max);
std::string text_todo_counts(UiLanguage language, std::uint64_t completed, std::uint64_t in_progress,
                             std::uint64_t pending);
std::string text_another_copy(UiLanguage language, std::string path);
std::string text_installer_folder_failed(UiLanguage language, std::string message);
std::string text_installer_folder_opened(UiLanguage language, std::string path);
std::string text_installer_start_failed(UiLanguage language, std::string message);
std::string text_update_available(UiLanguage language, std::string current, std::string latest);
std::string text_installer_saved(UiLanguage language, std::string path);
std::string text_installer_downloaded(UiLanguage language, std::string path);
std::string text_install_started(UiLanguage language, std::string path);
std::string text_download_progress(UiLanguage language, std::uint64_t received, std::optional<std::uint64_t> total);

// "512 B", "1.5 KB", "12.0 MB", up to TB.
std::string byte_size_text(std::uint64_t bytes);

}  // namespace veknative::ui
