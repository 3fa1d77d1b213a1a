// How the build orders the entries the features declare (feature_entries.cpp) and finds two that
// share one key: both run while the program is compiled, so a clash stops the build.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace veknative::app::entry_tables {

// The entries ordered by `key`.
template <class Entry, std::size_t N, class Key>
constexpr std::array<Entry, N> ordered(const Entry (&declared)[N], Key key) {
  std::array<Entry, N> order{};
  std::copy(std::begin(declared), std::end(declared), order.begin());
  std::sort(order.begin(), order.end(), [key](const Entry& a, const Entry& b) { return key(a) < key(b); });
  return order;
}

// No two entries of the ordered table share a key.
template <class Entry, std::size_t N, class Key>
constexpr bool keys_differ(const std::array<Entry, N>& order, Key key) {
  return std::adjacent_find(order.begin(), order.end(), [key](const Entry& a, const Entry& b) { return key(a) == key(b); }) ==
         order.end();
}

}  // namespace veknative::app::entry_tables
