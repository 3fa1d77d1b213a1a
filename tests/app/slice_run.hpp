// One feature handler run on a record of its own, with the facts, the answers and the ports the
// test sets, and the effects it put into the sink.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/services.hpp"
#include "app/file_writes.hpp"

namespace veknative::app::testing {

// The Host command of type C at that place among the effects, or null.
template <class C>
const C* command_at(const EffectSink& effects, std::size_t index) {
  if (index >= effects.effects().size()) return nullptr;
  const auto* command = std::get_if<protocol::HostCommand>(&effects.effects()[index]);
  return command ? std::get_if<C>(command) : nullptr;
}
// The status text at that place among the effects, worded in `language`, or none.
inline std::optional<std::string> status_at(const EffectSink& effects, std::size_t index,
                                            ui::UiLanguage language = ui::kEnglish) {
  if (index >= effects.effects().size()) return std::nullopt;
  const auto* s = std::get_if<effect::Status>(&effects.effects()[index]);
  return s ? std::optional<std::string>(s->text.render(language)) : std::nullopt;
}

// The message posted at that place among the effects, or null.
inline const Message* posted_at(const EffectSink& effects, std::size_t index) {
  if (index >= effects.effects().size()) return nullptr;
  const auto* p = std::get_if<effect::Post>(&effects.effects()[index]);
  return p ? &p->message : nullptr;
}

// Carries out the file writes among the effects as the App does: the answers, in order (a write
// without an answer gives none).
inline std::vector<Message> write_files(const EffectSink& effects) {
  std::vector<Message> answers;
  for (const auto& e : effects.effects())
    if (const auto* write = std::get_if<effect::WriteFile>(&e)) {
      auto outcome = write_effect_file(*write);
      if (write->answer) answers.push_back(write->answer(std::move(outcome)));
    }
  return answers;
}

struct NoAnswers : Queries {
  std::optional<std::string> working_folder() const override { return std::nullopt; }
};

template <class Slice>
struct SliceRun {
  Slice state;
  CoreFacts facts;
  NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;  // the window's overlay slot the handler opens and closes its menus in
  toolkit::Task run(toolkit::Task (*handler)(Slice&, Context&, Message&), Message message) {
    Context context{facts, ask, services, effects, overlay};
    return handler(state, context, message);
  }
  template <class C>
  const C* command(std::size_t index) const {
    return command_at<C>(effects, index);
  }
  std::optional<std::string> status(std::size_t index) const { return status_at(effects, index, facts.language); }
  const Message* posted(std::size_t index) const { return posted_at(effects, index); }
};

}  // namespace veknative::app::testing
