// Rewinding a conversation to one of its messages, exporting an agent reply (Markdown into the
// Downloads folder, a PNG card or an HTML page where the user chooses), and revealing the
// exported file on the Host's desktop.
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/handlers.hpp"
#include "app/reply_export.hpp"
#include "base/atomic_file.hpp"
#include "startup/text.hpp"
#include "toolkit/clipboard.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace fs = std::filesystem;
using Entry = vek::wire::TranscriptEntry;

namespace {

std::string text_of(const App& app, ui::UiTextKey key) { return std::string(ui::ui_text(app.ui_language, key)); }

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

const std::vector<Entry>* selected_items(const App& app) {
  const auto& m = app.session_model;
  if (!m.selected_session_id || !m.open_session || m.open_session->session_id != *m.selected_session_id)
    return nullptr;
  return &m.open_session->items;
}

// The text of the last user prompt above the replies, empty when there is none.
std::string last_prompt_text(const App& app) {
  const auto* items = selected_items(app);
  if (!items) return {};
  for (auto it = items->rbegin(); it != items->rend(); ++it) {
    const auto* user = std::get_if<Entry::User>(&it->value);
    if (user && !startup::trim_unicode(user->text).empty()) return user->text;
  }
  return {};
}

ReplyExportInput export_input(const App& app, std::string markdown) {
  return ReplyExportInput{std::move(markdown), app.appearance == 1, app.font_size, text_of(app, ui::UiTextKey::T515),
                          last_prompt_text(app)};
}

}  // namespace

Result<std::string, std::string> reply_markdown(const App& app, std::uint64_t index) {
  const std::string gone = text_of(app, ui::UiTextKey::T1208);
  const auto* items = selected_items(app);
  if (!items) return err(gone);
  for (const auto& item : *items) {
    const auto* reply = std::get_if<Entry::Assistant>(&item.value);
    if (!reply || reply->seq != index) continue;
    if (startup::trim_unicode(reply->text).empty()) return err(text_of(app, ui::UiTextKey::T1207));
    return reply->text;
  }
  return err(gone);
}

std::string reply_file_stem(const App& app, std::uint64_t index) {
  // Up to the first 8 ASCII letters and digits of the session id: nothing else reaches the name.
  std::string part;
  if (const auto& selected = app.session_model.selected_session_id) {
    for (char c : *selected) {
      if (part.size() == 8) break;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) part += c;
    }
  }
  if (part.empty()) return fmt::format("vek-reply-{}", index);
  return fmt::format("vek-reply-{}-{}", part, index);
}

fs::path downloads_dir() {
  auto home = env_text("HOME");
  if (!home) home = env_text("USERPROFILE");
  return fs::path(home.value_or(".")) / "Downloads";
}

fs::path unique_file_path(const fs::path& folder, std::string_view stem, std::string_view extension) {
  std::error_code ec;
  fs::path first = folder / fmt::format("{}.{}", stem, extension);
  if (!fs::exists(first, ec)) return first;
  for (std::uint64_t n = 1;; ++n) {
    fs::path p = folder / fmt::format("{}-{}.{}", stem, n, extension);
    if (!fs::exists(p, ec)) return p;
  }
}

fs::path ensure_extension(fs::path path, std::string_view extension) {
  if (!path.filename().has_extension()) path += fmt::format(".{}", extension);
  return path;
}

std::string tilde_path(const fs::path& path) {
  std::string shown = path.string();
  if (auto home = env_text("HOME")) {
    if (shown.size() > home->size() && shown.compare(0, home->size(), *home) == 0 && shown[home->size()] == '/')
      return "~" + shown.substr(home->size());
  }
  return shown;
}

std::string export_notice(std::string_view label, const fs::path& path, std::optional<std::string> extra) {
  std::string text = fmt::format("{} {}", label, tilde_path(path));
  if (extra) text += fmt::format(" · {}", *extra);
  return text;
}

void report_reply_export(App& app, std::uint64_t index, const Result<ExportedReply, std::string>& outcome) {
  if (!outcome.ok()) {
    std::string text = fmt::format("{}: {}", text_of(app, ui::UiTextKey::T468), outcome.error());
    app.session_model.status_line = text;
    app.item_notice = App::ItemNotice{std::move(text), std::nullopt, std::to_string(index), 150};
    return;
  }
  const auto& done = outcome.value();
  app.notice_text = done.notice;
  app.session_model.status_line = done.notice;
  app.item_notice = App::ItemNotice{done.notice, done.path.string(), std::to_string(index), 150};
}

void export_reply_markdown(App& app, std::uint64_t index) {
  auto text = reply_markdown(app, index);
  if (!text.ok()) return report_reply_export(app, index, err(text.error()));
  const fs::path folder = downloads_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path path = unique_file_path(folder, reply_file_stem(app, index), "md");
  if (auto written = base::atomic_write_file(path, text.value()); !written.ok())
    return report_reply_export(app, index, err(written.error()));
  report_reply_export(app, index, ExportedReply{path, export_notice(text_of(app, ui::UiTextKey::T934), path)});
}

