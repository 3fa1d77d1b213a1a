// The files feature's keys: the diagram reader's zoom and the trash's confirmation.
#include "app/core/view_queries.hpp"
#include "app/files/update_entries.hpp"
#include "diagram/render.hpp"

namespace veknative::app::files_feature {

KeyAnswer diagram_zoom_key(const FilesSlice& s, const KeyPress& press, KeyContext& context) {
  const auto& reader = s.code_reader;
  const auto& key = press.key;
  if (!(press.modifiers & toolkit::kCtrl) || !reader || reader->source ||
      !diagram::is_mermaid_language(reader->language))
    return KeyAnswer::not_mine();
  if (key.named != toolkit::NamedKey::None || key.character.empty()) return KeyAnswer::not_mine();
  const std::string& c = key.character;
  if (c == "+" || c == "=") return KeyAnswer::by(context, msg::CodeReaderZoomStep(1));
  if (c == "-" || c == "_") return KeyAnswer::by(context, msg::CodeReaderZoomStep(-1));
  if (c == "0") return KeyAnswer::by(context, msg::CodeReaderZoomReset());
  return KeyAnswer::not_mine();
}

KeyAnswer trash_confirm_enter(const FilesSlice& s, const KeyPress& press, KeyContext& context) {
  if (!is_plain(press, toolkit::NamedKey::Enter)) return KeyAnswer::not_mine();
  const auto& tree = s.tree;
  if (context.facts.overlay || !tree.scope || !tree.pending_trash || tree.name_prompt) return KeyAnswer::not_mine();
  if (body_dialog_shown(context.facts.root) != BodyDialog::None) return KeyAnswer::not_mine();
  return KeyAnswer::by(context, msg::TrashConfirm());
}

}  // namespace veknative::app::files_feature
