// The window's clipboard copies with their confirmations, on the window's record.
#include <algorithm>
#include <cmath>

#include "app/core/diagram_fit.hpp"
#include "app/phone_preview/keep_awake.hpp"
#include "app/window/update.hpp"
#include "model/autolink.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/unplaced.hpp"

namespace veknative::app::window {

NoticeText copy_text(WindowSlice& window, const std::string& text, const NoticeText& confirmation) {
  if (auto error = window.clipboard->write_text(text)) return label_detail(ui::text_key::ClipboardUnavailable, *error);
  return confirmation;
}

CodeCopy copy_code_to_clipboard(WindowSlice& window, std::string_view text) {
  if (text.empty()) return {false, ui::text_key::NothingCopy};
  if (auto error = window.clipboard->write_text(std::string(text)))
    return {false, label_detail(ui::text_key::ClipboardUnavailable, *error)};
  return {true, ui::text_key::CodeCopied};
}

NoticeText copy_selection(WindowSlice& window) {
  const NoticeText nothing(ui::text_key::NothingSelected);
  const auto& selection = window.text_selection;
  if (!selection || selection->text.empty()) return nothing;
  const std::string_view text = selection->text.view();
  auto at = [](double v) { return v > 0 && std::isfinite(v) ? static_cast<std::size_t>(v) : std::size_t{0}; };
  std::size_t a = at(selection->start), b = at(selection->current);
  if (a > b) std::swap(a, b);
  auto boundary = [&](std::size_t i) {
    return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  };
  if (a == b || b > text.size() || !boundary(a) || !boundary(b)) return nothing;
  return copy_text(window, std::string(text.substr(a, b - a)), ui::text_key::SelectionCopied);
}

}  // namespace veknative::app::window
