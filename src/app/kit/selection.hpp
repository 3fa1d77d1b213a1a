// The window's text selection as the selectable blocks of every view take it: the block whose id
// it names gets its range, and each block's press and drag become the window's grab message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/core/view_facts.hpp"
#include "toolkit/core.hpp"
#include "ui/messages.hpp"
#include "ui/selectable_text.hpp"

namespace veknative::ui {
struct MarkdownContext;
}

namespace veknative::app {

// The selection's anchor and cursor as byte offsets (a negative or undefined one reads as 0).
std::pair<std::size_t, std::size_t> selection_offsets(const TextSelection& selection);
// The stored selection handed to the selectable block with this id; none for any other block.
std::optional<ui::BlockSelection> selection_for(const ViewFacts& app, std::uint64_t id);
// The message of a selectable block's press (which hands the block's text over, so that a copy
// key finds it) and drag; none for a release.
toolkit::Msg selection_message(ui::SelectionEvent event);
// Hands the stored selection to a markdown viewer's context, for the block it names.
void add_selection(const ViewFacts& app, ui::MarkdownContext& context);

}  // namespace veknative::app
