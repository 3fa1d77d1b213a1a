// Exporting a reply (by its item index) as Markdown into the downloads folder, or as a PNG card or
// an HTML page where the save dialog says; the file is written as an effect, and every outcome
// comes back as a report that the caller shows on the reply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <variant>

#include "app/core/context.hpp"
#include "app/core/notice.hpp"
#include "toolkit/runtime/task.hpp"
#include "ui/language.hpp"

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {

class ReplyExporter;
struct ReplyExportFile;

// What an export reads: the session's transcript, the card's look and the exporter that draws and
// places the files.
struct ReplyExportInputs {
  const model::SessionModel& model;
  bool light = false;
  std::uint16_t font_size = 14;
  ReplyExporter& exporter;
  base::UiLanguage language = base::UiLanguage::English;
};

// The outcome of one export as the reply shows it: on success the notice and the file written,
// else "export failed: {why}".
struct ReplyExportReport {
  std::uint64_t index = 0;
  bool ok = false;
  NoticeText text;  // on the reply: the path under the home folder as "~"
  std::optional<std::string> path;
  NoticeText status;  // for the status line: the full path
};

// The start of a PNG or HTML export: the save dialog, or the report of why there is nothing to save.
struct ReplyExportStart {
  toolkit::Task dialog;
  std::optional<ReplyExportReport> failure;
};

// The file name (without extension) an exported reply is offered under.
std::string reply_file_stem(const std::optional<std::string>& selected_session, std::uint64_t index);

// What an export does next: the report of why there is nothing to write, or the file's write,
// whose answer (ReplyExportWritten) `report_written` turns into the report.
using ReplyExportStep = std::variant<ReplyExportReport, effect::WriteFile>;

ReplyExportStep export_reply_markdown(const ReplyExportInputs& in, std::uint64_t index);
ReplyExportStart begin_reply_export(const ReplyExportInputs& in, std::uint64_t index,
                                    std::uint8_t format);  // format 0 PNG, 1 HTML
ReplyExportStep save_reply_png(const ReplyExportInputs& in, std::uint64_t index, const std::filesystem::path& path);
ReplyExportStep save_reply_html(const ReplyExportInputs& in, std::uint64_t index, const std::filesystem::path& path);
// The report of a written (or failed) export file; a card written goes onto the clipboard.
ReplyExportReport report_written(ReplyExporter& exporter, const ReplyExportFile& file);

}  // namespace veknative::app