Task begin_reply_export(App& app, std::uint64_t index, ExportFormat format) {
  auto text = reply_markdown(app, index);
  if (!text.ok()) {
    report_reply_export(app, index, err(text.error()));
    return {};
  }
  const bool png = format == ExportFormat::Png;
  toolkit::FileDialogOptions options;
  options.start_folder = downloads_dir().string();
  options.suggested_name = fmt::format("{}.{}", reply_file_stem(app, index), png ? "png" : "html");
  options.filters = {png ? "PNG image (*.png)" : "HTML document (*.html)"};
  return toolkit::Task::file_dialog(
      toolkit::Task::DialogKind::Save, std::move(options), [index, format](std::vector<std::string> picked) -> toolkit::Msg {
        ReplyExportChoice choice{picked.empty() ? std::nullopt : std::optional<fs::path>(picked.front()), index, format};
        return msg::ReplyExportTargetChosen(encode_export_choice(choice));
      });
}

void save_reply_png(App& app, std::uint64_t index, const fs::path& path) {
  auto text = reply_markdown(app, index);
  if (!text.ok()) return report_reply_export(app, index, err(text.error()));
  auto card = app.services.reply_renderer->png_card(export_input(app, text.value()), 860);
  if (card.error) return report_reply_export(app, index, err(*card.error));
  if (auto written = base::atomic_write_file(path, card.bytes); !written.ok())
    return report_reply_export(app, index, err(written.error()));
  std::string clip = text_of(app, ui::UiTextKey::T336);
  auto picture = toolkit::ImageHandle::from_bytes(std::vector<std::uint8_t>(card.bytes.begin(), card.bytes.end()));
  if (picture.valid()) {
    toolkit::clipboard::write_image(picture);
  } else {
    clip = fmt::format("{}: {}", text_of(app, ui::UiTextKey::T203), "the card picture could not be decoded");
  }
  clip = fmt::format("{} ({}×{})", clip, card.width, card.height);
  report_reply_export(app, index, ExportedReply{path, export_notice(text_of(app, ui::UiTextKey::T935), path, clip)});
}

void save_reply_html(App& app, std::uint64_t index, const fs::path& path) {
  auto text = reply_markdown(app, index);
  if (!text.ok()) return report_reply_export(app, index, err(text.error()));
  auto page = app.services.reply_renderer->html_page(export_input(app, text.value()));
  if (page.error) return report_reply_export(app, index, err(*page.error));
  if (auto written = base::atomic_write_file(path, page.bytes); !written.ok())
    return report_reply_export(app, index, err(written.error()));
  report_reply_export(app, index, ExportedReply{path, export_notice(text_of(app, ui::UiTextKey::T934), path)});
}

void open_on_host_desktop(App& app, const std::string& path, bool reveal) {
  if (!app.desktop_capabilities || !app.desktop_capabilities->can_open) {
    app.notice_text = text_of(app, ui::UiTextKey::T1148);
    return;
  }
  app.send(protocol::cmd::OpenWorkspacePath{path, reveal, std::nullopt});
  app.notice_text = reveal ? text_of(app, ui::UiTextKey::T954) : text_of(app, ui::UiTextKey::T794);
}

later::ReplyExportTarget encode_export_choice(const ReplyExportChoice& choice) {
  nlohmann::json body = {{"index", choice.index}, {"format", static_cast<int>(choice.format)}};
  if (choice.path) body["path"] = choice.path->string();
  return later::ReplyExportTarget{body.dump()};
}

std::optional<ReplyExportChoice> decode_export_choice(const later::ReplyExportTarget& target) {
  auto body = nlohmann::json::parse(target.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  auto index = body.find("index");
  auto format = body.find("format");
  if (index == body.end() || !index->is_number_unsigned() || format == body.end() || !format->is_number_integer())
    return std::nullopt;
  ReplyExportChoice choice;
  choice.index = index->get<std::uint64_t>();
  choice.format = format->get<int>() == 1 ? ExportFormat::Html : ExportFormat::Png;
  if (auto path = body.find("path"); path != body.end() && path->is_string()) choice.path = fs::path(path->get<std::string>());
  return choice;
}

namespace handlers {

Task rewind_before_message(App& app, Message& m) {
  app.rewind_to_message(m.get<MessageKind::RewindBeforeMessage>(), false);
  return Task::none();
}

Task rewind_and_edit_message(App& app, Message& m) {
  app.rewind_to_message(m.get<MessageKind::RewindAndEditMessage>(), true);
  return Task::none();
}

Task reply_export_markdown(App& app, Message& m) {
  export_reply_markdown(app, m.get<MessageKind::ReplyExportMarkdown>());
  return Task::none();
}

Task reply_export_png(App& app, Message& m) {
  return begin_reply_export(app, m.get<MessageKind::ReplyExportPng>(), ExportFormat::Png);
}

Task reply_export_html(App& app, Message& m) {
  return begin_reply_export(app, m.get<MessageKind::ReplyExportHtml>(), ExportFormat::Html);
}

Task reply_export_target_chosen(App& app, Message& m) {
  auto choice = decode_export_choice(m.get<MessageKind::ReplyExportTargetChosen>());
  if (!choice || !choice->path) return Task::none();  // the dialog was cancelled
  if (choice->format == ExportFormat::Png) {
    save_reply_png(app, choice->index, ensure_extension(*choice->path, "png"));
  } else {
    save_reply_html(app, choice->index, ensure_extension(*choice->path, "html"));
  }
  return Task::none();
}

Task exported_file_reveal(App& app, Message& m) {
  open_on_host_desktop(app, m.get<MessageKind::ExportedFileReveal>().path, true);
  return Task::none();
}

}  // namespace handlers

}  // namespace veknative::app
