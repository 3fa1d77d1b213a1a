// Handlers of the picture viewer: its opening, hiding and closing, the copy and the save of the
// picture it shows, the openings of one of the session's pictures and the steps through them, an
// attachment's preview, and casting the pictures (the current one, all, or the picker's).
#include "app/pictures/update.hpp"

#include <algorithm>
#include <cstdint>

#include "app/cast/messages.hpp"
#include "app/core/notice.hpp"
#include "app/core/services.hpp"
#include "app/files/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/payloads.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"

namespace veknative::app::pictures_feature {

namespace {

std::vector<PictureRecord> listed(const PicturesRoom& room) {
  return session_pictures(room.sessions, room.pictures, room.replies);
}

std::optional<std::size_t> shown_index(const PicturesRoom& room) {
  return current_picture_index(room.sessions, room.pictures, room.replies, room.pane_image_key);
}

std::optional<Picture> shown_picture(const PicturesRoom& room) {
  return viewer_picture(room.pictures, room.staged, room.pane_image, room.pane_image_key);
}

// A picture a reply links opens in the viewer (fetched unless it arrived); the files' readers close.
void show_linked(PicturesRoom& room, Context& context, const std::string& path, const std::string& label) {
  context.effects.post(msg::PanePictureShow(PanePicture{}));
  open_linked_picture(room.pictures, path, label, context.services.clock->now(), context.effects);
}

// An attachment of the session opens in the viewer, and the files pane shows it.
void show_attachment(PicturesRoom& room, Context& context, const std::string& attachment_id) {
  auto shown = open_attachment_picture(room.pictures, room.sessions, attachment_id, context.effects);
  if (!shown) return;
  PanePicture pane{std::move(shown->attachment_id), std::move(shown->label), std::move(shown->caption), std::nullopt};
  if (shown->picture) pane.bytes = std::move(shown->picture->bytes);
  context.effects.post(msg::PanePictureShow(std::move(pane)));
}

void show_record(PicturesRoom& room, Context& context, const PictureRecord& record) {
  if (record.attachment_id) {
    show_attachment(room, context, *record.attachment_id);
  } else if (record.path) {
    show_linked(room, context, *record.path, record.label);
  }
}

// A picture of the session's list to cast: the bytes that arrived, else a file of this computer
// the record links; none for what cannot be had.
std::optional<CastPicture> castable(const PicturesSlice& pictures, const PictureRecord& record) {
  const auto arrived = [&](const std::map<std::string, Picture>& loaded, const std::string& key) {
    auto it = loaded.find(key);
    return it != loaded.end() && it->second.bytes && !it->second.bytes->empty() ? it->second.bytes : nullptr;
  };
  if (record.cached && record.cached->bytes && !record.cached->bytes->empty())
    return CastPicture{record.label, record.cached->bytes, std::nullopt};
  if (record.attachment_id) {
    if (auto bytes = arrived(pictures.loaded_attachments, *record.attachment_id))
      return CastPicture{record.label, bytes, std::nullopt};
    return std::nullopt;
  }
  if (record.path) {
    if (auto bytes = arrived(pictures.loaded_images, *record.path))
      return CastPicture{record.label, bytes, std::nullopt};
    return CastPicture{record.label, nullptr, record.path};
  }
  return std::nullopt;
}

void offer_to_cast(Context& context, std::vector<CastPicture> pictures) {
  context.effects.post(msg::CastPicturesOffer(std::move(pictures)));
}

}  // namespace

// ---- the viewer's own state ----

// The viewer hides, keeping what it shows.
Task picture_viewer_hide(PicturesSlice& pictures, Context&, Message&) {
  pictures.picture_viewer_open = false;
  return Task::none();
}

Task picture_viewer_close(PicturesSlice& pictures, Context&, Message&) {
  close_picture_viewer(pictures);
  return Task::none();
}

// The viewer's status line says how the copy or the save went.
Task picture_copied(PicturesSlice& pictures, Context&, Message& m) {
  const auto& error = m.get<kind::PictureCopied>();
  if (!error) {
    pictures.picture_action_status = NoticeText(ui::text_key::Copied);
  } else if (*error == kPictureUndecodable) {
    pictures.picture_action_status = NoticeText(ui::text_key::CouldntCopyImageReason)
                                         .with("reason", NoticeText(ui::text_key::PictureCouldNotDecoded));
  } else {
    pictures.picture_action_status = NoticeText(ui::text_key::CouldntCopyImageReason, {{"reason", *error}});
  }
  return Task::none();
}

Task picture_saved(PicturesSlice& pictures, Context&, Message& m) {
  const auto& r = m.get<kind::PictureSaved>();
  if (r.path) {
    pictures.picture_action_status = label_value(ui::text_key::Saved, *r.path);
  } else if (r.error) {
    pictures.picture_action_status = NoticeText(ui::text_key::CouldntSaveImageReason, {{"reason", *r.error}});
  }
  return Task::none();
}

// The save dialog's answer: the picture is written where it said, unchanged (a cancelled dialog
// writes nothing); the write's outcome comes back as PictureSaved.
Task picture_save_chosen(PicturesSlice&, Context& context, Message& m) {
  auto& target = m.get<kind::PictureSaveChosen>();
  if (!target.path) return Task::none();
  std::string bytes;
  if (target.bytes) bytes.assign(target.bytes->begin(), target.bytes->end());
  context.effects.write_file(*target.path, std::move(bytes), effect::FileWriteKind::Export,
                             [path = *target.path](std::optional<std::string> error) {
                               if (error) return msg::PictureSaved(PictureSaveOutcome{std::nullopt, std::move(error)});
                               return msg::PictureSaved(PictureSaveOutcome{path, std::nullopt});
                             });
  return Task::none();
}

// A staged file of the composer shows in the viewer.
Task composer_picture_show(PicturesSlice& pictures, Context&, Message& m) {
  pictures.viewer_composer_image = m.get<kind::ComposerPictureShow>();
  pictures.viewer_linked.reset();
  pictures.picture_action_status.reset();  // the last copy or save was of another picture
  pictures.picture_viewer_open = true;
  return Task::unchanged();
}

// The viewer closes when it shows a staged file of the composer.
Task composer_picture_close(PicturesSlice& pictures, Context&, Message&) {
  if (pictures.viewer_composer_image) close_picture_viewer(pictures);
  return Task::unchanged();
}

// ---- the viewer over the session's pictures ----

// The viewer opens on the files pane's picture (a composer picture it showed goes), when there is
// a picture to show.
Task picture_viewer_open(PicturesRoom& room, Context& context, Message&) {
  if (!room.pane_image && !room.pictures.viewer_composer_image) return Task::none();
  room.pictures.viewer_composer_image.reset();
  room.pictures.picture_viewer_open = true;
  // The markdown reader lies over the viewer's page: it closes, or the picture would open unseen.
  context.effects.post(msg::ReaderClose());
  return Task::none();
}

Task picture_copy(PicturesRoom& room, Context& context, Message&) {
  if (auto picture = shown_picture(room)) context.effects.task(copy_picture_to_clipboard(std::move(*picture)));
  return Task::none();
}

Task picture_save(PicturesRoom& room, Context& context, Message&) {
  if (auto picture = shown_picture(room)) {
    std::string name = picture_save_name(*picture);
    context.effects.task(save_picture_as(std::move(*picture), std::move(name)));
  }
  return Task::none();
}

Task picture_show_attachment(PicturesRoom& room, Context& context, Message& m) {
  show_attachment(room, context, m.get<kind::PictureShowAttachment>());
  return Task::none();
}

Task picture_show_linked(PicturesRoom& room, Context& context, Message& m) {
  const auto& p = m.get<kind::PictureShowLinked>();
  show_linked(room, context, p.path, p.label);
  return Task::none();
}

Task picture_show(PicturesRoom& room, Context& context, Message& m) {
  const auto& p = m.get<kind::PictureShow>();
  if (p.attachment_id) {
    show_attachment(room, context, *p.attachment_id);
  } else if (p.path) {
    show_linked(room, context, *p.path, p.label);
  }
  return Task::none();
}

// The viewer moves through the session's pictures by the step, round from the last to the first.
Task picture_step(PicturesRoom& room, Context& context, Message& m) {
  const auto pictures = listed(room);
  if (pictures.size() < 2) return Task::none();
  const auto index = shown_index(room);
  if (!index) return Task::none();
  const auto n = static_cast<std::int64_t>(std::min<std::size_t>(pictures.size(), INT32_MAX));
  const std::int64_t wanted = (static_cast<std::int64_t>(*index) + m.get<kind::PictureStep>()) % n;
  show_record(room, context, pictures[static_cast<std::size_t>(wanted < 0 ? wanted + n : wanted)]);
  return Task::none();
}

// An attachment's preview opens in the files pane: its picture when it arrived, else the Host is
// asked for it; the viewer closes.
Task attachment_preview_open(PicturesRoom& room, Context& context, Message& m) {
  const auto& a = m.get<kind::AttachmentPreviewOpen>();
  auto& pictures = room.pictures;
  close_picture_viewer(pictures);
  PanePicture pane{a.attachment_id, a.name, attachment_caption(a.media_type, a.width, a.height), std::nullopt, true};
  if (auto it = pictures.loaded_attachments.find(a.attachment_id); it != pictures.loaded_attachments.end()) {
    pane.bytes = it->second.bytes;
  } else if (const auto& selected = room.sessions.selected_session_id) {
    protocol::AttachmentRef ref;
    ref.attachment_id = a.attachment_id;
    ref.media_type = a.media_type;
    ref.name = a.name;
    ref.bytes = a.size;
    ref.width = a.width;
    ref.height = a.height;
    pictures.requested_attachments.insert(a.attachment_id);
    context.effects.host(protocol::cmd::LoadAttachment{*selected, std::move(ref)});
  }
  context.effects.post(msg::PanePictureShow(std::move(pane)));
  return Task::none();
}

// ---- casting the session's pictures ----

Task picture_cast_current(PicturesRoom& room, Context& context, Message&) {
  std::optional<CastPicture> picture;
  if (const auto& linked = room.pictures.viewer_linked) {
    PictureRecord record;
    record.path = linked->first;
    record.label = linked->second;
    picture = castable(room.pictures, record);
  } else if (auto index = shown_index(room)) {
    const auto pictures = listed(room);
    if (*index < pictures.size()) picture = castable(room.pictures, pictures[*index]);
  }
  std::vector<CastPicture> offered;
  if (picture) offered.push_back(std::move(*picture));
  offer_to_cast(context, std::move(offered));
  return Task::none();
}

Task picture_cast_all(PicturesRoom& room, Context& context, Message&) {
  std::vector<CastPicture> offered;
  for (const auto& record : listed(room))
    if (auto picture = castable(room.pictures, record)) offered.push_back(std::move(*picture));
  offer_to_cast(context, std::move(offered));
  return Task::none();
}

// The picker opens with a tick per picture of the session, none ticked, or closes.
Task picture_picker_toggle(PicturesRoom& room, Context&, Message&) {
  if (room.picker) {
    room.picker.reset();
    return Task::none();
  }
  room.picker = std::vector<bool>(listed(room).size(), false);
  return Task::none();
}

// The picker's ticked pictures are offered to cast, and the picker closes.
Task picture_picker_cast(PicturesRoom& room, Context& context, Message&) {
  if (!room.picker) return Task::none();
  const std::vector<bool> ticks = std::move(*room.picker);
  room.picker.reset();
  std::vector<CastPicture> offered;
  const auto pictures = listed(room);
  for (std::size_t i = 0; i < pictures.size() && i < ticks.size(); ++i) {
    if (!ticks[i]) continue;
    if (auto picture = castable(room.pictures, pictures[i])) offered.push_back(std::move(*picture));
  }
  offer_to_cast(context, std::move(offered));
  return Task::none();
}

}  // namespace veknative::app::pictures_feature
