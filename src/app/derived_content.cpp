// Derived view content: parsed markdown kept beside its source and rebuilt only when the source's
// cache key (path and text length) changes, and the picture the viewer shows.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/derived_content.hpp"

#include "app/composer/state.hpp"
#include "app/pictures/pictures.hpp"
#include "app/pictures/state.hpp"
#include "app/transcript/state.hpp"
#include "app/files/update.hpp"
#include "model/session_model.hpp"
#include "model/file_kind.hpp"
#include "ui/helpers.hpp"

namespace veknative::app {

namespace {

void refresh_code_view(FilesSlice& files, std::uint8_t appearance, std::uint64_t& derived_builds);
// Characters of the preview's text that its text view lays out at most; copying takes all of it.
constexpr std::size_t kPreviewTextLimit = 400000;
// Characters of one line that the text view shows at most: a line that wraps anywhere (a
// minified file, a dump on one line) costs more to lay out the longer it is, well past linearly.
constexpr std::size_t kPreviewLineLimit = 10000;

// The text as the text view shows it: every line longer than the limit cut, with "…".
std::string preview_view_text(std::string_view text) {
  const auto next_break = [&](std::size_t from) { return std::min(text.find('\n', from), text.size()); };
  bool long_line = false;
  for (std::size_t at = 0; at <= text.size() && !long_line; at = next_break(at) + 1)
    long_line = next_break(at) - at > kPreviewLineLimit;
  if (!long_line) return std::string(text);
  std::string out;
  for (std::size_t at = 0; at <= text.size(); at = next_break(at) + 1) {
    if (at > 0) out += '\n';
    const std::string_view line = text.substr(at, next_break(at) - at);
    out += line.size() > kPreviewLineLimit ? ui::truncate_chars(line, kPreviewLineLimit) : std::string(line);
  }
  return out;
}
}  // namespace

void refresh_reply_text(TranscriptSlice& transcript, const model::SessionModel& session_model) {
  // The source is the selected session's live reply as the session model holds it.
  const std::string* text = transcript.reply_text ? &*transcript.reply_text : nullptr;
  const auto& open = session_model.open_session;
  if (open && session_model.selected_session_id && open->session_id == *session_model.selected_session_id &&
      open->active_attempt)
    text = &open->active_attempt->text;
  if (!session_model.selected_session_id || !text || text->empty()) {
    transcript.reply_markdown = false;
    transcript.reply_markdown_len = 0;
    return;
  }
  if (transcript.reply_markdown && transcript.reply_markdown_len == text->size()) return;
  // A streamed frame only appends: the view's block cache parses the changed tail, so parsing the
  // whole reply here on every frame (which nothing read) is not done.
  transcript.reply_markdown = true;
  transcript.reply_markdown_len = text->size();
  ++transcript.derived_builds;
}

void refresh_tree_preview(FilesSlice& files, std::uint8_t appearance, std::uint64_t& derived_builds) {
  if (!files.pane.shown) {
    files.pane.markdown.reset();
    files.pane.markdown_key.reset();
    refresh_code_view(files, appearance, derived_builds);
    return;
  }
  std::pair<std::string, std::size_t> key{*files.pane.shown, files.pane.text.size()};
  if (files.pane.markdown_key == key) {
    refresh_code_view(files, appearance, derived_builds);
    return;
  }
  if (model::is_markdown_path(*files.pane.shown)) {
    files.pane.markdown = toolkit::markdown::parse(files.pane.text);
    ++derived_builds;
  } else {
    files.pane.markdown.reset();
  }
  files.pane.markdown_key = std::move(key);
  refresh_code_view(files, appearance, derived_builds);
}

namespace {

// Headings of a markdown text: lines that start with one to six '#' and a blank.
std::size_t count_headings(std::string_view text) {
  std::size_t n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(at, end - at);
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 6 && (hashes == line.size() || line[hashes] == ' ' || line[hashes] == '\t')) ++n;
    at = end + 1;
  }
  return n;
}

}  // namespace

std::optional<ReaderDocument> reader_document(const FilesSlice& files, std::uint8_t source) {
  auto document = [&](const std::string& text, const std::string& title) {
    return ReaderDocument{text, title, source, count_headings(text)};
  };
  switch (source) {
    case 0:
      if (!files.file_preview || files.file_preview->text.empty()) return std::nullopt;
      return document(files.file_preview->text, files.file_preview->path);
    case 1:
      if (!files.pane.shown || !model::is_markdown_path(*files.pane.shown) || files.pane.text.empty())
        return std::nullopt;
      return document(files.pane.text, *files.pane.shown);
    default:
      if (!files.markdown_reader) return std::nullopt;
      return document(files.markdown_reader->markdown, files.markdown_reader->title);
  }
}

