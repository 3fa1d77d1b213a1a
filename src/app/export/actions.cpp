// Exporting a reply (Markdown into the downloads folder, a PNG card or an HTML page where the
// user chooses) and copying a text selection.
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "app/export/actions.hpp"

#include "app/app.hpp"
#include "app/slices.hpp"
#include "app/core/message_payloads.hpp"
#include "base/export_files.hpp"
#include "base/utf8.hpp"
#include "protocol/helpers.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace {

namespace fs = std::filesystem;
using vek::wire::TranscriptEntry;

constexpr std::uint8_t kNoticeTicks = 150;

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::string_view zh_or_en(bool zh, std::string_view c, std::string_view e) { return zh ? c : e; }

std::string export_notice(std::string_view label, const std::string& path, const std::optional<std::string>& extra) {
  std::string text = fmt::format("{} {}", label, base::tilde_path(path));
  if (extra) text += fmt::format(" · {}", *extra);
  return text;
}

// The path with the extension, unless its file name already has one.
fs::path ensure_extension(fs::path path, const char* ext) {
  if (!path.filename().has_extension() || path.filename().extension() == path.filename()) path += fmt::format(".{}", ext);
  return path;
}

// The newest user prompt of the session that is not blank, trimmed.
std::string last_user_prompt(const App& app) {
  const auto& open = app.session_model.open_session;
  if (!open) return {};
  for (auto it = open->items.rbegin(); it != open->items.rend(); ++it) {
    if (const auto* u = std::get_if<TranscriptEntry::User>(&it->value); u && !blank(u->text))
      return protocol::trim_white_space(u->text);
  }
  return {};
}

ReplyCard card_for(const App& app, std::string markdown) {
  ReplyCard card;
  card.title = "Lattice Agent";
  card.prompt = last_user_prompt(app);
  card.markdown = std::move(markdown);
  card.light = app.appearance == 1;
  card.font_size = app.prefs.font_size;
  card.width = 860.0f;
  return card;
}

// A reply's text for export, or why there is none.
struct ReplyText {
  std::optional<std::string> text;
  std::string error;
};

ReplyText reply_export_text(const App& app, std::uint64_t index) {
  const bool zh = is_chinese(app.ui_language);
  const auto& m = app.session_model;
  if (m.selected_session_id && m.open_session && m.open_session->session_id == *m.selected_session_id) {
    for (const auto& entry : m.open_session->items) {
      const auto* reply = std::get_if<TranscriptEntry::Assistant>(&entry.value);
      if (!reply || reply->seq != index) continue;
      if (blank(reply->text))
        return {std::nullopt, std::string(zh_or_en(zh, "这条回复没有可导出的内容", "this reply has nothing to export"))};
      return {reply->text, {}};
    }
  }
  return {std::nullopt, std::string(zh_or_en(zh, "这条回复已不在当前窗口", "this reply is no longer loaded"))};
}

void report_reply_export(App& app, std::uint64_t index, bool ok, const std::string& text,
                         const std::optional<std::string>& path) {
  if (!ok) {
    const std::string shown = fmt::format("{}: {}", zh_or_en(is_chinese(app.ui_language), "导出失败", "export failed"), text);
    app.session_model.status_line = shown;
    app.transcript.item_notice = ItemNotice{shown, std::nullopt, std::to_string(index), kNoticeTicks};
    return;
  }
  app.window.notice_text = text;
  app.session_model.status_line = text;
  app.transcript.item_notice = ItemNotice{text, path, std::to_string(index), kNoticeTicks};
}

}  // namespace

std::string App::reply_file_stem(std::uint64_t index) const {
  // Up to the first 8 ASCII letters and digits of the session id: the id comes from the Host, and
  // nothing else of it reaches the file name (no separators, no "..").
  std::string part;
  if (const auto& selected = session_model.selected_session_id) {
    for (char c : *selected) {
      if (part.size() == 8) break;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) part += c;
    }
  }
  if (part.empty()) return fmt::format("vek-reply-{}", index);
  return fmt::format("vek-reply-{}-{}", part, index);
}

void export_reply_markdown(App& app, std::uint64_t index) {
  auto reply = reply_export_text(app, index);
  if (!reply.text) return report_reply_export(app, index, false, reply.error, std::nullopt);
  const fs::path path = base::unique_file_path(app.services.exporter->downloads_dir(), app.reply_file_stem(index), "md");
  // Never over a file that appeared meanwhile under the free name.
  if (auto written = base::write_export_file(*reply.text, path, /*keep_existing=*/true); !written)
    return report_reply_export(app, index, false, written.error(), std::nullopt);
  report_reply_export(app, index, true,
                      export_notice(zh_or_en(is_chinese(app.ui_language), "回复已导出到", "reply exported to"), path.string(), std::nullopt),
                      path.string());
}

