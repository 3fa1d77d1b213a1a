// Handlers of the readers on the files record: the markdown reader opened and closed, the code
// reader closed, its source shown and its diagram zoomed, its table of contents followed and
// chosen from, the files pane's source shown.
#include <algorithm>

#include "app/core/window_payloads.hpp"
#include "app/files/messages.hpp"
#include "app/files/update.hpp"
#include "app/files/payloads.hpp"
#include "app/pictures/messages.hpp"
#include "diagram/render.hpp"
#include "toolkit/text/markdown.hpp"

namespace veknative::app::files_feature {

Task file_preview_toggle(FilesSlice& files, Context&, Message&) {
  files.pane.source = !files.pane.source;
  return Task::none();
}

// The document opens in the markdown reader; the code reader and the files pane close.
Task markdown_reader_open(FilesSlice& files, Context&, Message& m) {
  const auto& doc = m.get<kind::MarkdownReaderOpen>();
  files.code_reader.reset();
  // A plan takes the side pane: the file preview before it and the full reader over it close, so
  // that it shows at once. A Markdown file dropped on the window is held here for the full reader
  // that opens next; it closes nothing more.
  const auto& dropped = files.reader_pending_document;
  if (!dropped || dropped->filename().string() != doc.title) {
    files.file_preview.reset();
    files.code_view.reset();
  }
  files.markdown_reader = MarkdownReader{doc.title, doc.markdown, toolkit::markdown::parse(doc.markdown)};
  files.pane.open = 0;
  return Task::none();
}

// The code opens in the code reader; the markdown reader and the picture viewer close.
Task code_reader_open(FilesSlice& files, Context& context, Message& m) {
  const auto& doc = m.get<kind::CodeReaderOpen>();
  files.markdown_reader.reset();
  // The two full-window readers are never open together: the markdown reader would cover this one.
  if (files.code_view) context.effects.post(msg::ReaderClose());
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
  reader->zoom_level =
      static_cast<std::uint64_t>(std::clamp<std::int64_t>(level + m.get<kind::CodeReaderZoomStep>(), 0, 8));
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

Task reader_close(FilesSlice& state, Context&, Message&) {
  // A dropped document lives only as long as its reader.
  if (state.code_view && state.code_view_source == 2) state.markdown_reader.reset();
  state.code_view.reset();
  state.reader_pending_document.reset();
  return Task::none();
}

namespace {

constexpr float kReaderTopPadding = 18;
constexpr float kReaderSectionGap = 10;
constexpr float kReaderTocGap = 2;
constexpr float kReaderTopSlack = 24;   // a section this far below the top counts as the one read
constexpr float kReaderJumpMargin = 6;  // a chosen heading lands this far below the top

std::optional<float> measured_height(const toolkit::LayoutQuery& layout, const std::string& id) {
  const auto size = layout.size_of(id);
  if (!size) return std::nullopt;
  return size->height;
}

std::optional<float> section_top(const MarkdownReaderState& reader, const toolkit::LayoutQuery& layout,
                                 std::size_t section) {
  float top = kReaderTopPadding;
  for (std::size_t k = 0; k < section; ++k) {
    const auto h = k < reader.sections.size() ? measured_height(layout, reader_section_id(k)) : std::nullopt;
    if (!h) return std::nullopt;
    top += *h + kReaderSectionGap;
  }
  return top;
}

const MarkdownReaderState* reader_layout(const FilesSlice& state) {
  return state.code_view && state.code_view->layout ? state.code_view->layout.get() : nullptr;
}

// Scrolls the table of contents so that the current entry shows, when it is out of view.
void reveal_current_entry(CodeView& view, const toolkit::LayoutQuery& layout, std::vector<Task>& tasks) {
  if (auto to = reader_toc_reveal(*view.layout, layout, view.heading, view.toc_scroll)) {
    view.toc_scroll = *to;
    tasks.push_back(toolkit::scroll_to("markdown-reader-toc", toolkit::Point{0, *to}));
  }
}

}  // namespace

std::size_t reader_toc_entry_at(const MarkdownReaderState& reader, const toolkit::LayoutQuery& layout, float offset) {
  for (std::size_t i = reader.toc.size(); i-- > 0;) {
    if (reader.toc[i].section >= reader.sections.size()) continue;
    const auto top = section_top(reader, layout, reader.toc[i].section);
    if (top && *top <= offset + kReaderTopSlack) return i;
  }
  return 0;
}

std::optional<float> reader_section_top(const MarkdownReaderState& reader, const toolkit::LayoutQuery& layout,
                                        std::size_t entry) {
  if (entry >= reader.toc.size() || reader.toc[entry].section >= reader.sections.size()) return std::nullopt;
  return section_top(reader, layout, reader.toc[entry].section);
}

std::optional<float> reader_toc_reveal(const MarkdownReaderState& reader, const toolkit::LayoutQuery& layout,
                                       std::size_t current, float toc_offset) {
  if (current >= reader.toc.size()) return std::nullopt;
  const auto viewport = measured_height(layout, kReaderTocViewportId);
  if (!viewport) return std::nullopt;
  float top = 0;
  for (std::size_t k = 0; k < current; ++k) {
    const auto h = measured_height(layout, reader_toc_entry_id(k));
    if (!h) return std::nullopt;
    top += *h + kReaderTocGap;
  }
  const auto own = measured_height(layout, reader_toc_entry_id(current));
  if (!own) return std::nullopt;
  const float bottom = top + *own;
  if (toc_offset > top) return top;
  if (toc_offset + *viewport < bottom) return std::max(bottom - *viewport, 0.0f);
  return std::nullopt;
}

Task reader_heading_selected(FilesSlice& state, Context& c, Message& m) {
  const auto* layout = reader_layout(state);
  if (!layout) return Task::none();
  const auto index = static_cast<std::size_t>(m.get<kind::ReaderHeadingSelected>());
  const auto top = reader_section_top(*layout, c.layout, index);
  if (!top) return Task::none();
  auto& view = *state.code_view;
  view.heading = index;
  std::vector<Task> tasks;
  reveal_current_entry(view, c.layout, tasks);
  view.scroll = std::max(*top - kReaderJumpMargin, 0.0f);
  tasks.push_back(toolkit::scroll_to("markdown-reader", toolkit::Point{0, view.scroll}));
  return Task::batch(std::move(tasks));
}

Task reader_scrolled(FilesSlice& state, Context& c, Message& m) {
  if (!state.code_view) return Task::none();
  auto& view = *state.code_view;
  view.scroll = m.get<kind::ReaderScrolled>();
  if (!view.layout) return Task::none();
  const auto entry = reader_toc_entry_at(*view.layout, c.layout, view.scroll);
  if (entry == view.heading) return Task::none();
  view.heading = entry;
  std::vector<Task> tasks;
  reveal_current_entry(view, c.layout, tasks);
  return Task::batch(std::move(tasks));
}

Task reader_toc_scrolled(FilesSlice& state, Context&, Message& m) {
  if (state.code_view) state.code_view->toc_scroll = m.get<kind::ReaderTocScrolled>();
  return Task::none();
}

}  // namespace veknative::app::files_feature
