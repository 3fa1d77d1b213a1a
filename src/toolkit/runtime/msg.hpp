// Msg: the application's message, type-erased so widget code is compiled once.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace veknative::toolkit {

class Msg {
 public:
  Msg() = default;
  template <class T>
  requires(!std::same_as<std::decay_t<T>, Msg>)
      Msg(T&& value)  // NOLINT: implicit so handlers can be given the app's message directly
      : box_(std::make_shared<Holder<std::decay_t<T>>>(std::forward<T>(value))) {}

  bool empty() const { return !box_; }
  explicit operator bool() const { return bool(box_); }
  template <class T>
  bool is() const {
    return box_ && box_->type() == typeid(T);
  }
  // The type it holds (void's when empty): what a program names when it drops a message it does not take.
  const std::type_info& type() const { return box_ ? box_->type() : typeid(void); }
  // The message as T; nullptr when it holds another type.
  template <class T>
  const T* get() const {
    return is<T>() ? &static_cast<const Holder<T>*>(box_.get())->value : nullptr;
  }
  // Equal when both hold equal values of one type (types without == compare by identity).
  friend bool operator==(const Msg& a, const Msg& b) {
    if (a.box_ == b.box_) return true;
    if (!a.box_ || !b.box_ || a.box_->type() != b.box_->type()) return false;
    return a.box_->equals(*b.box_);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual const std::type_info& type() const = 0;
    virtual bool equals(const Base& other) const = 0;
  };
  template <class T>
  struct Holder final : Base {
    template <class U>
    explicit Holder(U&& v) : value(std::forward<U>(v)) {}
    const std::type_info& type() const override { return typeid(T); }
    bool equals(const Base& other) const override {
      if constexpr (std::equality_comparable<T>) {
        return value == static_cast<const Holder&>(other).value;
      } else {
        return this == &other;
      }
    }
    T value;
  };
  std::shared_ptr<const Base> box_;
};

// Wraps messages on their way up (Element::map, Task::map, Subscription::map).
using MsgMapper = std::function<Msg(Msg)>;

}  // namespace veknative::toolkit
