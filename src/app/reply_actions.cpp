// The App's handlers of rewinds from a message and the reply exports: each reaches several
// features' records and the App's own operations.
#include <fmt/format.h>

#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"
#include "app/export/actions.hpp"
#include "app/export/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/handlers.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "app/files/tree_lines.hpp"
#include "app/transcript/messages.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/app_top.hpp"

namespace veknative::app::handlers {

Task rewind_before_message(App& app, Message& m) {
  EffectSink effects;
  app.rewind_to_message(m.get<kind::RewindBeforeMessage>(), false, effects);
  return app.carry_out(effects.take(), Task::none());
}

Task rewind_and_edit_message(App& app, Message& m) {
  EffectSink effects;
  app.rewind_to_message(m.get<kind::RewindAndEditMessage>(), true, effects);
  return app.carry_out(effects.take(), Task::none());
}

namespace {

constexpr std::uint8_t kExportNoticeTicks = 150;

ReplyExportInputs export_inputs(App& app) {
  return {app.session_model, app.appearance == 1, app.prefs.font_size, *app.services.exporter, app.ui_language};
}

// Every outcome of an export shows on its reply and in the status line.
void show_export_report(App& app, const ReplyExportReport& report) {
  set_status(app, report.status);  // the full path
  app.transcript.item_notice = ItemNotice{report.text, report.path, std::to_string(report.index), kExportNoticeTicks};
}

Task begin_export(App& app, std::uint64_t index, std::uint8_t format) {
  auto start = begin_reply_export(export_inputs(app), index, format);
  if (start.failure) show_export_report(app, *start.failure);
  return std::move(start.dialog);
}

}  // namespace

Task reply_export_markdown(App& app, Message& m) {
  show_export_report(app, export_reply_markdown(export_inputs(app), m.get<kind::ReplyExportMarkdown>()));
  return Task::none();
}

Task reply_export_png(App& app, Message& m) { return begin_export(app, m.get<kind::ReplyExportPng>(), 0); }

Task reply_export_html(App& app, Message& m) { return begin_export(app, m.get<kind::ReplyExportHtml>(), 1); }

Task reply_export_target_chosen(App& app, Message& m) {
  const auto& target = m.get<kind::ReplyExportTargetChosen>();
  if (!target.path) return Task::none();  // the dialog was cancelled
  if (target.format == 0) {
    show_export_report(app, save_reply_png(export_inputs(app), target.index, *target.path));
  } else {
    show_export_report(app, save_reply_html(export_inputs(app), target.index, *target.path));
  }
  return Task::none();
}

Task exported_file_reveal(App& app, Message& m) {
  // Only a Host that says it can open paths on this desktop is asked to.
  if (!app.settings.desktop_capabilities || !app.settings.desktop_capabilities->can_open) {
    set_status(app, ui::text_key::HostHasNoDesktop);
    return Task::none();
  }
  EffectSink effects;
  effects.host(protocol::cmd::OpenWorkspacePath{m.get<kind::ExportedFileReveal>().path, true, std::nullopt});
  effects.status(ui::text_key::RevealingFileLocation);
  return app.carry_out(effects.take(), Task::none());
}

}  // namespace veknative::app::handlers
