// The out-of-line members of a ClosedVariant, for the one file that owns the class and instantiates
// them (`template class base::ClosedVariant<Kinds>;`).
#pragma once

#include "base/closed_variant.hpp"

namespace veknative::base {

namespace detail {
// The variant holding the kind handed over, moved out of it.
template <class Variant>
Variant moved_kind(MovedKind kind) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    using Make = Variant (*)(void*);
    static constexpr Make makes[] = {+[](void* from) -> Variant {
      return Variant(std::in_place_index<I>, std::move(*static_cast<std::variant_alternative_t<I, Variant>*>(from)));
    }...};
    return makes[kind.index](kind.from);
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
}
}  // namespace detail

template <class Kinds>
ClosedVariant<Kinds>::ClosedVariant() = default;
template <class Kinds>
ClosedVariant<Kinds>::ClosedVariant(MovedKind kind) : Kinds(detail::moved_kind<Kinds>(kind)) {}
template <class Kinds>
ClosedVariant<Kinds>::ClosedVariant(const ClosedVariant&) = default;
template <class Kinds>
ClosedVariant<Kinds>::ClosedVariant(ClosedVariant&&) noexcept = default;
template <class Kinds>
ClosedVariant<Kinds>& ClosedVariant<Kinds>::operator=(const ClosedVariant&) = default;
template <class Kinds>
ClosedVariant<Kinds>& ClosedVariant<Kinds>::operator=(ClosedVariant&&) noexcept = default;
template <class Kinds>
ClosedVariant<Kinds>::~ClosedVariant() = default;

}  // namespace veknative::base
