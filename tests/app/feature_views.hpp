// The features' views the root view places, drawn from a whole App the way the root hands them
// their records: the tests of those views draw them without the rest of the window.
#pragma once

#include <optional>

#include "app/app.hpp"
#include "app/files/views.hpp"
#include "app/git/views.hpp"
#include "app/window/view_root_parts.hpp"

namespace veknative::app {

inline std::optional<toolkit::Element> view_file_preview(const App& a) { return files_feature::view_file_preview(a.files, ViewFacts(a)); }
inline std::optional<toolkit::Element> view_side_files_pane(const App& a) {
  return files_feature::view_side_files_pane(a.files, ViewFacts(a));
}
inline std::optional<toolkit::Element> view_files_pane(const App& a) { return files_feature::view_files_pane(a.files, ViewFacts(a)); }
inline toolkit::Element view_tree_menu(const App& a, const ui::Palette& p) {
  return files_feature::view_tree_menu(a.files, ViewFacts(a), p, a.host_link.has_value());
}
inline float tree_menu_height(const App& a) { return files_feature::tree_menu_height(a.files, ViewFacts(a), a.host_link.has_value()); }
inline float branches_header_height(const App& a) { return git::branches_header_height(a.git); }

}  // namespace veknative::app
