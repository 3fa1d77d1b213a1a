// The main window's message: one closed set of kinds, numbered 0 to kMessageKindCount - 1 for good.
// The kinds, their names and payload types come from the feature lists that message_list.def
// gathers; this header
// holds the kind enum, the name table and the message value itself. Payload types and the typed
// accessors live in message_payloads.hpp so that code which only routes messages stays light.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace veknative::app {

enum class MessageKind : std::uint16_t {
#define VEK_MSG0(number, name) name = number,
#define VEK_MSG(number, name, payload) name = number,
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
};

inline constexpr std::size_t kMessageKindCount = 496;

namespace detail {
// The feature lists interleave, so the check is that every number appears exactly once.
constexpr bool listed_numbers_dense() {
  std::array<bool, kMessageKindCount> seen{};
  std::size_t listed = 0;
  auto see = [&](std::size_t number) {
    ++listed;
    if (number >= kMessageKindCount || seen[number]) return false;
    seen[number] = true;
    return true;
  };
  bool ok = true;
#define VEK_MSG0(number, name) ok = see(number) && ok;
#define VEK_MSG(number, name, payload) ok = see(number) && ok;
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
  return ok && listed == kMessageKindCount;
}
}  // namespace detail
static_assert(detail::listed_numbers_dense(), "every message number from 0 to 491 must be listed exactly once");

// The kind's name without the "Message::" prefix ("SessionOpen"); "?" outside the range.
std::string_view message_kind_name(MessageKind kind);
constexpr std::size_t kind_number(MessageKind kind) { return static_cast<std::size_t>(kind); }
// Whether the kind carries a payload.
bool message_kind_has_payload(MessageKind kind);

template <MessageKind K>
struct PayloadOf;  // defined for the kinds with a payload in message_payloads.hpp

namespace detail {
struct PayloadBox {
  virtual ~PayloadBox() = default;
  virtual std::unique_ptr<PayloadBox> clone() const = 0;
  virtual bool equals(const PayloadBox& other) const = 0;
};
}  // namespace detail

// A message owns its payload; copying a message copies the payload deep.
class Message {
 public:
  Message() = default;  // Tick
  explicit Message(MessageKind kind) : kind_(kind) {}
  Message(MessageKind kind, std::unique_ptr<detail::PayloadBox> payload)
      : kind_(kind), payload_(std::move(payload)) {}
  Message(const Message& other)
      : kind_(other.kind_), payload_(other.payload_ ? other.payload_->clone() : nullptr) {}
  Message(Message&&) noexcept = default;
  Message& operator=(const Message& other) {
    if (this != &other) *this = Message(other);
    return *this;
  }
  Message& operator=(Message&&) noexcept = default;

  MessageKind kind() const { return kind_; }
  std::size_t number() const { return kind_number(kind_); }
  std::string_view name() const { return message_kind_name(kind_); }
  bool has_payload() const { return payload_ != nullptr; }

  // Typed access (message_payloads.hpp): the payload of kind K; the message must be of kind K.
  template <MessageKind K>
  const typename PayloadOf<K>::type& get() const;
  template <MessageKind K>
  typename PayloadOf<K>::type& get();
  template <MessageKind K>
  const typename PayloadOf<K>::type* get_if() const;

  friend bool operator==(const Message& a, const Message& b) {
    if (a.kind_ != b.kind_) return false;
    if (!a.payload_ || !b.payload_) return !a.payload_ && !b.payload_;
    return a.payload_->equals(*b.payload_);
  }

  const detail::PayloadBox* payload_box() const { return payload_.get(); }
  detail::PayloadBox* payload_box() { return payload_.get(); }

 private:
  MessageKind kind_ = MessageKind::Tick;
  std::unique_ptr<detail::PayloadBox> payload_;
};

// The kinds whose handler is still the shared no-op of features that are not built yet.
bool is_unbuilt_kind(MessageKind kind);

}  // namespace veknative::app
