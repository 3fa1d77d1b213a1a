#include "toolkit/runtime/event.hpp"

#include "base/closed_variant_members.hpp"

template class veknative::base::ClosedVariant<veknative::toolkit::EventKinds>;
