// The window's clipboard copies with their confirmations, on the window's record.
#include <algorithm>

#include <fmt/format.h>

#include "app/core/diagram_fit.hpp"
#include "app/preview/keep_awake.hpp"
#include "app/window/update.hpp"
#include "model/autolink.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/unplaced.hpp"

namespace veknative::app::window {

namespace {

std::string clipboard_failure(ui::UiLanguage zh, const std::string& error) {
  return fmt::format("{}: {}", ui::ui_text(zh, ui::text_key::ClipboardUnavailable), error);
}

}  // namespace

void copy_text(WindowSlice& window, std::string& status_line, ui::UiLanguage zh, const std::string& text,
               const std::string& confirmation) {
  if (auto error = window.clipboard->write_text(text)) {
    status_line = clipboard_failure(zh, *error);
    return;
  }
  window.notice_text = confirmation;
  status_line = confirmation;
}

bool copy_code_to_clipboard(WindowSlice& window, std::string& status_line, ui::UiLanguage zh, const std::string& text) {
  if (text.empty()) {
    status_line = std::string(ui::ui_text(zh, ui::text_key::NothingCopy));
    return false;
  }
  if (auto error = window.clipboard->write_text(text)) {
    status_line = clipboard_failure(zh, *error);
    return false;
  }
  status_line = std::string(ui::ui_text(zh, ui::text_key::CodeCopied));
  return true;
}

}  // namespace veknative::app::window
