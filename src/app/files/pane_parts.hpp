// Small drawing helpers the side panes and the project tree share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/message.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app::pane_parts {

std::string base_name(const std::string& path);
// A file size: bytes below 1 KiB, then KB and MB with one decimal.
std::string preview_size_text(std::uint64_t size);
toolkit::Text preview_text(std::string_view text, float size, toolkit::Color color);
// An entry's name as one line, control characters shown as U+FFFD, cut to 30 characters.
std::string entry_label(std::string_view name);
// The button look of a tree row: a hover fill, nothing at rest, no border.
toolkit::Button tree_row_button(const ui::Palette& p, toolkit::Element content, std::optional<Message> press);

}  // namespace veknative::app::pane_parts
