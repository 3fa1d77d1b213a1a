// Helpers of the record reader tests: JSON text in, the reader's record or error text out.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vek/wire/host_json.hpp"

namespace vek::wire::testing {

// The document of `text`, decoded as the Host client decodes it.
inline nlohmann::json doc(std::string_view text) {
  auto r = parse_host_json(text);
  if (!r.ok()) {
    ADD_FAILURE() << "test JSON does not parse: " << r.error() << "\n" << text;
    return nullptr;
  }
  return std::move(r).value();
}

// The error text of reading `text` with `reader`, or "ok".
template <class Reader>
std::string outcome(Reader reader, std::string_view text) {
  auto r = reader(doc(text));
  return r.ok() ? std::string("ok") : r.error();
}

// The record read from `text`; a failed test when it does not read.
template <class Reader>
auto read_ok(Reader reader, std::string_view text) {
  auto r = reader(doc(text));
  using T = std::decay_t<decltype(r.value())>;
  if (!r.ok()) {
    ADD_FAILURE() << "does not read: " << r.error() << "\n" << text;
    return T{};
  }
  return std::move(r).value();
}

struct ErrorCase {
  std::string_view json;
  std::string_view expected;  // the error text, or "ok"
};

}  // namespace vek::wire::testing
