// What the window takes of the files pane, the explorer and the readers (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/views.hpp"

#define VEK_FILES_ESCAPES(X) \
  X(TopLayer, files_feature::view_markdown_reader_layer, 0, files, escape_code_view) \
  X(TopLayer, files_feature::view_diagram_reader_layer, 0, files, escape_code_reader) \
  X(Popover, files_feature::view_tree_menu_popover, 0, files, escape_file_menu) \
  X(RailSection, files_feature::view_files_pane, 1, files, escape_name_prompt) \
  X(RailSection, files_feature::view_files_pane, 1, files, escape_pending_trash) \
  X(SidePane, files_feature::view_file_preview, 0, files, escape_file_preview) \
  X(RailSection, files_feature::view_files_pane, 0, files, escape_files_pane)

// The layers over the whole window: (rank, record member, the view, qualified from veknative::app).
#define VEK_FILES_TOP_LAYERS(X) \
  X(20, files, files_feature::view_diagram_reader_layer) \
  X(30, files, files_feature::view_markdown_reader_layer)

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app. The side panes: the file preview, else the plan document, else the side files
// pane; the project tree in the rail; the tree's menu as the popover slot's first member.
#define VEK_FILES_VIEWS(X) \
  X(ViewPlace::SidePane, 10, files, files_feature::view_file_preview, no_height) \
  X(ViewPlace::SidePane, 20, files, files_feature::view_plan_side_pane, no_height) \
  X(ViewPlace::SidePane, 30, files, files_feature::view_side_files_pane, no_height) \
  X(ViewPlace::RailSection, 10, files, files_feature::view_files_pane, no_height) \
  X(ViewPlace::Popover, 1, files, files_feature::view_tree_menu_popover, files_feature::tree_menu_popover_height)

namespace veknative::app::files_feature {

inline EscapeAnswer escape_code_view(FilesSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (!s.code_view) return EscapeAnswer::not_open();
  return close_by(msg::ReaderClose(), [&] { s.code_view.reset(); });
}
inline EscapeAnswer escape_code_reader(FilesSlice& s, OverlaySlot&, const EscapeFacts&) {
  return s.code_reader ? EscapeAnswer::by(msg::CodeReaderClose()) : EscapeAnswer::not_open();
}
inline EscapeAnswer escape_file_menu(FilesSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return close_overlay_by<overlay::FileMenu>(slot, msg::FileMenuClose());
}
inline EscapeAnswer escape_name_prompt(FilesSlice& s, OverlaySlot&, const EscapeFacts&) {
  // The explorer's pending records: the name prompt, then the trash confirmation.
  if (!s.tree.scope || !s.tree.name_prompt) return EscapeAnswer::not_open();
  s.tree.name_prompt.reset();
  return EscapeAnswer::closed();
}
inline EscapeAnswer escape_pending_trash(FilesSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (!s.tree.scope || !s.tree.pending_trash) return EscapeAnswer::not_open();
  s.tree.pending_trash.reset();
  return EscapeAnswer::closed();
}
inline EscapeAnswer escape_file_preview(FilesSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (!s.file_preview) return EscapeAnswer::not_open();
  return close_by(msg::FilePreviewClose(), [&] { s.file_preview.reset(); });
}
inline EscapeAnswer escape_files_pane(FilesSlice& s, OverlaySlot&, const EscapeFacts&) {
  return s.tree.open ? EscapeAnswer::by(msg::FilesPaneClose()) : EscapeAnswer::not_open();
}

}  // namespace veknative::app::files_feature

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_FILES_KEYS(X) \
  X(30, files, diagram_zoom_key) \
  X(77, files, trash_confirm_enter)

namespace veknative::app::files_feature {

// Ctrl with plus, minus or 0 zooms the diagram the code reader draws (not its source).
KeyAnswer diagram_zoom_key(const FilesSlice& s, const KeyPress& press, KeyContext& context);
// Enter moves the file the tree asks about to the trash, while that question stands alone.
KeyAnswer trash_confirm_enter(const FilesSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::files_feature
