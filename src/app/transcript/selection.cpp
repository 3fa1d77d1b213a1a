// Copying the selected part of a selectable text: only whole characters, never an empty part.
#include "app/transcript/selection.hpp"

#include <cmath>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/update.hpp"
#include "model/session_model.hpp"
#include "app/transcript/handlers.hpp"
#include "app/transcript/state.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "ui/text_keys/transcript.hpp"

namespace veknative::app::transcript {

NoticeText copy_selection(const TranscriptSlice& transcript, const Queries& ask) {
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
  if (auto error = ask.write_clipboard(text.substr(a, b - a)))
    return label_detail(ui::text_key::ClipboardUnavailable, *error);
  return ui::text_key::SelectionCopied;
}

// Ctrl+C: the transcript's selection goes onto the clipboard; the status line says so.
Task selection_copy(TranscriptSlice& state, Context& context, Message&) {
  context.effects.status(copy_selection(state, context.ask));
  return Task::unchanged();
}

Task item_notice_show(TranscriptSlice& state, Context&, Message& m) {
  state.item_notice = m.get<kind::ItemNoticeShow>();
  return Task::none();
}

// An answer to an interaction card has left for the Host: the cards wait for its word.
Task card_answer_begin(CardsRoom& room, Context&, Message& m) {
  auto& answer = m.get<kind::CardAnswerBegin>();
  (void)model::begin_answer(room.host, answer.event_id, std::move(answer.answer));
  return Task::none();
}

}  // namespace veknative::app::transcript
