// The main window's message: one closed set of kinds, numbered 0 to kMessageKindCount - 1. Each
// feature lists its kinds in its messages.def and names them in its messages.hpp; the build numbers
// them (the kinds of the window's fixed order keep the number their row gives) and counts them;
// the count (app/registry/kinds/count.hpp) is read only where a table is sized by it, so that a new
// kind rebuilds those tables and the files that name the kinds it numbers anew, not every file that
// handles a message.
// This header holds the kind type, the name table's lookups and the message value itself. The
// payload machinery and the typed accessors live in message_kit.hpp so that code which only routes
// messages stays light.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace veknative::app {

// A kind is a number; its named constants (`kind::SessionOpen`) and payload types come from the
// feature that owns it (app/<feature>/messages.hpp), so a file sees only the lists it names.
enum class MessageKind : std::uint16_t {};

// The kind's name without the "Message::" prefix ("SessionOpen"); "?" outside the range.
std::string_view message_kind_name(MessageKind kind);
constexpr std::size_t kind_number(MessageKind kind) { return static_cast<std::size_t>(kind); }
// Whether the kind carries a payload.
bool message_kind_has_payload(MessageKind kind);

template <MessageKind K>
struct PayloadOf;  // defined for the kinds with a payload in their feature's messages.hpp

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
  Message(MessageKind kind, std::unique_ptr<detail::PayloadBox> payload) : kind_(kind), payload_(std::move(payload)) {}
  Message(const Message& other) : kind_(other.kind_), payload_(other.payload_ ? other.payload_->clone() : nullptr) {}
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

  // Typed access (message_kit.hpp): the payload of kind K; the message must be of kind K.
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
  MessageKind kind_{};  // Tick
  std::unique_ptr<detail::PayloadBox> payload_;
};

// The kinds whose handler is still the shared no-op of features that are not built yet.
bool is_unbuilt_kind(MessageKind kind);

}  // namespace veknative::app
