// Payload types of the relay account's messages.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "base/result_equality.hpp"
#include "relay/account.hpp"

namespace veknative::app {

struct EmailCodeResult {
  std::string email;
  Result<relay::EmailCodeReceipt, relay::AccountError> result = err(relay::AccountError{});
  friend bool operator==(const EmailCodeResult&, const EmailCodeResult&) = default;
};

// A paired phone removed or a phone's request approved (`id`: the device's or the request's), as
// the pairing service answered once its file was written: `done`, or refused.
struct PairingAnswer {
  enum class Change : std::uint8_t { Remove, Approve };
  Change change = Change::Remove;
  std::string id;
  bool done = false;
  friend bool operator==(const PairingAnswer&, const PairingAnswer&) = default;
};

}  // namespace veknative::app
