// The payload machinery of the messages: the holder a message's payload lives in, typed access to
// a message's payload (`m.get<kind::X>()`), default payloads and the expansion that names a
// feature's kinds in its messages.hpp. It names no payload type of its own: a feature's payload
// types live in its folder (payloads.hpp, included by its messages.hpp), the few that several
// features' messages carry in message_payloads.hpp.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

#include "app/core/message.hpp"
#include "base/result.hpp"
#include "base/result_equality.hpp"
#include "toolkit/runtime/event.hpp"

namespace veknative::app {

namespace detail {
template <class T>
struct unparen;
template <class T>
struct unparen<void(T)> {
  using type = T;
};

// Payloads that cannot be compared by value (toolkit events) compare by identity.
template <class T>
inline constexpr bool kComparablePayload = std::equality_comparable<T>;
template <>
inline constexpr bool kComparablePayload<toolkit::Event> = false;

template <class T>
struct PayloadHolder final : PayloadBox {
  explicit PayloadHolder(T v) : value(std::move(v)) {}
  std::unique_ptr<PayloadBox> clone() const override { return std::make_unique<PayloadHolder>(value); }
  bool equals(const PayloadBox& other) const override {
    if constexpr (kComparablePayload<T>) {
      auto* o = dynamic_cast<const PayloadHolder*>(&other);
      return o && o->value == value;
    } else {
      return this == &other;
    }
  }
  T value;
};
}  // namespace detail

template <MessageKind K>
using PayloadT = typename PayloadOf<K>::type;

template <MessageKind K>
Message make_message(PayloadT<K> payload) {
  return Message(K, std::make_unique<detail::PayloadHolder<PayloadT<K>>>(std::move(payload)));
}

template <MessageKind K>
const typename PayloadOf<K>::type& Message::get() const {
  return static_cast<const detail::PayloadHolder<PayloadT<K>>*>(payload_.get())->value;
}
template <MessageKind K>
typename PayloadOf<K>::type& Message::get() {
  return static_cast<detail::PayloadHolder<PayloadT<K>>*>(payload_.get())->value;
}
template <MessageKind K>
const typename PayloadOf<K>::type* Message::get_if() const {
  if (kind_ != K || !payload_) return nullptr;
  return &static_cast<const detail::PayloadHolder<PayloadT<K>>*>(payload_.get())->value;
}

// A message of the kind with a default payload (empty texts, zeros, failed results).
Message default_message(MessageKind kind);

namespace detail {
// A task's outcome (a Result) defaults to a failure with an empty error; every other payload to
// its value-initialised self.
template <class T>
T default_payload() {
  if constexpr (std::is_default_constructible_v<T>) {
    return T{};
  } else {
    return T(err(typename T::error_type{}));
  }
}
}  // namespace detail

// A feature's messages.hpp expands its messages.def with VEK_DECLARE_MSG0 and VEK_DECLARE_MSG: each kind becomes a
// constant in `kind::` (kind::SessionOpen), its payload type PayloadOf<kind::X>, and a factory named after it in
// `msg::` (msg::Tick(), msg::SessionOpen("s1")). The factories that carry a payload are defined once in message.cpp:
// defined inline, every file that names a kind would instantiate the payload holders of all its feature's kinds.
#define VEK_DECLARE_KIND(number, name) \
  namespace kind { \
  inline constexpr MessageKind name{number}; \
  }
#define VEK_DECLARE_MSG0(number, name) \
  VEK_DECLARE_KIND(number, name) \
  namespace msg { \
  inline Message name() { return Message(kind::name); } \
  }
#define VEK_DECLARE_MSG(number, name, payload) \
  VEK_DECLARE_KIND(number, name) \
  template <> \
  struct PayloadOf<kind::name> { \
    using type = typename detail::unparen<void payload>::type; \
  }; \
  namespace msg { \
  Message name(PayloadT<kind::name> p); \
  }

}  // namespace veknative::app
