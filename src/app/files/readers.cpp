// Handlers of the readers on the files record: the markdown reader opened and closed, the code
// reader closed, its source shown and its diagram zoomed, the files pane's source shown.
#include <algorithm>

#include "app/files/messages.hpp"
#include "app/files/update.hpp"
#include "app/pictures/messages.hpp"
#include "diagram/render.hpp"
#include "toolkit/markdown.hpp"

namespace veknative::app::files_feature {

Task file_preview_toggle(FilesSlice& files, Context&, Message&) {
  files.pane.source = !files.pane.source;
  return Task::none();
}

// The document opens in the markdown reader; the code reader and the files pane close.
Task markdown_reader_open(FilesSlice& files, Context&, Message& m) {
  const auto& doc = m.get<kind::MarkdownReaderOpen>();
  files.code_reader.reset();
  files.markdown_reader = MarkdownReader{doc.title, doc.markdown, toolkit::markdown::parse(doc.markdown)};
  files.pane.open = 0;
  return Task::none();
}

// The code opens in the code reader; the markdown reader and the picture viewer close.
Task code_reader_open(FilesSlice& files, Context& context, Message& m) {
  const auto& doc = m.get<kind::CodeReaderOpen>();
  files.markdown_reader.reset();
  context.effects.post(msg::PictureViewerClose());
  files.code_reader = CodeReader{doc.language, doc.code, 2, false, false};
  return Task::none();
}

// A Markdown file dropped on the composer, which the reader shows once it is read.
Task reader_document_wait(FilesSlice& files, Context&, Message& m) {
  files.reader_pending_document = m.get<kind::ReaderDocumentWait>();
  return Task::unchanged();
}

// The reader's file that the composer reads to attach it, while it is read.
Task previewed_file_reading_keep(FilesSlice& files, Context&, Message& m) {
  files.previewed_file_reading = m.get<kind::PreviewedFileReadingKeep>();
  return Task::unchanged();
}

Task markdown_reader_close(FilesSlice& files, Context&, Message&) {
  files.markdown_reader.reset();
  return Task::none();
}

Task code_reader_close(FilesSlice& files, Context&, Message&) {
  files.code_reader.reset();
  return Task::none();
}

Task code_reader_copied(FilesSlice& files, Context&, Message&) {
  if (files.code_reader) files.code_reader->copied = true;
  return Task::unchanged();
}

// The diagram's text, or the diagram.
Task code_reader_source_toggle(FilesSlice& files, Context&, Message&) {
  if (files.code_reader) files.code_reader->source = !files.code_reader->source;
  return Task::none();
}

// Only a drawn diagram zooms, by whole steps between 0 and 8.
Task code_reader_zoom_step(FilesSlice& files, Context&, Message& m) {
  auto& reader = files.code_reader;
  if (!reader || !diagram::is_mermaid_language(reader->language)) return Task::none();
  const std::int64_t level = std::min<std::uint64_t>(reader->zoom_level, 8);
  reader->zoom_level = static_cast<std::uint64_t>(std::clamp<std::int64_t>(level + m.get<kind::CodeReaderZoomStep>(), 0, 8));
  return Task::none();
}

Task code_reader_zoom_reset(FilesSlice& files, Context&, Message&) {
  if (files.code_reader) files.code_reader->zoom_level = 2;
  return Task::none();
}

// The file tree's confirmation goes.
Task tree_notice_clear(FilesSlice& files, Context&, Message&) {
  files.tree.notice.reset();
  return Task::unchanged();
}

}  // namespace veknative::app::files_feature