CodeView reader_view(std::uint8_t appearance, ReaderDocument document) {
  const bool light = appearance == 1;
  CodeView view;
  view.background = light ? ReaderColor{241, 242, 244} : ReaderColor{61, 61, 61};
  view.text = light ? ReaderColor{48, 53, 60} : ReaderColor{220, 222, 226};
  view.accent = light ? ReaderColor{36, 139, 128} : ReaderColor{79, 209, 197};
  const auto kind = document.identity == 0   ? MarkdownSource::FilePreview
                    : document.identity == 1 ? MarkdownSource::FilesPane
                                             : MarkdownSource::DroppedFile;
  view.layout =
      std::make_shared<const MarkdownReaderState>(make_markdown_reader(document.title, document.source, 0, true, kind));
  view.document = std::move(document);
  return view;
}

namespace {

// The code reader follows its source: rebuilt when the document changed, closed with it.
void refresh_code_view(FilesSlice& files, std::uint8_t appearance, std::uint64_t& derived_builds) {
  if (!files.code_view) return;
  auto document = reader_document(files, files.code_view_source);
  if (!document) {
    files.code_view.reset();  // the reader closes with its source
    return;
  }
  if (files.code_view->document == *document) return;
  CodeView view = reader_view(appearance, std::move(*document));
  view.scroll = files.code_view->scroll;
  view.toc_scroll = files.code_view->toc_scroll;
  const std::size_t entries = view.layout ? view.layout->toc.size() : 0;
  view.heading = std::min(files.code_view->heading, entries == 0 ? 0 : entries - 1);
  files.code_view = std::move(view);
  ++derived_builds;
}

}  // namespace

void refresh_files_derived(FilesSlice& files, std::uint8_t appearance, std::uint64_t& derived_builds) {
  refresh_tree_preview(files, appearance, derived_builds);
  refresh_file_preview(files, appearance, derived_builds);
}

void refresh_file_preview(FilesSlice& files, std::uint8_t appearance, std::uint64_t& derived_builds) {
  if (!files.file_preview) return;
  auto& p = *files.file_preview;
  if (p.kind == 0 && !p.show_source) {
    std::pair<std::string, std::size_t> key{p.path, p.text.size()};
    if (p.markdown_key != key) {
      p.markdown = toolkit::markdown::parse(p.text);
      p.markdown_key = std::move(key);
      ++derived_builds;
    }
  }
  if (p.kind == 4 || p.show_source) {
    std::pair<std::string, bool> key{p.path, p.show_source};
    const bool grown = p.content && p.content_key == key && p.text.size() > p.content_bytes;
    if (grown && p.content_bytes > kPreviewTextLimit) {
      p.content_bytes = p.text.size();  // shown cut already: the new page adds nothing to see
    } else if (grown && p.text.size() <= kPreviewTextLimit) {
      // A page more of the same text goes at its end: the caret, the selection and the place the
      // text is scrolled to stay.
      p.content->append(preview_view_text(std::string_view(p.text).substr(p.content_bytes)));
      p.content_bytes = p.text.size();
    } else if (grown || p.content_key != key) {
      std::string shown = preview_view_text(p.text);
      p.content = toolkit::EditorContent(shown.size() > kPreviewTextLimit ? ui::truncate_chars(shown, kPreviewTextLimit)
                                                                          : std::move(shown));
      // The caret starts at the top, where the text is shown from.
      toolkit::EditorAction top;
      top.kind = toolkit::EditorAction::Kind::Move;
      top.motion = toolkit::Motion::DocumentStart;
      p.content->perform(top);
      p.content_bytes = p.text.size();
      p.content_uses = 0;
      p.content_key = std::move(key);
      ++derived_builds;
    }
  }
  refresh_code_view(files, appearance, derived_builds);
}

std::shared_ptr<const std::string> staged_picture_bytes(const ComposerSlice& composer, const std::string& name) {
  for (const auto& image : composer.composer_images)
    if (image.name == name && image.bytes) return image.bytes;
  for (const auto& file : composer.composer_files)
    if (file.name == name && file.bytes) return file.bytes;
  return nullptr;
}

std::optional<Picture> viewer_picture(const PicturesSlice& pictures, const ComposerSlice& composer,
                                      const FilesSlice& files) {
  std::shared_ptr<const std::string> staged;
  if (pictures.viewer_composer_image) staged = staged_picture_bytes(composer, *pictures.viewer_composer_image);
  return viewer_picture(pictures, staged, files.pane.image, files.pane.image_key);
}

}  // namespace veknative::app
