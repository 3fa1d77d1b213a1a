// A value a view animates with (a spinner's phase, a pulse, a shimmer). Reading it marks that a
// view showed an animation, so the program knows whether the next step of the animation needs a
// new frame or whether nothing on screen moves and the frame can be left alone.
#pragma once

#include <atomic>
#include <memory>

namespace veknative::toolkit {

template <class T>
class Animated {
 public:
  Animated() = default;
  Animated(T value) : value_(value) {}  // NOLINT(google-explicit-constructor): used like a T
  // A copy shares the mark: a view that reads a copy (a context handed to a child view) marks the
  // original too.
  Animated(const Animated&) = default;
  Animated& operator=(const Animated&) = default;
  Animated& operator=(T value) {
    value_ = value;
    return *this;
  }

  // The value as a view reads it: marks the read.
  operator T() const {  // NOLINT(google-explicit-constructor)
    read_->store(true, std::memory_order_relaxed);
    return value_;
  }
  // The value without marking it (the program's own bookkeeping).
  T peek() const { return value_; }
  // Whether a view read the value since the mark was last taken; leaves the mark.
  bool was_read() const { return read_->load(std::memory_order_relaxed); }
  // Whether a view read the value since the last call; clears the mark.
  bool take_read() { return read_->exchange(false, std::memory_order_relaxed); }

 private:
  T value_{};
  std::shared_ptr<std::atomic<bool>> read_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace veknative::toolkit
