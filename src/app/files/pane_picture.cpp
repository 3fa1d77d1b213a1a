// The files feature's side of a picture the picture viewer opened: the readers close, and the
// pane shows the attachment.
#include "app/files/messages.hpp"
#include "app/files/update.hpp"

namespace veknative::app::files_feature {

Task pane_picture_show(FilesSlice& files, Context&, Message& m) {
  auto& shown = m.get<kind::PanePictureShow>();
  files.markdown_reader.reset();
  files.code_view.reset();
  if (!shown.preview) files.code_reader.reset();
  if (!shown.attachment_id) return Task::unchanged();
  auto& pane = files.pane;
  // What the pane held of a file goes: a read still on its way (whose answer would take the
  // pane back), its error, the card of a file without text, and the file its buttons act on.
  pane.loading = false;
  pane.error.reset();
  pane.requested.reset();
  pane.external.reset();
  pane.open = 1;
  if (shown.preview) pane.source = false;
  pane.image_key = std::move(shown.attachment_id);
  if (shown.bytes) pane.image = Picture{shown.label, std::move(*shown.bytes)};
  pane.shown = std::move(shown.label);
  pane.text = std::move(shown.caption);
  return Task::unchanged();
}

}  // namespace veknative::app::files_feature
