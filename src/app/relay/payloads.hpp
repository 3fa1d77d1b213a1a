// Payload types of the relay account's messages.
#pragma once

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

}  // namespace veknative::app
