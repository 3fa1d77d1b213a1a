// Exporting a reply (Markdown into the downloads folder, a PNG card or an HTML page where the
// user chooses).
#include <filesystem>

#include <fmt/format.h>

#include "app/export/actions.hpp"

#include "app/core/services.hpp"
#include "app/core/tasks.hpp"
#include "app/export/messages.hpp"
#include "app/export/payloads.hpp"
#include "model/session_model.hpp"
#include "base/export_files.hpp"
#include "base/utf8.hpp"
#include "protocol/helpers.hpp"
#include "ui/text_keys/export.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace {

namespace fs = std::filesystem;
using toolkit::Task;
using vek::wire::TranscriptEntry;

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

NoticeText export_notice(ui::UiTextKey label, const std::string& shown_path, const std::optional<NoticeText>& extra) {
  NoticeText text = NoticeText(label).then(" " + shown_path);
  if (extra) text.then(" · ").then(*extra);
  return text;
}

// The path with the extension, unless its file name already has one.
fs::path ensure_extension(fs::path path, const char* ext) {
  if (!path.filename().has_extension() || path.filename().extension() == path.filename())
    path += fmt::format(".{}", ext);
  return path;
}

// The newest user prompt of the session that is not blank, trimmed.
std::string last_user_prompt(const model::SessionModel& m) {
  const auto& open = m.open_session;
  if (!open) return {};
  for (auto it = open->items.rbegin(); it != open->items.rend(); ++it) {
    if (const auto* u = std::get_if<TranscriptEntry::User>(&it->value); u && !blank(u->text))
      return protocol::trim_white_space(u->text);
  }
  return {};
}

ReplyCard card_for(const ReplyExportInputs& in, std::string markdown) {
  ReplyCard card;
  card.title = "Lattice Agent";
  card.prompt = last_user_prompt(in.model);
  card.markdown = std::move(markdown);
  card.light = in.light;
  card.language = in.language;
  card.font_size = in.font_size;
  card.width = 860.0f;
  return card;
}

// A reply's text for export, or why there is none.
struct ReplyText {
  std::optional<std::string> text;
  NoticeText error;
};

ReplyText reply_export_text(const ReplyExportInputs& in, std::uint64_t index) {
  const auto& m = in.model;
  if (m.selected_session_id && m.open_session && m.open_session->session_id == *m.selected_session_id) {
    for (const auto& entry : m.open_session->items) {
      const auto* reply = std::get_if<TranscriptEntry::Assistant>(&entry.value);
      if (!reply || reply->seq != index) continue;
      if (blank(reply->text)) return {std::nullopt, ui::text_key::ReplyHasNothingExport};
      return {reply->text.str(), {}};
    }
  }
  return {std::nullopt, ui::text_key::ReplyNoLongerLoaded};
}

ReplyExportReport failed(std::uint64_t index, const NoticeText& why) {
  NoticeText status = NoticeText(ui::text_key::ExportFailed).then(": ").then(why);
  return {index, false, status, std::nullopt, status};
}

// The reply's notice names the file under "~" and says what else happened (the picture on the
// clipboard); the status line names the file's full path and nothing more.
ReplyExportReport exported(std::uint64_t index, ui::UiTextKey label, const fs::path& path,
                           const std::optional<NoticeText>& extra = std::nullopt) {
  return {index, true, export_notice(label, base::tilde_path(path.string()), extra), path.string(),
          export_notice(label, path.string(), std::nullopt)};
}

// The write of an export's file; its answer carries what the report needs.
effect::WriteFile write_export(ReplyExportFile file, std::string bytes, effect::FileWriteKind how) {
  std::string path = file.path;
  return effect::WriteFile{std::move(path), std::move(bytes), how,
                           [file = std::move(file)](std::optional<std::string> error) mutable {
                             file.error = std::move(error);
                             return msg::ReplyExportWritten(std::move(file));
                           }};
}

}  // namespace

