// The views of the git feature: the branch panel and the git failure dialog. Pure functions of
// the feature's record, the interface language and the palette.
#pragma once

#include <optional>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/core/view_facts.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {
struct GitFailureDialog;
struct GitSlice;
struct ViewFacts;
enum class GitOpKind : std::uint8_t;
}  // namespace veknative::app

namespace veknative::app::git {

toolkit::Element view_branches(const GitSlice& state, ui::UiLanguage language, const ui::Palette& p,
                               float spinner_phase);
// The dialog card; an empty element when no dialog is open.
toolkit::Element view_failure_dialog(const GitSlice& state, ui::UiLanguage language, const ui::Palette& p,
                                     float window_height, float spinner_phase);

// A git failure dialog is open.
bool failure_dialog_open(const GitSlice& state);
// The branch panel's header (title, new-branch input, delete confirmation, notice, push summary)
// and its list (the rows, or the error or empty line), in px, for placing the panel.
float branches_header_height(const GitSlice& state);
float branch_list_height(const GitSlice& state);
// The branch panel as the popover slot's member, with its whole height (header and list).
std::optional<toolkit::Element> view_branches_popover(const GitSlice& state, const ViewFacts& facts);
float branches_popover_height(const GitSlice& state, const ViewFacts& facts);

// The label of an operation ("Pull" / "拉取", …).
std::string op_label(ui::UiLanguage language, GitOpKind op);

// Which repairs the dialog offers (none while a retry runs, none for a delete or create).
bool offers_credentials(const GitFailureDialog& d);
bool offers_ssh(const GitFailureDialog& d);
bool offers_upstream(const GitFailureDialog& d);
// The branch rows the panel builds, [first, last), for a list of `count` rows scrolled `offset` px:
// the rows in view and a margin of whole blocks of rows around them, so that scrolling rebuilds
// the rows only now and then. The rest of the list is empty space of the same height.
struct BranchRowSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  friend bool operator==(const BranchRowSpan&, const BranchRowSpan&) = default;
};
BranchRowSpan branch_rows_in_view(std::size_t count, float offset);
// The height of the branch list's viewport and the distance from one row's top to the next's.
inline constexpr float kBranchListHeight = 300;
inline constexpr float kBranchRowPitch = 32;

// The height of the dialog's scrolling body for a window of that height.
float failure_body_height(float window_height);

// The failure dialog over the window's body (`base`) while one is open.
std::optional<toolkit::Element> failure_layer(const GitSlice& git, const ViewFacts& app, const toolkit::Element& base);

}  // namespace veknative::app::git
