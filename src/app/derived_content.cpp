// Derived view content: parsed markdown kept beside its source and rebuilt only when the source's
// cache key (path and text length) changes.
#include "app/app.hpp"
#include "model/file_kind.hpp"

namespace veknative::app {

void App::refresh_reply_text() {
  if (!session_model.selected_session_id || !reply_text || reply_text->empty()) {
    reply_markdown.reset();
    reply_markdown_len = 0;
    return;
  }
  if (reply_markdown && reply_markdown_len == reply_text->size()) return;
  reply_markdown = toolkit::markdown::parse(*reply_text);
  reply_markdown_len = reply_text->size();
  ++derived_builds;
}

void App::refresh_tree_preview() {
  if (!tree_preview_path) {
    tree_preview_markdown.reset();
    tree_preview_key.reset();
    return;
  }
  std::pair<std::string, std::size_t> key{*tree_preview_path, tree_preview_text.size()};
  if (tree_preview_key == key) return;
  if (model::is_markdown_path(*tree_preview_path)) {
    tree_preview_markdown = toolkit::markdown::parse(tree_preview_text);
    ++derived_builds;
  } else {
    tree_preview_markdown.reset();
  }
  tree_preview_key = std::move(key);
}

}  // namespace veknative::app