std::string reply_file_stem(const std::optional<std::string>& selected, std::uint64_t index) {
  // Up to the first 8 ASCII letters and digits of the session id: the id comes from the Host, and
  // nothing else of it reaches the file name (no separators, no "..").
  std::string part;
  if (selected) {
    for (char c : *selected) {
      if (part.size() == 8) break;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) part += c;
    }
  }
  if (part.empty()) return fmt::format("vek-reply-{}", index);
  return fmt::format("vek-reply-{}-{}", part, index);
}

ReplyExportStep export_reply_markdown(const ReplyExportInputs& in, std::uint64_t index) {
  auto reply = reply_export_text(in, index);
  if (!reply.text) return failed(index, reply.error);
  const fs::path path =
      base::unique_file_path(in.exporter.downloads_dir(), reply_file_stem(in.model.selected_session_id, index), "md");
  // Never over a file that appeared meanwhile under the free name.
  return write_export({index, 2, path.string(), std::nullopt, nullptr}, std::move(*reply.text),
                      effect::FileWriteKind::ExportKeepExisting);
}

ReplyExportStart begin_reply_export(const ReplyExportInputs& in, std::uint64_t index, std::uint8_t format) {
  auto reply = reply_export_text(in, index);
  if (!reply.text) return {Task::none(), failed(index, reply.error)};
  const bool png = format == 0;
  toolkit::FileDialogOptions options;
  options.start_folder = in.exporter.downloads_dir().string();
  options.suggested_name =
      fmt::format("{}.{}", reply_file_stem(in.model.selected_session_id, index), png ? "png" : "html");
  options.filters = {png ? "PNG image (*.png)" : "HTML document (*.html)"};
  return {app::file_dialog(toolkit::Task::DialogKind::Save, std::move(options),
                           [index, format](std::vector<std::string> picked) -> toolkit::Msg {
                             ReplyExportTarget target;
                             if (!picked.empty() && !picked.front().empty()) target.path = picked.front();
                             target.index = index;
                             target.format = format;
                             return msg::ReplyExportTargetChosen(std::move(target));
                           }),
          std::nullopt};
}

ReplyExportStep save_reply_png(const ReplyExportInputs& in, std::uint64_t index, const fs::path& chosen) {
  auto reply = reply_export_text(in, index);
  if (!reply.text) return failed(index, reply.error);
  const fs::path path = ensure_extension(chosen, "png");
  auto drawn = in.exporter.render_card_png(card_for(in, *reply.text));
  if (auto* error = std::get_if<NoticeText>(&drawn)) return failed(index, *error);
  auto card = std::make_shared<const PngCard>(std::move(std::get<PngCard>(drawn)));
  std::string png = card->png;
  return write_export({index, 0, path.string(), std::nullopt, std::move(card)}, std::move(png),
                      effect::FileWriteKind::Export);
}

ReplyExportStep save_reply_html(const ReplyExportInputs& in, std::uint64_t index, const fs::path& chosen) {
  auto reply = reply_export_text(in, index);
  if (!reply.text) return failed(index, reply.error);
  const fs::path path = ensure_extension(chosen, "html");
  auto page = in.exporter.export_reply_html(card_for(in, *reply.text));
  if (page.index() == 1) return failed(index, std::get<1>(page));
  return write_export({index, 1, path.string(), std::nullopt, nullptr}, std::move(std::get<0>(page)),
                      effect::FileWriteKind::Export);
}

ReplyExportReport report_written(ReplyExporter& exporter, const ReplyExportFile& file) {
  if (file.error) return failed(file.index, *file.error);
  const fs::path path = file.path;
  if (!file.card) return exported(file.index, ui::text_key::ReplyExported, path);
  const PngCard& card = *file.card;
  NoticeText clip = ui::text_key::CopiedClipboardInline;
  if (auto error = exporter.copy_card_to_clipboard(card))
    clip = label_detail(ui::text_key::ClipboardUnavailableExport, *error);
  return exported(file.index, ui::text_key::ReplyImageExported, path, clip);
}

}  // namespace veknative::app
