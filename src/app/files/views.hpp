// The files feature's views that the root view places: the project tree with its menu, the file
// preview, the side files pane, the plan document pane and the full-window readers. Each is drawn
// from the files record and the core's facts; the record stays opaque to the callers.
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/view_facts.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {
struct FilesSlice;
}

namespace veknative::app::files_feature {

// The project tree in the left rail's files mode; none while the tree is closed.
std::optional<toolkit::Element> view_files_pane(const FilesSlice& files, const ViewFacts& app);
// The project tree's menu for its target, and the menu's height; `has_host_link` tells a window of
// a Host of its own, whose disk is not this computer's, before the Host said what it shares.
// The icon of a project tree menu entry (a FileMenuAction number); "Open" shows a folder on a
// folder and a file on a file.
ui::IconKind file_menu_icon(std::uint8_t action, bool folder);
toolkit::Element view_tree_menu(const FilesSlice& files, const ViewFacts& app, const ui::Palette& p,
                                bool has_host_link);
float tree_menu_height(const FilesSlice& files, const ViewFacts& app, bool has_host_link);
// The file preview pane and the side files pane; none while closed.
std::optional<toolkit::Element> view_file_preview(const FilesSlice& files, const ViewFacts& app);
std::optional<toolkit::Element> view_side_files_pane(const FilesSlice& files, const ViewFacts& app);
// The plan document pane (while a plan document is open: plan_pane_open).
bool plan_pane_open(const FilesSlice& files);
toolkit::Element view_plan_pane(const FilesSlice& files, const ViewFacts& app, ui::UiLanguage language,
                                const ui::Palette& p);
// The diagram reader and the markdown reader over the window; none while closed.
std::optional<toolkit::Element> view_diagram_reader(const FilesSlice& files, const ViewFacts& app,
                                                    const ui::Palette& p);
std::optional<toolkit::Element> view_markdown_reader(const FilesSlice& files, const ViewFacts& app,
                                                     ui::UiLanguage language, const ui::Palette& p);
// The same readers as the layers over the whole window take them (in the window's palette and
// language).
std::optional<toolkit::Element> view_diagram_reader_layer(const FilesSlice& files, const ViewFacts& app);
std::optional<toolkit::Element> view_markdown_reader_layer(const FilesSlice& files, const ViewFacts& app);
// The plan document as a side pane beside the session (none while no plan is open), and the
// project tree's menu as a member of the popover slot with the height its card takes.
std::optional<toolkit::Element> view_plan_side_pane(const FilesSlice& files, const ViewFacts& app);
std::optional<toolkit::Element> view_tree_menu_popover(const FilesSlice& files, const ViewFacts& app);
float tree_menu_popover_height(const FilesSlice& files, const ViewFacts& app);
// The side files pane shows a file.
bool pane_shows_file(const FilesSlice& files);

}  // namespace veknative::app::files_feature