Task begin_reply_export(App& app, std::uint64_t index, std::uint8_t format) {
  auto reply = reply_export_text(app, index);
  if (!reply.text) {
    report_reply_export(app, index, false, reply.error, std::nullopt);
    return Task::none();
  }
  const bool png = format == 0;
  toolkit::FileDialogOptions options;
  options.start_folder = app.services.exporter->downloads_dir().string();
  options.suggested_name = fmt::format("{}.{}", app.reply_file_stem(index), png ? "png" : "html");
  options.filters = {png ? "PNG image (*.png)" : "HTML document (*.html)"};
  return toolkit::Task::file_dialog(toolkit::Task::DialogKind::Save, std::move(options),
                                    [index, format](std::vector<std::string> picked) -> toolkit::Msg {
                                      ReplyExportTarget target;
                                      if (!picked.empty() && !picked.front().empty()) target.path = picked.front();
                                      target.index = index;
                                      target.format = format;
                                      return msg::ReplyExportTargetChosen(std::move(target));
                                    });
}

void save_reply_png(App& app, std::uint64_t index, const fs::path& chosen) {
  auto reply = reply_export_text(app, index);
  if (!reply.text) return report_reply_export(app, index, false, reply.error, std::nullopt);
  const fs::path path = ensure_extension(chosen, "png");
  auto drawn = app.services.exporter->render_card_png(card_for(app, *reply.text));
  if (auto* error = std::get_if<std::string>(&drawn)) return report_reply_export(app, index, false, *error, std::nullopt);
  const auto& card = std::get<PngCard>(drawn);
  if (auto written = base::write_export_file(card.png, path); !written)
    return report_reply_export(app, index, false, written.error(), std::nullopt);
  const bool zh = is_chinese(app.ui_language);
  std::string clip;
  if (auto error = app.services.exporter->copy_card_to_clipboard(card)) {
    clip = fmt::format("{}: {}", zh_or_en(zh, "剪贴板不可用", "clipboard unavailable"), *error);
  } else {
    clip = std::string(zh_or_en(zh, "已复制到剪贴板", "copied to the clipboard"));
  }
  const std::string notice = export_notice(zh_or_en(zh, "回复图片已导出到", "reply image exported to"), path.string(), clip);
  report_reply_export(app, index, true, fmt::format("{} ({}×{})", notice, card.width, card.height), path.string());
}

void save_reply_html(App& app, std::uint64_t index, const fs::path& chosen) {
  auto reply = reply_export_text(app, index);
  if (!reply.text) return report_reply_export(app, index, false, reply.error, std::nullopt);
  const fs::path path = ensure_extension(chosen, "html");
  auto page = app.services.exporter->export_reply_html(card_for(app, *reply.text));
  if (page.index() == 1) return report_reply_export(app, index, false, std::get<1>(page), std::nullopt);
  if (auto written = base::write_export_file(std::get<0>(page), path); !written)
    return report_reply_export(app, index, false, written.error(), std::nullopt);
  report_reply_export(app, index, true,
                      export_notice(zh_or_en(is_chinese(app.ui_language), "回复已导出到", "reply exported to"), path.string(), std::nullopt),
                      path.string());
}

void copy_text_selection(App& app) {
  const bool zh = is_chinese(app.ui_language);
  auto nothing = [&] { app.session_model.status_line = std::string(zh_or_en(zh, "没有选中文本", "nothing selected")); };
  if (!app.transcript.transcript_selection) return nothing();
  auto it = app.transcript.selectable_texts->find(app.transcript.transcript_selection->id);
  if (it == app.transcript.selectable_texts->end()) return nothing();
  const std::string& text = it->second;
  auto at = [](double v) { return v > 0 && std::isfinite(v) ? static_cast<std::size_t>(v) : std::size_t{0}; };
  std::size_t a = at(app.transcript.transcript_selection->start), b = at(app.transcript.transcript_selection->current);
  if (a > b) std::swap(a, b);
  auto boundary = [&](std::size_t i) {
    return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  };
  if (a == b || b > text.size() || !boundary(a) || !boundary(b)) return nothing();
  if (auto error = app.window.clipboard->write_text(text.substr(a, b - a))) {
    app.session_model.status_line = fmt::format("{}: {}", ui::ui_text(zh, ui::text_key::ClipboardUnavailable), *error);
    return;
  }
  app.session_model.status_line = std::string(zh_or_en(zh, "已复制所选文本", "selection copied"));
}

}  // namespace veknative::app
