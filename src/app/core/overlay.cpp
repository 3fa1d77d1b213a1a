#include "app/core/overlay.hpp"

#include "base/closed_variant_members.hpp"

template class veknative::base::ClosedVariant<veknative::app::OverlayKinds>;

namespace veknative::app {

bool operator==(const Overlay& a, const Overlay& b) {
  return static_cast<const OverlayKinds&>(a) == static_cast<const OverlayKinds&>(b);
}

std::optional<toolkit::Point> overlay_anchor(const OverlaySlot& slot) {
  if (!slot) return std::nullopt;
  return std::visit(
      [](const auto& o) -> std::optional<toolkit::Point> {
        if constexpr (requires { o.anchor; }) {
          return o.anchor;
        } else {
          return std::nullopt;
        }
      },
      *slot);
}

}  // namespace veknative::app
