// The composer's keys: the restore offer, the queued prompt's editor, Enter and paste.
#include "app/composer/update_entries.hpp"
#include "app/core/view_queries.hpp"

namespace veknative::app::composer {

namespace {

// The composer has something to send: a file, a picture or text other than ASCII white space.
bool composer_has_content(const ComposerSlice& s) {
  if (!s.composer_files.empty() || !s.composer_images.empty()) return true;
  const std::string text = s.composer_editor.text();
  return text.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

// Something over the window takes Enter away from the composer.
bool enter_taken_over_composer(const ComposerSlice& s, const ViewFacts& facts) {
  using namespace overlay;
  const App& app = facts.root;
  const OverlaySlot& slot = facts.overlay;
  return git_failure_dialog_open(app) || open_dialog(slot) != DialogKind::None || apps_page_open(app) ||
         overlay_is<PlusMenu, PermissionPicker, ModelPicker, ReasoningPicker, SessionActionsMenu, FileMenu, RelayPanel>(
             slot) ||
         overlay_is<BranchPanel>(slot) || s.queue_editor || file_tree_prompt_open(app) ||
         (new_session_form_open(app) &&
          (overlay_is<FormWorkspaceMenu, FormAgentMenu>(slot) || new_session_form_locked(app)));
}

}  // namespace

KeyAnswer queue_restore_key(const ComposerSlice& s, const KeyPress& press, KeyContext& context) {
  if (body_dialog_shown(context.facts.root) != BodyDialog::QueueRestore) return KeyAnswer::not_mine();
  // Enter takes the card's default: prompts that may have been sent are kept, not sent; those of a
  // session the Host no longer has go into the composer.
  const auto& offer = s.queue_restore_offer;
  Message enter = msg::QueueRestoreAccept();
  if (offer && offer->lost)
    enter = msg::QueueRestoreTake();
  else if (offer && offer->maybe_sent)
    enter = msg::QueueRestoreLater();
  return dialog_key(context, press, std::move(enter), msg::QueueRestoreLater());
}

KeyAnswer queue_edit_save_key(const ComposerSlice& s, const KeyPress& press, KeyContext& context) {
  const bool ctrl = press.modifiers & toolkit::kCtrl, shift = press.modifiers & toolkit::kShift;
  if (!s.queue_editor || !press.key.is(toolkit::NamedKey::Enter) || !ctrl || shift) return KeyAnswer::not_mine();
  return KeyAnswer::by(context, msg::QueueEditSave());
}

KeyAnswer composer_key(const ComposerSlice& s, const KeyPress& press, KeyContext& context) {
  const bool ctrl = press.modifiers & toolkit::kCtrl, shift = press.modifiers & toolkit::kShift;
  if (press.key.is(toolkit::NamedKey::Enter)) {
    if (shift || !composer_has_content(s) || enter_taken_over_composer(s, context.facts)) return KeyAnswer::swallowed();
    // With the sidebar's search field beside it, Enter sends only from the composer itself.
    if (sidebar_search_open(context.facts.root)) {
      return KeyAnswer::with(toolkit::is_focused("composer-editor", [ctrl](bool focused) -> toolkit::Msg {
        if (!focused) return {};
        return ctrl ? toolkit::Msg(msg::ComposerSendAlternate()) : toolkit::Msg(msg::ComposerSend());
      }));
    }
    return KeyAnswer::by(context, ctrl ? msg::ComposerSendAlternate() : msg::ComposerSend());
  }
  if (is_paste_chord(press.key, press.modifiers)) {
    return KeyAnswer::with(toolkit::is_focused(
        "composer-editor", [](bool focused) -> toolkit::Msg { return msg::ClipboardImagePaste(focused); }));
  }
  return KeyAnswer::not_mine();
}

}  // namespace veknative::app::composer
