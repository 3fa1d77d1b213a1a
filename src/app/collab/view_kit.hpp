// The collaboration views' shorthands: the toolkit's names they draw with and the kit's
// collaboration pieces, beside the texts and messages of parts.hpp.
#pragma once

#include "app/collab/parts.hpp"
#include "app/kit/collab_parts.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::app::collab_feature {

namespace tk = toolkit;
using root::collab_text;
using root::collab_view_chip;
using root::collab_view_row;
using tk::Align;
using tk::Element;
using tk::Length;

}  // namespace veknative::app::collab_feature
