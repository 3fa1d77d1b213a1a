// Equality of Results, for the places that compare outcomes as values (a message's payload, a
// test's expectation): equal when both hold equal values or both hold equal errors.
#pragma once

#include <concepts>

#include "base/result.hpp"

namespace vek::wire {

template <class T, class E>
requires std::equality_comparable<T> && std::equality_comparable<E>
bool operator==(const Result<T, E>& a, const Result<T, E>& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? a.value() == b.value() : a.error() == b.error();
}

}  // namespace vek::wire
