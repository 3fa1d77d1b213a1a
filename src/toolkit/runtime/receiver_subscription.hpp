// A subscription over a channel's receiver: the channel's waker posts into the GUI loop, so what a
// service sends arrives as messages without anything polling for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::toolkit {

// Every value sent on the channel becomes `to_msg(value)`, delivered on the GUI thread in the
// order sent; `on_closed`, when given, once after the last value of a closed channel. The
// subscription holds the receiver while it runs and takes the waker back when it ends; `id`
// names this receiver among the program's subscriptions.
template <class T>
Subscription receive(std::string id, std::shared_ptr<base::Receiver<T>> receiver, std::function<Msg(T)> to_msg,
                     std::function<Msg()> on_closed = nullptr) {
  auto closed_told = std::make_shared<bool>(false);
  return Subscription::source(
      std::move(id), [receiver](std::function<void()> wake) { receiver->set_waker(std::move(wake)); },
      [receiver, to_msg = std::move(to_msg), on_closed = std::move(on_closed), closed_told] {
        std::vector<Msg> out;
        while (auto value = receiver->try_recv()) out.push_back(to_msg(std::move(*value)));
        if (on_closed && !*closed_told && receiver->is_finished()) {
          *closed_told = true;
          out.push_back(on_closed());
        }
        return out;
      },
      [receiver] { receiver->set_waker(nullptr); });
}

// A subscription that only wakes the program: `set_waker` hands the wake function to whoever
// reports (a channel's receiver, a service's port) and each wake becomes `to_msg()`, after which
// the program takes what was queued itself; `set_waker(nullptr)` when the subscription ends. The
// first message comes as the subscription starts (for what was queued before).
inline Subscription wake_on(std::string id, std::function<void(std::function<void()>)> set_waker,
                            std::function<Msg()> to_msg) {
  return Subscription::source(
      std::move(id), set_waker, [to_msg = std::move(to_msg)] { return std::vector<Msg>{to_msg()}; },
      [set_waker] { set_waker(nullptr); });
}

// The same over a channel's receiver: a wake becomes `to_msg()` while the channel holds a value or
// has closed since the last one.
template <class T>
Subscription wake_on(std::string id, std::shared_ptr<base::Receiver<T>> receiver, std::function<Msg()> to_msg) {
  auto closed_told = std::make_shared<bool>(false);
  return Subscription::source(
      std::move(id), [receiver](std::function<void()> wake) { receiver->set_waker(std::move(wake)); },
      [receiver, to_msg = std::move(to_msg), closed_told] {
        const bool finished = receiver->is_finished();
        if (!receiver->has_value() && (!finished || *closed_told)) return std::vector<Msg>{};
        if (finished) *closed_told = true;
        return std::vector<Msg>{to_msg()};
      },
      [receiver] { receiver->set_waker(nullptr); });
}

}  // namespace veknative::toolkit
