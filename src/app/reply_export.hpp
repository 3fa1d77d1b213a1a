// Exporting an agent reply and revealing the exported file; the renderers are reached through
// `ReplyRenderer` (services.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/message_payloads.hpp"

namespace veknative::app {

enum class ExportFormat : std::uint8_t { Png = 0, Html = 1 };

// The save dialog's answer: the chosen path (none when cancelled), the reply and the format. It
// travels in the dialog's message in serialised form.
struct ReplyExportChoice {
  std::optional<std::filesystem::path> path;
  std::uint64_t index = 0;
  ExportFormat format = ExportFormat::Png;
};
later::ReplyExportTarget encode_export_choice(const ReplyExportChoice& choice);
std::optional<ReplyExportChoice> decode_export_choice(const later::ReplyExportTarget& target);

// A written export: where it is and the notice that says so.
struct ExportedReply {
  std::filesystem::path path;
  std::string notice;
};

// The selected session's reply with that index, unless it is blank or no longer loaded.
Result<std::string, std::string> reply_markdown(const App& app, std::uint64_t index);
// "vek-reply-{the first 8 ASCII letters and digits of the session id}-{index}", or
// "vek-reply-{index}" when the session id has none or no session is selected.
std::string reply_file_stem(const App& app, std::uint64_t index);
// "Downloads" under HOME, else USERPROFILE.
std::filesystem::path downloads_dir();
// "{stem}.{ext}" in the folder, else "{stem}-{n}.{ext}" with the first free n from 1.
std::filesystem::path unique_file_path(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view extension);
// The path unchanged when its file name has an extension, else with `extension` added.
std::filesystem::path ensure_extension(std::filesystem::path path, std::string_view extension);
// The path for display, with the home folder written as "~".
std::string tilde_path(const std::filesystem::path& path);
// "{label} {path}" and, when given, " · {extra}".
std::string export_notice(std::string_view label, const std::filesystem::path& path,
                          std::optional<std::string> extra = std::nullopt);
// The outcome in the status line and in the reply's transient notice (150 ticks).
void report_reply_export(App& app, std::uint64_t index, const Result<ExportedReply, std::string>& outcome);
void export_reply_markdown(App& app, std::uint64_t index);
// The save dialog for a PNG card or an HTML page; no task when the reply cannot be exported.
Task begin_reply_export(App& app, std::uint64_t index, ExportFormat format);
void save_reply_png(App& app, std::uint64_t index, const std::filesystem::path& path);
void save_reply_html(App& app, std::uint64_t index, const std::filesystem::path& path);
// Opens (or reveals) a path on the Host's desktop when the Host says it can.
void open_on_host_desktop(App& app, const std::string& path, bool reveal);

}  // namespace veknative::app
