// The App's handlers of the files pane, the plugin settings link, the attachment preview and the
// picture viewer's list and steps: each reaches several features' records and the App's own
// operations.
#include <fmt/format.h>

#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"
#include "app/cast/pages.hpp"
#include "app/export/actions.hpp"
#include "app/export/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/handlers.hpp"
#include "app/pictures/pictures.hpp"
#include "app/pictures/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "app/files/tree_lines.hpp"
#include "app/pictures/messages.hpp"
#include "app/transcript/messages.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/app_top.hpp"

namespace veknative::app::handlers {

Task attachment_preview_open(App& app, Message& m) {
  const auto& a = m.get<kind::AttachmentPreviewOpen>();
  app.files.markdown_reader.reset();
  app.files.code_view.reset();
  app.close_picture_viewer();
  app.files.pane.open = 1;
  app.files.pane.source = false;
  app.files.pane.image_key = a.attachment_id;
  EffectSink effects;
  if (auto it = app.pictures.loaded_attachments.find(a.attachment_id); it != app.pictures.loaded_attachments.end()) {
    app.files.pane.image = Picture{a.name, it->second.bytes};
  } else if (const auto& selected = app.session_model.selected_session_id) {
    protocol::AttachmentRef ref;
    ref.attachment_id = a.attachment_id;
    ref.media_type = a.media_type;
    ref.name = a.name;
    ref.bytes = a.size;
    ref.width = a.width;
    ref.height = a.height;
    app.pictures.requested_attachments.insert(a.attachment_id);
    effects.host(protocol::cmd::LoadAttachment{*selected, std::move(ref)});
  }
  app.files.pane.shown = a.name;
  app.files.pane.text = attachment_caption(a.media_type, a.width, a.height);
  return app.carry_out(effects.take(), Task::none());
}

Task picture_show_attachment(App& app, Message& m) {
  return app.show_attachment_picture(m.get<kind::PictureShowAttachment>());
}

Task picture_show_linked(App& app, Message& m) {
  const auto& p = m.get<kind::PictureShowLinked>();
  app.show_linked_picture(p.path, p.label);
  return Task::none();
}

Task picture_show(App& app, Message& m) {
  const auto& p = m.get<kind::PictureShow>();
  if (p.attachment_id) return app.show_attachment_picture(*p.attachment_id);
  if (p.path) app.show_linked_picture(*p.path, p.label);
  return Task::none();
}

Task picture_step(App& app, Message& m) {
  const auto pictures = session_pictures(app);
  if (pictures.size() < 2) return Task::none();
  const auto index = current_picture_index(app);
  if (!index) return Task::none();
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(pictures.size(), INT32_MAX));
  const std::int64_t wanted = static_cast<std::int64_t>(*index) + m.get<kind::PictureStep>();
  const std::int32_t next = cast_feature::wrap_index(static_cast<std::int32_t>(wanted % n), n);
  return app.show_picture(pictures[static_cast<std::size_t>(next)]);
}

}  // namespace veknative::app::handlers
