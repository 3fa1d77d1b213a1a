// Copying the selected part of a selectable text: only whole characters, never an empty part.
#include "app/transcript/selection.hpp"

#include <cmath>

#include "app/kit/input.hpp"
#include "app/transcript/state.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "ui/text_keys/transcript.hpp"

namespace veknative::app::transcript {

NoticeText copy_selection(const TranscriptSlice& transcript, TextClipboard& clipboard) {
  const NoticeText nothing(ui::text_key::NothingSelected);
  if (!transcript.transcript_selection || !transcript.transcript_selection->text) return nothing;
  const std::string& text = *transcript.transcript_selection->text;
  auto at = [](double v) { return v > 0 && std::isfinite(v) ? static_cast<std::size_t>(v) : std::size_t{0}; };
  std::size_t a = at(transcript.transcript_selection->start), b = at(transcript.transcript_selection->current);
  if (a > b) std::swap(a, b);
  auto boundary = [&](std::size_t i) {
    return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  };
  if (a == b || b > text.size() || !boundary(a) || !boundary(b)) return nothing;
  if (auto error = clipboard.write_text(text.substr(a, b - a)))
    return label_detail(ui::text_key::ClipboardUnavailable, *error);
  return ui::text_key::SelectionCopied;
}

}  // namespace veknative::app::transcript
