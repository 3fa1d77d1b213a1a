// A member most values leave empty (a reply's reasoning, a message's pictures), held behind a
// pointer of its own: an empty one costs a pointer and reads as an empty value. A long session
// holds one transcript item for each of its messages, so what most of them lack is not paid for.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vek::wire {

template <class T>
class Rare {
 public:
  Rare() = default;
  // NOLINTBEGIN(google-explicit-constructor): stands in for the value
  Rare(T value) { set(std::move(value)); }
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Rare> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           std::is_constructible_v<T, U&&>) Rare(U&& value) {
    set(T(std::forward<U>(value)));
  }
  template <class E>
  requires std::is_constructible_v<T, std::initializer_list<E>> Rare(std::initializer_list<E> list) { set(T(list)); }
  // NOLINTEND(google-explicit-constructor)
  Rare(const Rare& other) : held_(other.held_ ? std::make_unique<T>(*other.held_) : nullptr) {}
  Rare(Rare&&) noexcept = default;
  Rare& operator=(const Rare& other) {
    if (this != &other) held_ = other.held_ ? std::make_unique<T>(*other.held_) : nullptr;
    return *this;
  }
  Rare& operator=(Rare&&) noexcept = default;
  Rare& operator=(T value) {
    set(std::move(value));
    return *this;
  }
  ~Rare() = default;

  const T& get() const { return held_ ? *held_ : empty_value(); }
  operator const T&() const { return get(); }  // NOLINT(google-explicit-constructor)
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
  // The value to change, made when there was none.
  T& edit() {
    if (!held_) held_ = std::make_unique<T>();
    return *held_;
  }

  // What the views read of a list or a text, as of the value itself.
  bool empty() const { return !held_ || held_->empty(); }
  std::size_t size() const { return held_ ? held_->size() : 0; }
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  decltype(auto) operator[](std::size_t i) const { return get()[i]; }
  template <class V>
  void push_back(V&& v) {
    edit().push_back(std::forward<V>(v));
  }
  operator std::string_view() const  // NOLINT(google-explicit-constructor)
      requires std::is_convertible_v<const T&, std::string_view> {
    return get();
  }

  friend bool operator==(const Rare& a, const Rare& b) { return a.get() == b.get(); }
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Rare>) && requires(const T& t, const U& u) { t == u; }
  friend bool operator==(const Rare& a, const U& b) { return a.get() == b; }

 private:
  static const T& empty_value() {
    static const T kEmpty{};
    return kEmpty;
  }
  void set(T value) {
    if (value.empty())
      held_.reset();
    else
      held_ = std::make_unique<T>(std::move(value));
  }
  std::unique_ptr<T> held_;
};

}  // namespace vek::wire
