// What the composer's views read: the core's facts and the composer record. Built from the App
// wherever a view of the feature is called with it.
#pragma once

#include <optional>

#include "app/core/view_facts.hpp"
#include "toolkit/widgets/measured.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::app {

struct ComposerSlice;

struct ComposerView : ViewFacts {
  ComposerView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const ComposerSlice& composer;
};

// The trimmed editor text is not empty, or something is staged.
bool composer_has_content(const ComposerView& app);

// A Markdown file is dragged over the window, not over the composer's drop area.
bool markdown_drag_outside_drop(const ComposerSlice& composer);
// Where the permission presets button last lay, which the presets popover opens from; none
// before it was laid out.
std::optional<toolkit::Rect> presets_anchor(const toolkit::LayoutQuery& layout);

// The hint over the whole window while a Markdown file is dragged outside the composer's drop
// area; it takes no press.
std::optional<toolkit::Element> view_markdown_drop_hint(const ComposerSlice& composer, const ViewFacts& app);
// The card that offers the queued messages an earlier run left, over `base`; none without an offer.
std::optional<toolkit::Element> view_queue_restore_card(const ComposerSlice& composer, const ViewFacts& app,
                                                        const toolkit::Element& base);

}  // namespace veknative::app
