// The window's and the settings window's handlers on their own records: none of them has an effect.
#include <gtest/gtest.h>

#include "app/apps/messages.hpp"
#include "app/settings/update.hpp"
#include "app/window/messages.hpp"
#include "app/window/update.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

TEST(WindowSlice, MenusSidebarSplittersAndFocusChangeTheRecordOnly) {
  testing::SliceRun<WindowSlice> s;
  s.overlay = overlay::TitleMenu{2, {}};
  s.state.keyboard_modifiers = 6;
  s.run(window::menu_close, msg::MenuClose());
  s.run(window::sidebar_toggle, msg::SidebarToggle());
  s.run(window::sidebar_splitter_hover, msg::SidebarSplitterHover(true));
  s.run(window::right_splitter_hover, msg::RightSplitterHover(true));
  s.run(window::window_focus_changed, msg::WindowFocusChanged());
  EXPECT_EQ(open_title_menu(s.overlay), 255);
  EXPECT_FALSE(s.state.sidebar_visible);
  EXPECT_TRUE(s.state.sidebar_splitter_hover);
  EXPECT_TRUE(s.state.right_splitter_hover);
  EXPECT_EQ(s.state.keyboard_modifiers, 0u);
  s.run(window::sidebar_toggle, msg::SidebarToggle());
  s.run(window::right_splitter_hover, msg::RightSplitterHover(false));
  EXPECT_TRUE(s.state.sidebar_visible);
  EXPECT_FALSE(s.state.right_splitter_hover);
  EXPECT_TRUE(s.effects.effects().empty());
}

TEST(SettingsSlice, ExperimentalPluginsAndTheInstallField) {
  testing::SliceRun<SettingsSlice> s;
  s.run(settings::plugin_add_edited, msg::PluginAddEdited("closed"));  // no field open: dropped
  EXPECT_EQ(s.state.plugin_panel.install_spec, "");
  s.state.plugin_add_open = true;
  s.run(settings::experimental_plugins_show, msg::ExperimentalPluginsShow());
  s.run(settings::plugin_add_edited, msg::PluginAddEdited("@scope/plugin"));
  EXPECT_TRUE(s.state.experimental_plugins_shown);
  EXPECT_EQ(s.state.plugin_panel.install_spec, "@scope/plugin");
  s.run(settings::experimental_plugins_hide, msg::ExperimentalPluginsHide());
  EXPECT_FALSE(s.state.experimental_plugins_shown);
  EXPECT_TRUE(s.effects.effects().empty());
}

}  // namespace
}  // namespace veknative::app
