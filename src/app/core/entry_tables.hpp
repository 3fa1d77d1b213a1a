// How the build orders the entries the features declare (feature_entries.cpp) and finds two that
// share one key: both run while the program is compiled, so a clash stops the build, and the
// compiler's words name the two entries and the key they share.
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
  return std::adjacent_find(order.begin(), order.end(),
                            [key](const Entry& a, const Entry& b) { return key(a) == key(b); }) == order.end();
}

// The first of two neighbours of the ordered table that share a key: the index of the second, or 0
// where every key differs.
template <class Entry, std::size_t N, class Key>
constexpr std::size_t shared_key_at(const std::array<Entry, N>& order, Key key) {
  for (std::size_t i = 1; i < N; ++i)
    if (key(order[i - 1]) == key(order[i])) return i;
  return 0;
}

// A name written into a template argument, so that the compiler prints it where the build stops.
struct EntryName {
  char text[80]{};
  constexpr EntryName(const char* name) {
    for (std::size_t i = 0; name != nullptr && name[i] != 0 && i + 1 < sizeof text; ++i) text[i] = name[i];
  }
};

// Complete only while no two entries share a key. Asked for with the rule, the two entries that
// share a key and that key, it stops the build with all four in the compiler's words ("In
// instantiation of 'struct Clash<{"two apps tiles share a place"}, {"msg::…"}, {"msg::…"}, 95>'").
template <EntryName Rule, EntryName First, EntryName Second, int SharedKey>
struct Clash {
  static_assert(Second.text[0] == 0,
                "two entries share one key: the rule, both entries and the key stand in the line above");
};

// The names and key `Clash` is asked with for the ordered table: empty names while every key
// differs. `name` gives an entry's name as a `const char*`.
template <class Entry, std::size_t N, class Key, class Name>
constexpr EntryName clash_name(const std::array<Entry, N>& order, Key key, Name name, std::size_t which) {
  const std::size_t at = shared_key_at(order, key);
  return at == 0 ? EntryName("") : EntryName(name(order[at - 1 + which]));
}
template <class Entry, std::size_t N, class Key>
constexpr int clash_key(const std::array<Entry, N>& order, Key key) {
  const std::size_t at = shared_key_at(order, key);
  return at == 0 ? 0 : static_cast<int>(key(order[at]));
}

}  // namespace veknative::app::entry_tables
