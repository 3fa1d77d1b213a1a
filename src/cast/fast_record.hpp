// Reading a large store straight from the fast parser's document into its records, without a JSON
// value in between. Only the cast service's own sources include this. A reader here gives up
// (none) at anything it is not sure of: a key it does not know, a key given twice, a value of
// another type, a number out of its width, a text that may hold -0, a text the parser refuses. Its
// caller then reads the text through the one record reader, whose value or message holds, so the
// fast road only ever gives the value that reader gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace veknative::cast::fast {

using Element = simdjson::dom::element;

// Whether `text` may hold the number -0 (which the strict reader keeps signed).
bool may_hold_minus_zero(std::string_view text);
// The parser for a text of `size` bytes: one kept per thread for small texts, else `own`.
simdjson::dom::parser& parser_for(std::size_t size, simdjson::dom::parser& own);

// The members of one object by their place in `names`; false at a key not in `names`, a key given
// twice, or a value that is not an object.
template <std::size_t N>
struct Members {
  std::array<Element, N> at{};
  std::array<bool, N> has{};
  const Element* get(std::size_t i) const { return has[i] ? &at[i] : nullptr; }
};

template <std::size_t N>
bool collect(Element e, const std::array<std::string_view, N>& names, Members<N>& m) {
  simdjson::dom::object object;
  if (e.get_object().get(object)) return false;
  for (auto field : object) {
    std::size_t i = 0;
    while (i < N && names[i] != field.key) ++i;
    if (i == N || m.has[i]) return false;
    m.at[i] = field.value;
    m.has[i] = true;
  }
  return true;
}

inline bool text(const Element* e, std::string& out) {
  std::string_view v;
  if (!e || e->get_string().get(v)) return false;
  out.assign(v);
  return true;
}
// Missing or null: none.
inline bool opt_text(const Element* e, std::optional<std::string>& out) {
  if (!e || e->is_null()) {
    out.reset();
    return true;
  }
  out.emplace();
  return text(e, *out);
}
// Missing: `fallback`; null fails.
inline bool text_or(const Element* e, std::string& out, std::string_view fallback) {
  if (!e) {
    out.assign(fallback);
    return true;
  }
  return text(e, out);
}
template <class T>
bool uint(const Element* e, T& out) {
  if (!e) return false;
  std::uint64_t v = 0;
  if (e->type() == simdjson::dom::element_type::INT64) {
    std::int64_t s = e->get_int64().value_unsafe();
    if (s < 0) return false;
    v = static_cast<std::uint64_t>(s);
  } else if (e->type() == simdjson::dom::element_type::UINT64) {
    v = e->get_uint64().value_unsafe();
  } else {
    return false;
  }
  if (v > static_cast<std::uint64_t>(static_cast<T>(~T{0}))) return false;
  out = static_cast<T>(v);
  return true;
}
template <class T>
bool uint_or(const Element* e, T& out, T fallback) {
  if (!e) {
    out = fallback;
    return true;
  }
  return uint(e, out);
}
inline bool boolean_or(const Element* e, bool& out, bool fallback) {
  if (!e) {
    out = fallback;
    return true;
  }
  return !e->get_bool().get(out);
}
// One of `words`, byte for byte; `out` is its place.
inline bool word(const Element* e, std::span<const std::string_view> words, std::size_t& out) {
  std::string_view v;
  if (!e || e->get_string().get(v)) return false;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == v) {
      out = i;
      return true;
    }
  return false;
}

// Parses `text` and hands its root to `read` (std::optional<T>(Element)); none when the parser or
// `read` gives up.
template <class T, class F>
std::optional<T> read_text(std::string_view text, F&& read) {
  if (may_hold_minus_zero(text)) return std::nullopt;
  simdjson::dom::parser own;
  Element root;
  if (parser_for(text.size(), own).parse(text.data(), text.size(), true).get(root)) return std::nullopt;
  return read(root);
}

}  // namespace veknative::cast::fast
