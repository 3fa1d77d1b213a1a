// A feature's own App operations placed among the core's effects. A handler that asks for
// operations besides the core's effects records, with each, how many of the effects came before
// it; the App carries out both in that one order.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/core/context.hpp"

namespace veknative::app {

// One of a feature's operations (its enum `Op`), placed after the first `after` of the core's
// effects; `text` and `flag` are its argument where it takes one.
template <class Op>
struct PlacedOp {
  std::size_t after = 0;
  Op operation;
  std::string text{};
  bool flag = false;
  friend bool operator==(const PlacedOp&, const PlacedOp&) = default;
};

// Carries out `effects` and `operations` (a list of records with an `after` count, in the order they were
// put in) interleaved: every stretch of effects goes to `carry_out` (a Task (std::vector<Effect>)),
// every operation to `apply` (void (const Op&, std::vector<toolkit::Task>&), which may add tasks).
// `tasks` starts with the handler's own task; the stretches' tasks follow in order.
template <class Ops, class CarryOut, class Apply>
void carry_out_placed(std::vector<Effect> effects, const Ops& operations, std::vector<toolkit::Task>& tasks,
                      CarryOut&& carry_out, Apply&& apply) {
  std::size_t done = 0;  // the effects carried out so far
  auto flush = [&](std::size_t upto) {
    if (upto > effects.size()) upto = effects.size();
    if (upto <= done) return;
    std::vector<Effect> run(std::make_move_iterator(effects.begin() + static_cast<std::ptrdiff_t>(done)),
                            std::make_move_iterator(effects.begin() + static_cast<std::ptrdiff_t>(upto)));
    done = upto;
    tasks.push_back(carry_out(std::move(run)));
  };
  for (const auto& placed : operations) {
    flush(placed.after);
    apply(placed, tasks);
  }
  flush(effects.size());
}

// A handler's answer: its own task alone when it put in nothing, else that task and then what its
// effects and operations started, carried out in order as `carry_out_placed` does.
template <class Ops, class CarryOut, class Apply>
toolkit::Task finish_placed(toolkit::Task own, EffectSink& sink, const Ops& operations, CarryOut&& carry_out,
                            Apply&& apply) {
  if (operations.empty() && sink.effects().empty()) return own;
  std::vector<toolkit::Task> started;
  carry_out_placed(sink.take(), operations, started, std::forward<CarryOut>(carry_out), std::forward<Apply>(apply));
  if (started.empty()) return own;
  started.insert(started.begin(), std::move(own));
  return toolkit::Task::batch(std::move(started));
}

}  // namespace veknative::app
