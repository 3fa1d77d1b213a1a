// The reply exports and the exported files: every outcome of an export shows on its reply and in
// the status line; a file an export wrote is shown in the desktop's file manager by the Host.
#include <string>

#include "app/core/services.hpp"
#include "app/export/actions.hpp"
#include "app/export/messages.hpp"
#include "app/export/update.hpp"
#include "app/export/payloads.hpp"
#include "app/transcript/messages.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::app::export_feature {

namespace {

constexpr std::uint8_t kExportNoticeTicks = 150;

ReplyExportInputs export_inputs(const ExportRoom& room, Context& context) {
  return {room.host, room.light, room.font_size, *context.services.exporter, context.facts.language};
}

void show_export_report(ExportRoom& room, Context& context, const ReplyExportReport& report) {
  context.effects.status(report.status);  // the full path
  if (report.ok) room.files_notice = report.text;
  context.effects.post(
      msg::ItemNoticeShow(ItemNotice{report.text, report.path, std::to_string(report.index), kExportNoticeTicks}));
}

// The report at once, or the file's write (its answer shows the report).
void take_step(ExportRoom& room, Context& context, ReplyExportStep step) {
  if (auto* report = std::get_if<ReplyExportReport>(&step)) return show_export_report(room, context, *report);
  auto& write = std::get<effect::WriteFile>(step);
  context.effects.write_file(std::move(write.path), std::move(write.bytes), write.how, std::move(write.answer));
}

Task begin_export(ExportRoom& room, Context& context, std::uint64_t index, std::uint8_t format) {
  auto start = begin_reply_export(export_inputs(room, context), index, format);
  if (start.failure) show_export_report(room, context, *start.failure);
  return std::move(start.dialog);
}

}  // namespace

Task reply_export_markdown(ExportRoom& room, Context& context, Message& m) {
  take_step(room, context, export_reply_markdown(export_inputs(room, context), m.get<kind::ReplyExportMarkdown>()));
  return Task::none();
}

Task reply_export_png(ExportRoom& room, Context& context, Message& m) {
  return begin_export(room, context, m.get<kind::ReplyExportPng>(), 0);
}

Task reply_export_html(ExportRoom& room, Context& context, Message& m) {
  return begin_export(room, context, m.get<kind::ReplyExportHtml>(), 1);
}

Task reply_export_target_chosen(ExportRoom& room, Context& context, Message& m) {
  const auto& target = m.get<kind::ReplyExportTargetChosen>();
  if (!target.path) return Task::none();  // the dialog was cancelled
  if (target.format == 0) {
    take_step(room, context, save_reply_png(export_inputs(room, context), target.index, *target.path));
  } else {
    take_step(room, context, save_reply_html(export_inputs(room, context), target.index, *target.path));
  }
  return Task::none();
}

Task reply_export_written(ExportRoom& room, Context& context, Message& m) {
  show_export_report(room, context, report_written(*context.services.exporter, m.get<kind::ReplyExportWritten>()));
  return Task::none();
}

Task exported_file_reveal(ExportRoom&, Context& context, Message& m) {
  // Only a Host that says it can open paths on this desktop is asked to.
  if (!context.facts.host_can_open) {
    context.effects.status(ui::text_key::HostHasNoDesktop);
    return Task::none();
  }
  context.effects.host(protocol::cmd::OpenWorkspacePath{m.get<kind::ExportedFileReveal>().path, true, std::nullopt});
  context.effects.status(ui::text_key::RevealingFileLocation);
  return Task::none();
}

}  // namespace veknative::app::export_feature
