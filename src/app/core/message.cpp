// The aggregate of the message kinds: the only place besides the dispatch table that reads the
// master list, for the number check, the name table, default messages and the factories, and the
// one file that sees every feature's payload types (app/registry/payloads.hpp).
#include <array>

#include "app/core/message.hpp"
#include "app/core/message_kit.hpp"
#include "app/registry/kinds/count.hpp"
#include "app/registry/messages.hpp"
#include "app/registry/payloads.hpp"

namespace veknative::app {

namespace {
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
static_assert(listed_numbers_dense(), "every message number below the count must be listed exactly once");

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

Message default_message(MessageKind which) {
  switch (which) {
// The formatter would join these macros' lines (a case label in a macro).
// clang-format off
#define VEK_MSG0(number, name) \
  case kind::name:             \
    return Message(kind::name);
#define VEK_MSG(number, name, payload) \
  case kind::name:                     \
    return make_message<kind::name>(detail::default_payload<PayloadT<kind::name>>());
// clang-format on
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
  }
  return Message();
}

namespace msg {
#define VEK_MSG0(number, name)
#define VEK_MSG(number, name, payload) \
  Message name(PayloadT<kind::name> p) { return make_message<kind::name>(std::move(p)); }
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
}  // namespace msg

}  // namespace veknative::app
