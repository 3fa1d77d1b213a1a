// A store change whose outcome is more than why it failed (a session saved or refused with the
// account's own error, a mode kept with where damaged settings went): the value the port's call
// gives comes back whole, as the message the feature makes of it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/core/context.hpp"

namespace veknative::app {

// Runs `work` on the store's lane (`EffectSink::write_store`), after the writes of that store
// asked before it; `answer` makes the feature's message of its value. `failed` says whether the
// value is a failure and why (the lane's log of it); `thrown` makes a value of what a call that
// threw came to.
template <class T>
void write_store_for(EffectSink& effects, std::string store, std::function<T()> work,
                     std::function<std::optional<std::string>(const T&)> failed, std::function<Message(T)> answer,
                     std::function<T(std::string)> thrown) {
  auto outcome = std::make_shared<std::optional<T>>();
  effects.write_store(
      std::move(store),
      [work = std::move(work), failed = std::move(failed), outcome] {
        *outcome = work();
        return failed(**outcome);
      },
      [outcome, answer = std::move(answer), thrown = std::move(thrown)](std::optional<std::string> error) {
        if (!*outcome) return answer(thrown(std::move(error).value_or(std::string())));
        return answer(std::move(**outcome));
      });
}

}  // namespace veknative::app
