// A class over a std::variant of many kinds (a Host event, a Host command, an effect, an overlay)
// that is made from one of its kinds, copied, moved and destroyed out of line, in the one file that
// owns it. Building, copying or destroying a variant inline instantiates its visit over every kind
// in each file that does so: with the variant of the Host's 75 events that is half a second of
// compiling a file that only makes one (GCC 12 parsed the App's test harness in 8.4 s with the Host
// events' and commands' copies, moves and destruction inline, 5.2 s without).
//
//   struct Event : base::ClosedVariant<EventKinds> {
//     using ClosedVariant::ClosedVariant;
//     using ClosedVariant::operator=;
//   };
//
// and in the file that owns it, after including "base/closed_variant_members.hpp":
//
//   template class base::ClosedVariant<EventKinds>;
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace veknative::base {

namespace detail {
template <class T, class Variant>
struct KindIndex;
template <class T, class... Kinds>
struct KindIndex<T, std::variant<Kinds...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Kinds>...};
    for (std::size_t i = 0; i < sizeof...(Kinds); ++i)
      if (same[i]) return i;
    return sizeof...(Kinds);
  }();
  static constexpr bool found = value < sizeof...(Kinds);
};
}  // namespace detail

// Whether T (without its const and reference) is one of the variant's kinds.
template <class T, class Variant>
concept KindOf = detail::KindIndex<std::remove_cvref_t<T>, Variant>::found;

// The index of the kind T among the variant's kinds.
template <class T, class Variant>
inline constexpr std::size_t kind_index = detail::KindIndex<std::remove_cvref_t<T>, Variant>::value;

// A kind handed over to the out-of-line constructor: its index and the kind, to be moved from.
struct MovedKind {
  std::size_t index;
  void* from;
};

template <class Kinds>
class ClosedVariant : public Kinds {
 public:
  ClosedVariant();
  // Made from one of the kinds (copied from an lvalue, moved from an rvalue).
  template <KindOf<Kinds> T>
  ClosedVariant(T kind) : ClosedVariant(MovedKind{kind_index<T, Kinds>, &kind}) {}
  template <KindOf<Kinds> T>
  ClosedVariant& operator=(T kind) {
    return *this = ClosedVariant(std::move(kind));
  }
  ClosedVariant(const ClosedVariant&);
  ClosedVariant(ClosedVariant&&) noexcept;
  ClosedVariant& operator=(const ClosedVariant&);
  ClosedVariant& operator=(ClosedVariant&&) noexcept;
  ~ClosedVariant();

 private:
  explicit ClosedVariant(MovedKind kind);
};

}  // namespace veknative::base
