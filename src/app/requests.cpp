// The App's own chains that features ask for by message (requests.hpp). A chain that only changes
// state answers with an unchanged task: whether the view changes is the posting handler's answer.
#include "app/requests.hpp"

#include "app/apps/messages.hpp"
#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/terminal/messages.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/handlers.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "app/window/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/selection.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "app/kit/input.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::handlers {

// ---- the readers and the picture viewer ----

// The viewer opens on the files pane's picture (a composer picture it showed goes), when there is
// a picture to show.
Task picture_viewer_open(App& app, Message&) {
  if (!app.files.pane.image && !app.pictures.viewer_composer_image) return Task::none();
  app.pictures.viewer_composer_image.reset();
  app.pictures.picture_viewer_open = true;
  return Task::none();
}

// The viewer hides, keeping what it shows.
Task picture_viewer_hide(App& app, Message&) {
  app.pictures.picture_viewer_open = false;
  return Task::none();
}

Task picture_viewer_close(App& app, Message&) {
  app.close_picture_viewer();
  return Task::none();
}

Task picture_copy(App& app, Message&) {
  if (auto picture = app.viewer_picture()) return join_tasks(Task::none(), copy_picture_to_clipboard(std::move(*picture)));
  return Task::none();
}

Task picture_save(App& app, Message&) {
  if (auto picture = app.viewer_picture()) {
    std::string name = picture_save_name(*picture);
    return join_tasks(Task::none(), save_picture_as(std::move(*picture), std::move(name)));
  }
  return Task::none();
}

// The viewer's status line says how the copy or the save went.
Task picture_copied(App& app, Message& m) {
  const auto& error = m.get<kind::PictureCopied>();
  if (!error) {
    app.pictures.picture_action_status = NoticeText(ui::text_key::Copied);
  } else if (*error == kPictureUndecodable) {
    app.pictures.picture_action_status =
        NoticeText(ui::text_key::CouldntCopyImageReason).with("reason", NoticeText(ui::text_key::PictureCouldNotDecoded));
  } else {
    app.pictures.picture_action_status = NoticeText(ui::text_key::CouldntCopyImageReason, {{"reason", *error}});
  }
  return Task::none();
}

Task picture_saved(App& app, Message& m) {
  const auto& r = m.get<kind::PictureSaved>();
  if (r.path) {
    app.pictures.picture_action_status = label_value(ui::text_key::Saved, *r.path);
  } else if (r.error) {
    app.pictures.picture_action_status = NoticeText(ui::text_key::CouldntSaveImageReason, {{"reason", *r.error}});
  }
  return Task::none();
}

// ---- the window's frame ----

// The window moves onto the Host at that address, and says it reconnects.
Task host_switch(App& app, Message& m) {
  EffectSink effects;
  app.switch_to_host(m.get<kind::HostSwitch>(), effects);
  set_status(app, ui::text_key::ReconnectingStatus);
  return app.carry_out(effects.take(), Task::unchanged());
}

}  // namespace veknative::app::handlers

// ---- what the composer asks of the window, the files and the pictures ----

namespace veknative::app::handlers {

Task composer_picture_show(App& app, Message& m) {
  app.pictures.viewer_composer_image = m.get<kind::ComposerPictureShow>();
  app.pictures.viewer_linked.reset();
  app.pictures.picture_viewer_open = true;
  return Task::unchanged();
}

// The picture viewer closes when it shows a staged file of the composer.
Task composer_picture_close(App& app, Message&) {
  if (app.pictures.viewer_composer_image) app.close_picture_viewer();
  return Task::unchanged();
}

}  // namespace veknative::app::handlers
