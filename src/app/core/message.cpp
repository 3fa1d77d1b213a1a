#include "app/core/message.hpp"

namespace veknative::app {

namespace {
// Filled by number: the feature lists are not in number order.
constexpr auto kNames = [] {
  std::array<std::string_view, kMessageKindCount> names{};
#define VEK_MSG0(number, name) names[number] = #name;
#define VEK_MSG(number, name, payload) names[number] = #name;
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
  return names;
}();
constexpr auto kHasPayload = [] {
  std::array<bool, kMessageKindCount> has{};
#define VEK_MSG0(number, name) has[number] = false;
#define VEK_MSG(number, name, payload) has[number] = true;
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
  return has;
}();
}  // namespace

std::string_view message_kind_name(MessageKind kind) {
  auto n = kind_number(kind);
  return n < kMessageKindCount ? kNames[n] : std::string_view("?");
}

bool message_kind_has_payload(MessageKind kind) {
  auto n = kind_number(kind);
  return n < kMessageKindCount && kHasPayload[n];
}

}  // namespace veknative::app

#include "app/core/message_payloads.hpp"

namespace veknative::app {

Message default_message(MessageKind kind) {
  switch (kind) {
#define VEK_MSG0(number, name) \
  case MessageKind::name:      \
    return Message(MessageKind::name);
#define VEK_MSG(number, name, payload) \
  case MessageKind::name:              \
    return make_message<MessageKind::name>(PayloadT<MessageKind::name>{});
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
  }
  return Message();
}

namespace msg {
#define VEK_MSG0(number, name)
#define VEK_MSG(number, name, payload) \
  Message name(PayloadT<MessageKind::name> p) { return make_message<MessageKind::name>(std::move(p)); }
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
}  // namespace msg

}  // namespace veknative::app
