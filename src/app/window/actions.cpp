// The window's clipboard copies with their confirmations, on the window's record.
#include <algorithm>

#include "app/core/diagram_fit.hpp"
#include "app/preview/keep_awake.hpp"
#include "app/window/update.hpp"
#include "model/autolink.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/unplaced.hpp"

namespace veknative::app::window {

NoticeText copy_text(WindowSlice& window, const std::string& text, const NoticeText& confirmation) {
  if (auto error = window.clipboard->write_text(text)) return label_detail(ui::text_key::ClipboardUnavailable, *error);
  return confirmation;
}

CodeCopy copy_code_to_clipboard(WindowSlice& window, const std::string& text) {
  if (text.empty()) return {false, ui::text_key::NothingCopy};
  if (auto error = window.clipboard->write_text(text)) return {false, label_detail(ui::text_key::ClipboardUnavailable, *error)};
  return {true, ui::text_key::CodeCopied};
}

}  // namespace veknative::app::window
