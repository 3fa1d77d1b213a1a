// The transcript's item notices and the interaction cards' answers begun.
#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/update.hpp"
#include "model/session_model.hpp"
#include "app/transcript/handlers.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/payloads.hpp"

namespace veknative::app::transcript {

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
